#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "events/drawing_engine.h"
#include "events/replay_index.h"
#include "events/replay_snapshot.h"

namespace quillora {

// Goes back and forth in the recording a drawing engine replays: to the
// document as it stands before any event, the same as replaying the
// recording from its start up to that event. Snapshots of the document,
// taken as the replay first passes each stretch of the recording, let a
// seek replay only from the nearest one before its event. Their memory is
// held under a budget by dropping every other snapshot and spacing the
// later ones twice as far.
class TReplayController {
 public:
  static constexpr int64_t kDefaultBudget = int64_t(1) << 30;
  // Interpreter calls between two snapshots at first.
  static constexpr int64_t kFirstSpacing = 4096;

  // Engine has just imported its recording (ImportAndReplay): the first
  // event is applied and the replay runs.
  explicit TReplayController(TDrawingEngine& Engine, int64_t Budget = kDefaultBudget,
                             int64_t Spacing = kFirstSpacing);

  const TRecordingIndex& Index() const { return Index_; }
  // Whether the engine still holds the recording this controller indexed:
  // false once a stop cut it or drawing went on after its end.
  bool Valid() const;
  // The next event to apply; a stroke whose points are being replayed
  // counts as not yet applied. EventCount once every event is applied.
  int32_t CurrentEvent() const;

  // Called after the engine's replay calls: takes the snapshot that is due
  // when the replay stands between events.
  void Observe();
  // The document as it stands before event N, 1 <= N <= EventCount (event 0
  // builds the canvas), recomposited; the replay goes on from there. A
  // stroke being replayed is finished first. A replay that had ended takes
  // the end marker back and runs again. Nothing is shown. False, changing nothing, when the
  // controller is not Valid or N is out of range.
  bool SeekTo(int32_t N);

  // Whether the next replay call begins a stroke.
  bool StrokeStartsNext() const;
  // Drawing goes on from the document as it stands: a stroke half
  // replayed is finished, the recording is cut there (what came after is
  // gone from it) and the replay ends, as a stop ends it. False, changing
  // nothing, when the controller is not Valid.
  bool CutHere();

  int32_t SnapshotCount() const { return int32_t(Snapshots_.size()); }
  // What the snapshots hold that the document does not share with them.
  int64_t SnapshotBytes() const { return Tiles_->BytesBeyond(Engine_.Paper); }
  int64_t Spacing() const { return Spacing_; }

 private:
  TEventPacket& Packet() { return Engine_.Streams[size_t(Engine_.LocalSlot())]; }
  const TEventPacket& Packet() const { return Engine_.Streams[size_t(Engine_.LocalSlot())]; }
  // The layers events From..To-1 may have changed: every one for an event
  // that reaches past one layer.
  TTouched TouchedBetween(int32_t From, int32_t To) const;
  void Capture(int32_t Event);
  void Thin();
  // The last snapshot at or before event N.
  const TDocumentSnapshot* SnapshotBefore(int32_t N) const;
  // Interprets from the current event up to event N, taking snapshots.
  void ReplayTo(int32_t N, TPaperView& View);

  TDrawingEngine& Engine_;
  TRecordingIndex Index_;
  int64_t Budget_;
  int64_t Spacing_;
  std::shared_ptr<TSnapshotTiles> Tiles_ = std::make_shared<TSnapshotTiles>();
  std::vector<std::shared_ptr<const TDocumentSnapshot>> Snapshots_;
  // The snapshot the document equals but for the events applied since.
  std::shared_ptr<const TDocumentSnapshot> Base_;
  // The local stream's size while it replays, end marker and all.
  int32_t ReplayingSize_ = 0;
};

}  // namespace quillora
