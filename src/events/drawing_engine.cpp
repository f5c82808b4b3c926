/*
 * Replays event recordings into the paper, exports them again and makes recovery saves, returning
 * results with user text. ImportAndReplay checks a recording, loads it into the first stream and
 * interprets its first event, which must build the document. ReplayStep then makes one interpreter
 * call at a time until the recording ends or a stop is asked for, and ReplayToEnd loops over it.
 * Paper, the streams and strokes picked by LocalSlot, and the Replaying flag are the state these
 * methods share. When a replay ends or stops, the stream is cut to what was applied, so it still
 * matches the picture.
 */
#include "events/drawing_engine.h"

#include <filesystem>
#include <system_error>

#include "events/image_document.h"
#include "events/picture_file.h"

namespace quillora {

// An unknown key gives an empty string, not an error.
std::string EnglishText(std::string_view Key) {
  struct TEntry {
    std::string_view Key;
    const char* Text;
  };
  static constexpr TEntry kTexts[] = {
      {kTextFileNotFound, "Can not find file!"},
      {kTextDangerousData, "Aborted, because of dangerous data!"},
      {kTextReplaying, "Playing imported file"},
      {kTextReplayFinished, "Imported"},
      {kTextReplayStopped, "Stopped event playing"},
      {kTextEventFileExported, "Exported event file."},
      {kTextReplayCanvasTooLarge,
       "Aborted: at this replay scale the recording would make a canvas side larger than 5000 pixels or of no "
       "pixels."},
      {kTextReplayNoCanvas, "Aborted: the recording does not start with a canvas this program can replay."},
      {kTextEventExportFailed, "Could not write the event file."},
  };
  for (const TEntry& E : kTexts)
    if (E.Key == Key) return E.Text;
  return {};
}

TDrawingEngine::TDrawingEngine() = default;

std::string TDrawingEngine::Text(std::string_view Key) const {
  // The lookup is optional, and an empty answer from it counts as no translation, so the English
  // text is used in both cases.
  if (Lookup_) {
    std::string Answer = Lookup_(Key);
    if (!Answer.empty()) return Answer;
  }
  return EnglishText(Key);
}

int32_t TDrawingEngine::LocalSlot() const {
  // Outside session 1 the local stream and stroke are slot 0. A participant number out of range
  // also falls back to 0, which keeps the result valid as an index into Streams and Strokes.
  if (Paper.Session() != 1) return 0;
  const int32_t Own = Paper.OwnParticipant();
  return Own >= 0 && Own < kParticipantSlots ? Own : 0;
}

// Only the message goes through Text; the detail stays as the caller wrote it.
TEngineResult TDrawingEngine::Refuse(std::string_view Key, std::string Detail) {
  return {false, Text(Key), std::move(Detail)};
}

// ---- import and replay ----

TEngineResult TDrawingEngine::ImportAndReplay(const std::string& FileName, float Scale, uint32_t Now,
                                              TPaperView& View) {
  if (Paper.HasDocument()) return {false, {}, "the window already holds a document"};
  std::error_code Error;
  // The overload taking an error code does not throw on a file system error; such an error, like a
  // directory, counts as no such file.
  if (!std::filesystem::is_regular_file(FileName, Error)) return Refuse(kTextFileNotFound, FileName + ": no such file");

  TMyMemory Source(65536);
  if (!Source.LoadFromFile(FileName)) return Refuse(kTextDangerousData, FileName + ": cannot read the file");
  return ImportAndReplay(Source, FileName, Scale, Now, View);
}

TEngineResult TDrawingEngine::ImportAndReplay(const TMyMemory& Source, const std::string& FileName, float Scale,
                                              uint32_t Now, TPaperView& View) {
  // Tested here as well because this overload can be called directly, without the file version's
  // test.
  if (Paper.HasDocument()) return {false, {}, "the window already holds a document"};
  TEventPacket& Packet = Streams[0];
  std::string Reason;
  if (!Packet.CheckAndLoad(Source, &Reason)) return Refuse(kTextDangerousData, FileName + ": " + Reason);

  const TMyMemory& Memory = Packet.Memory();
  // Both would otherwise replay into a window without a document: the
  // interpreter skips canvas events it cannot build, and stops at evNewCanvas2.
  if (!RecordingCanvasFits(Memory.Memory(), Memory.Size(), Scale)) {
    // A refused recording is not left behind in the stream; the later refusals clear it for the
    // same reason.
    Packet.Clear();
    return Refuse(kTextReplayCanvasTooLarge,
                  FileName + ": a canvas event names a side outside 1..5000 pixels at this replay scale");
  }
  // The check let through at least an opcode and evEnd.
  if (uint16_t(Memory.Memory()[0] | Memory.Memory()[1] << 8) == evNewCanvas2) {
    Packet.Clear();
    return Refuse(kTextReplayNoCanvas, FileName + ": the recording starts with evNewCanvas2, which builds no document");
  }

  // The scale has to be in place before the first Interpret call, since that call builds the
  // canvas.
  Packet.SetScale(Scale);
  Packet.Memory().Rewind();
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  // The first event runs at once, outside ReplayStep. Its opcode and refresh flag are dropped;
  // whether a document now exists is the test of success.
  Paper.Interpret(Packet, Strokes[0], View, Opcode, RefreshAll);
  if (!Paper.HasDocument()) {
    Packet.Clear();
    return Refuse(kTextReplayNoCanvas, FileName + ": the first event built no document");
  }
  Replaying = true;
  // Clears a stop request left from before, which would otherwise end this replay at its first
  // chance.
  StopReplay = false;
  ReplayStartTime = Now;
  LastReplayStep = Now;
  return {true, {}, {}};
}

TReplayStep TDrawingEngine::ReplayStep(uint32_t Now, bool EventWait, TPaperView& View) {
  TReplayStep Step;
  if (!Replaying) return Step;
  // Without a gate the replay is never held. A held step returns before the stream is read, so the
  // replay later goes on from the same place.
  ReplayHeld = ReplayGate && !ReplayGate();
  if (ReplayHeld) return Step;
  if (EventWait) {
    // Unsigned subtraction stays right when the clock wraps: from FFFFFFF0 to 10 in hex is 32
    // elapsed, not a huge number.
    if (uint32_t(Now - LastReplayStep) < kEventWaitInterval) return Step;
    LastReplayStep = Now;
  }
  const int32_t Slot = LocalSlot();
  TEventPacket& Packet = Streams[size_t(Slot)];
  TStroke& Brush = Strokes[size_t(Slot)];
  // Has to be read before Interpret, which moves the stream on and may enter or leave a stroke.
  Step.EventStarted = !Packet.InStroke() && Packet.HasWholeEvent();
  uint16_t Opcode = 0;
  Step.Ran = true;
  Replaying = Paper.Interpret(Packet, Brush, View, Opcode, Step.RefreshAll);
  if (Step.EventStarted) {
    Step.Opcode = Opcode;
    // The brush's change mark is taken down once reported, so one change is announced by a single
    // step.
    if (IsStrokeOpcode(Opcode) && Brush.Changed) {
      Step.BrushChanged = true;
      Brush.SetChanged(false);
    }
  }
  if (!Replaying) {
    FinishReplay(Step, Now);
    return Step;
  }
  // A stop waits for the stroke in progress to finish. Cutting at the read position then drops the
  // events not yet played, so the recording describes exactly the picture on the paper.
  if (StopReplay && !Packet.InStroke()) {
    Packet.Memory().Truncate(Packet.Memory().ReadPosition());
    Replaying = false;
    StopReplay = false;
    Step.Stopped = true;
    Step.Caption = ReplayStoppedCaption();
  }
  return Step;
}

void TDrawingEngine::FinishReplay(TReplayStep& Step, uint32_t Now) {
  TEventPacket& Packet = Streams[size_t(LocalSlot())];
  TMyMemory& Memory = Packet.Memory();
  // The interpreter stopped after the opcode of evEnd, or of an evNewCanvas2
  // inside the recording. Cutting at that word keeps only what was applied,
  // so the recording still rebuilds the document; at the final evEnd this is
  // dropping the end marker.
  const int32_t Cut = Memory.ReadPosition() - 2;
  // With 100 bytes and evEnd in the last two, the read position is 100, Cut is 98 and this branch
  // runs.
  if (Cut >= 0 && Cut + 2 == Memory.Size() && Memory.ReadWord(-2) == evEnd) {
    Packet.DropEndMarker();
  } else if (Cut >= 0) {
    // An evNewCanvas2 at byte 40 leaves the read position at 42, so Cut is 40: that word and all
    // after it go, and Rewind with Skip puts the read position at the new end.
    Memory.Truncate(Cut);
    Memory.Rewind();
    Memory.Skip(Cut);
  }
  StopReplay = false;
  Step.Ended = true;
  Step.Caption = ReplayFinishedCaption(Now);
}

namespace {

// Headless while nothing is shown, the whole picture brought up to date at the end.
class THeadlessReplay {
 public:
  // Acts only if the paper is not headless already, so a mode set by someone else is neither
  // entered twice nor ended here. The destructor restores it on every way out of ReplayToEnd, the
  // early error return included.
  THeadlessReplay(TPaper& Paper, const TPaperView& View) : Paper_(Paper), On_(!View.CanShow() && !Paper.Headless()) {
    if (On_) Paper_.SetHeadless(true);
  }
  ~THeadlessReplay() {
    if (On_) Paper_.SetHeadless(false);
  }
  THeadlessReplay(const THeadlessReplay&) = delete;
  THeadlessReplay& operator=(const THeadlessReplay&) = delete;

