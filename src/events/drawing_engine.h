#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "brush/stroke.h"
#include "core/my_memory.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/paper_view.h"

namespace quillora {

inline constexpr int32_t kParticipantSlots = 4;
// Event wait: at most one replay call per this many milliseconds.
inline constexpr uint32_t kEventWaitInterval = 8;
// The recovery save waits this long after the last pointer input, and for
// more than kRecoveryStrokes new strokes.
inline constexpr uint32_t kRecoveryIdleTime = 5000;
inline constexpr int32_t kRecoveryStrokes = 50;

// Language keys of the texts the engine builds; the program's language table
// answers them, EnglishText gives the English ones.
inline constexpr std::string_view kTextFileNotFound = "msgFileNotFound";
inline constexpr std::string_view kTextDangerousData = "msgDangerousData";
inline constexpr std::string_view kTextReplaying = "msgReplaying";
inline constexpr std::string_view kTextReplayFinished = "msgReplayFinished";
inline constexpr std::string_view kTextReplayStopped = "msgReplayStopped";
inline constexpr std::string_view kTextEventFileExported = "msgEventFileExported";
// Refusals of recordings that would build no document, or one too large.
inline constexpr std::string_view kTextReplayCanvasTooLarge = "msgReplayCanvasTooLarge";
inline constexpr std::string_view kTextReplayNoCanvas = "msgReplayNoCanvas";
inline constexpr std::string_view kTextEventExportFailed = "msgEventExportFailed";

// The English text of a key above; empty for any other key.
std::string EnglishText(std::string_view Key);

// Answers a language key; an empty answer falls back to the English text.
using TTextLookup = std::function<std::string(std::string_view Key)>;

// Outcome of an engine command. Message is the text the program shows;
// Detail says in English what exactly happened, for the command-line tool.
struct TEngineResult {
  bool Ok = false;
  std::string Message;
  std::string Detail;
};

// What one replay call did, for the program's windows.
struct TReplayStep {
  bool Ran = false;           // Interpret was called (not paced out, replaying)
  bool RefreshAll = false;    // recomposite and repaint everything
  bool EventStarted = false;  // an event was decoded (not a stroke point)
  uint16_t Opcode = 0;        // its opcode, when EventStarted
  // A stroke head changed the slot's brush; the flag on the brush is cleared.
  bool BrushChanged = false;
  bool Ended = false;    // the recording's end was reached in this call
  bool Stopped = false;  // a stop request was honoured in this call
  // The new window caption when Ended or Stopped; empty otherwise.
  std::string Caption;
};

// Receives the replay progress in whole percent each time it changes.
using TProgressCallback = std::function<void(int32_t Percent)>;

// Appends to Target the whole events of Source from From up to Limit (a
// byte position, held to Source's size) and returns the position reached:
// the start of the first event that does not end by Limit. A word that is no
// event, evNewCanvas2 and evEnd are passed over by their opcode alone, as the
// interpreter does, and never copied; with SkipOfflineOnly the events of
// IsOfflineOnlyEvent are passed over whole and not copied either. A stroke
// still being written has no count yet and reads as a whole head: callers
// copy only from a stream that is not inside a stroke.
int32_t CopyWholeEvents(const TMyMemory& Source, int32_t From, int32_t Limit, TEventPacket& Target,
                        bool SkipOfflineOnly);

// The state of one drawing window that does not need a screen: its document,
// the four participant slots, the merged recording of a session, the change
// counters of the recovery save and the replay of an imported recording. The
// update step and the headless tools drive it; times are a millisecond tick
// handed in by the caller, compared in 32-bit unsigned arithmetic.
class TDrawingEngine {
 public:
  TDrawingEngine();
  TDrawingEngine(const TDrawingEngine&) = delete;
  TDrawingEngine& operator=(const TDrawingEngine&) = delete;

  TPaper Paper;
  // Per participant slot: its event stream and the brush its events are
  // replayed with.
  std::array<TEventPacket, kParticipantSlots> Streams;
  std::array<TStroke, kParticipantSlots> Strokes;
  // A session's merged recording, and per slot how many of its bytes have
  // been taken into it.
  TEventPacket Recording;
  std::array<int32_t, kParticipantSlots> CopiedBytes{};
  int32_t ChangeCount = 0;       // completed local strokes
  int32_t SavedChangeCount = 0;  // ChangeCount at the last recovery save
  uint32_t LastInputTime = 0;    // last pointer sample
  bool Replaying = false;
  bool StopReplay = false;  // honoured between strokes
  // Event-wait pacing of replay, and of the session's receive pump.
  uint32_t LastReplayStep = 0;
  uint32_t ReplayStartTime = 0;
  // Consulted before each replay call of ReplayStep when set: false holds
  // the replay where it is (a replay bar's pause and pace).
  std::function<bool()> ReplayGate;
  // The gate held the last step back: the replay waits and needs no
  // continuous stepping until its pace allows more.
  bool ReplayHeld = false;