 private:
  TPaper& Paper_;
  bool On_;
};

}  // namespace

TEngineResult TDrawingEngine::ReplayToEnd(TPaperView& View, const TProgressCallback& Progress) {
  const THeadlessReplay Headless(Paper, View);
  const TMyMemory& Memory = Streams[size_t(LocalSlot())].Memory();
  // No percentage equals -1, so the first report always goes out; after that only changes do.
  int32_t Shown = -1;
  auto Report = [&](int32_t Percent) {
    if (Progress && Percent != Shown) Progress(Percent);
    Shown = Percent;
  };
  while (Replaying) {
    Report(int32_t(Streams[size_t(LocalSlot())].ReplayProgress()));
    // The comparison below counts only while Replaying is still true, because FinishReplay moves
    // the read position back over the final opcode, which can make a normal last step look like
    // one that read nothing.
    const int32_t Before = Memory.ReadPosition();
    // Runs without the wait between steps, and the returned step is not used, so a time of 0 does
    // no harm.
    ReplayStep(0, false, View);
    // Every call of a checked recording reads bytes; a call that reads none
    // would repeat for ever.
    if (Replaying && Memory.ReadPosition() == Before) {
      Replaying = false;
      return {false, {}, "the replay stopped making progress"};
    }
  }
  Report(100);
  return {true, {}, {}};
}

TEngineResult TDrawingEngine::OpenToEnd(const std::string& FileName, float Scale, TPaperView& View,
                                        const TProgressCallback& Progress) {
  if (PictureKindOf(FileName) == TPictureKind::Picture) {
    // Needed on this path because LoadPicture is reached without passing through ImportAndReplay,
    // which makes the same test for recordings.
    if (Paper.HasDocument()) return {false, {}, "the window already holds a document"};
    const TPictureResult Loaded = LoadPicture(Paper, FileName, Streams[0]);
    if (!Loaded.Ok) return {false, Loaded.Message, Loaded.Detail};
    if (Progress) Progress(100);
    // A picture whose recording was unusable opens, converted.
    return {true, Loaded.Message, Loaded.Detail};
  }
  TEngineResult Imported = ImportAndReplay(FileName, Scale, 0, View);
  if (!Imported.Ok) return Imported;
  return ReplayToEnd(View, Progress);
}

std::string TDrawingEngine::ReplayingCaption(uint32_t Now) const {
  // With the English text, 42 percent after 1500 ms adds " : <Playing imported file : 42[%] :
  // 1500[ms]>" to the paper's caption.
  const int32_t Percent = int32_t(Streams[size_t(LocalSlot())].ReplayProgress());
  return Paper.CaptionText() + " : <" + Text(kTextReplaying) + " : " + std::to_string(Percent) +
         "[%] : " + std::to_string(uint32_t(Now - ReplayStartTime)) + "[ms]>";
}

std::string TDrawingEngine::ReplayFinishedCaption(uint32_t Now) const {
  return Paper.CaptionText() + " : <" + Text(kTextReplayFinished) + " : " +
         std::to_string(uint32_t(Now - ReplayStartTime)) + "[ms]>";
}

std::string TDrawingEngine::ReplayStoppedCaption() const {
  return Paper.CaptionText() + " <" + Text(kTextReplayStopped) + ">";
}

// ---- export ----

TEngineResult TDrawingEngine::ExportEvents(const std::string& FileName) {
  if (!Paper.HasDocument()) return {false, {}, "there is no document to export"};
  if (LocalStrokeOpen()) return {false, {}, "a stroke is being drawn; export once it is finished"};
  if (Paper.Converted())
    return {false, {}, "the picture was brought in from an image file; its recording cannot rebuild it"};
  // In session 1 the events to export are in Recording, not in the participant's own stream.
  TEventPacket& Packet = Paper.Session() == 1 ? Recording : Streams[size_t(LocalSlot())];
  // The end marker is there only for the export. It is dropped before the result is looked at, so
  // after a failed write too the next event follows the last real one.
  Packet.WriteEnd();
  const bool Written = Packet.ExportFile(FileName);
  Packet.DropEndMarker();
  if (!Written) return Refuse(kTextEventExportFailed, FileName + ": the event file could not be written");
  return {true, Text(kTextEventFileExported), {}};
}

// ---- recovery save ----

bool TDrawingEngine::RecoverySaveDue(uint32_t Now, bool HotkeyHeld) const {
  // The idle time is a wrapping unsigned difference, while the change counts are compared as
  // signed 64-bit values: a count of 3 against a saved 10 gives -7, which is not due. Exactly
  // kRecoveryStrokes new changes are not yet enough.
  return Paper.HasDocument() && uint32_t(Now - LastInputTime) > kRecoveryIdleTime && !HotkeyHeld &&
         !LocalStrokeOpen() && Paper.Session() != 1 && !Replaying &&
         int64_t(ChangeCount) - int64_t(SavedChangeCount) > kRecoveryStrokes;
}

TEngineResult TDrawingEngine::SaveRecovery(const std::string& FileName) {
  const TPictureResult Saved = SavePicture(Paper, FileName, Streams[size_t(LocalSlot())]);
  // Moves on whether or not the save succeeded, so the next one falls due only after more than
  // kRecoveryStrokes further changes.
  SavedChangeCount = ChangeCount;
  return {Saved.Ok, Saved.Message, Saved.Detail};
}

}  // namespace quillora