  void SetTextLookup(TTextLookup Lookup) { Lookup_ = std::move(Lookup); }
  // The text of a key through the lookup, English when it has none.
  std::string Text(std::string_view Key) const;

  // The paper's own participant number in a session (0 for a number that
  // names no slot), 0 offline.
  int32_t LocalSlot() const;
  bool LocalStrokeOpen() const { return Streams[size_t(LocalSlot())].InStroke(); }
  // Local edits are refused while a recording replays, while the local
  // stroke is open, and before there is a document.
  bool CanWriteEvents() const { return Paper.HasDocument() && !Replaying && !LocalStrokeOpen(); }

  // ---- event files ----

  // Loads FileName into the local slot (slot 0; the engine is a new window),
  // checks it, builds the document from its first event at Scale and starts
  // replaying. Refused: a missing file, a recording the check rejects, one
  // whose canvas events name a side outside 1..5000 at Scale, and one that
  // starts with evNewCanvas2 (which builds no document). A refused import
  // leaves no document and an empty local slot.
  TEngineResult ImportAndReplay(const std::string& FileName, float Scale, uint32_t Now, TPaperView& View);
  // The same with the file's bytes already read into Source; FileName only
  // names it in the messages.
  TEngineResult ImportAndReplay(const TMyMemory& Source, const std::string& FileName, float Scale, uint32_t Now,
                                TPaperView& View);
  // One replay call of the update step: with EventWait, nothing until
  // kEventWaitInterval ms after the last call. At the end the recording's
  // end marker is dropped so drawing goes on after it; a stop request is
  // honoured once the slot is between strokes by cutting the recording at
  // the read position.
  TReplayStep ReplayStep(uint32_t Now, bool EventWait, TPaperView& View);
  // Headless: replays what is left to the end, one call after another. With
  // a view that cannot show, the paper is headless meanwhile (TPaper::
  // SetHeadless) and composites and previews the whole picture at the end.
  TEngineResult ReplayToEnd(TPaperView& View, const TProgressCallback& Progress = {});
  // Headless: a .wpe file imported and replayed to its end at Scale, or a
  // .wpb picture opened with its recording (Scale does not apply).
  TEngineResult OpenToEnd(const std::string& FileName, float Scale, TPaperView& View,
                          const TProgressCallback& Progress = {});

  // Caption texts around the paper's caption.
  std::string ReplayingCaption(uint32_t Now) const;
  std::string ReplayFinishedCaption(uint32_t Now) const;
  std::string ReplayStoppedCaption() const;

  // Writes the recording as an event file: offline the local slot's
  // stream, in a session the merged recording, each with an evEnd that is
  // dropped again afterwards. Refused before there is a document, while the
  // local stroke is open, and for a converted picture (its recording cannot
  // rebuild it).
  TEngineResult ExportEvents(const std::string& FileName);

  // ---- sessions ----

  // Builds the shared document of a session: Width x Height, Members x
  // LayersPerMember multiply layers, own layer Own x LayersPerMember active,
  // four flow slots, the slot streams emptied, and the merged recording
  // begun (BeginSessionRecording). False and no change for sizes outside
  // 1..5000, Members outside 2..4, LayersPerMember outside 1..4 or Own
  // outside 0..Members - 1.
  bool OpenSessionDocument(int32_t Width, int32_t Height, int32_t Members, int32_t LayersPerMember, int32_t Own,
                           uint32_t Now);
  // Starts the merged recording afresh with the document as it stands:
  // evNewCanvas, evPaperColor, one evNewLayer per layer above the first,
  // the attributes that differ from a new layer's and evSelectLayer of the
  // active layer; the copy positions start at the slots' current ends, so
  // what the streams already hold is left out. Replayed offline it rebuilds
  // the document's layout; call it before anything is drawn.
  void BeginSessionRecording();
  // The update step's merge: for each slot not inside a stroke, its whole
  // events not yet copied, up to the write end for LocalSlot and up to the
  // read position for the others; the events a session skips left out.
  void MergeSlots(int32_t LocalSlot);
  void MergeSlots() { MergeSlots(LocalSlot()); }

  // ---- recovery save ----

  // Whether the update step should write the recovery file now.
  bool RecoverySaveDue(uint32_t Now, bool HotkeyHeld) const;
  // Saves the picture with the local slot's recording and marks it saved,
  // whatever the outcome (a failed save is retried only after more strokes).
  TEngineResult SaveRecovery(const std::string& FileName);

 private:
  TEngineResult Refuse(std::string_view Key, std::string Detail);
  void FinishReplay(TReplayStep& Step, uint32_t Now);

  TTextLookup Lookup_;
};

}  // namespace quillora
