#include "events/replay_controller.h"

#include <algorithm>
#include <cstdint>

#include "document/layer_stack.h"
#include "events/event_table.h"

namespace quillora {

TReplayController::TReplayController(TDrawingEngine& Engine, int64_t Budget, int64_t Spacing)
    : Engine_(Engine),
      Index_(Packet().Memory()),
      Budget_(Budget),
      Spacing_(std::max<int64_t>(1, Spacing)),
      ReplayingSize_(Packet().Memory().Size()) {
  if (Engine_.Paper.HasDocument() && !Packet().InStroke() && CurrentEvent() >= 1) Capture(CurrentEvent());
}

bool TReplayController::Valid() const {
  if (Snapshots_.empty()) return false;
  const int32_t Size = Packet().Memory().Size();
  // Ended: the end marker went, nothing came after it.
  return Engine_.Replaying ? Size == ReplayingSize_ : Size == Index_.Start(Index_.EventCount());
}

int32_t TReplayController::CurrentEvent() const {
  return Index_.EventBefore(Packet().Memory().ReadPosition());
}

TTouched TReplayController::TouchedBetween(int32_t From, int32_t To) const {
  TTouched Touched(kMaxLayers);
  for (int32_t E = From; E < To; ++E) {
    const int32_t Layer = Index_.SingleLayer(E);
    if (Layer < 0) {
      Touched.TouchAll();
      break;
    }
    Touched.Touch(Layer);
  }
  return Touched;
}

void TReplayController::Capture(int32_t Event) {
  const TTouched Touched = Base_ ? TouchedBetween(Base_->Event, Event) : TTouched(0);
  const int32_t Slot = Engine_.LocalSlot();
  Base_ = CaptureSnapshot(Engine_.Paper, Engine_.Strokes[size_t(Slot)], Event, Base_.get(), Touched, Tiles_);
  Snapshots_.push_back(Base_);
  Thin();
}

void TReplayController::Thin() {
  while (SnapshotBytes() > Budget_ && Snapshots_.size() > 2) {
    // Every other snapshot goes, the first kept: the spacing doubles.
    std::vector<std::shared_ptr<const TDocumentSnapshot>> Kept;
    for (size_t i = 0; i < Snapshots_.size(); i += 2) Kept.push_back(Snapshots_[i]);
    // The document's base stays held, dropped or not: it is what the
    // document equals but for the events applied since.
    Snapshots_ = std::move(Kept);
    Spacing_ *= 2;
  }
}

void TReplayController::Observe() {
  if (!Valid() || Packet().InStroke()) return;
  const int32_t Event = CurrentEvent();
  const TDocumentSnapshot& Last = *Snapshots_.back();
  if (Event <= Last.Event) return;
  if (Index_.CallsBefore(Event) - Index_.CallsBefore(Last.Event) < Spacing_) return;
  Capture(Event);
}

const TDocumentSnapshot* TReplayController::SnapshotBefore(int32_t N) const {
  const TDocumentSnapshot* Found = nullptr;
  for (const auto& Snapshot : Snapshots_) {
    if (Snapshot->Event > N) break;
    Found = Snapshot.get();
  }
  return Found;
}

void TReplayController::ReplayTo(int32_t N, TPaperView& View) {
  TEventPacket& Stream = Packet();
  TStroke& Brush = Engine_.Strokes[size_t(Engine_.LocalSlot())];
  while (Stream.InStroke() || CurrentEvent() < N) {
    uint16_t Opcode = 0;
    bool RefreshAll = false;
    // Headless but for a stroke's last points: its picture is composited after.
    Engine_.Paper.Interpret(Stream, Brush, View, Opcode, RefreshAll);
    if (!Stream.InStroke()) Observe();
  }
}

bool TReplayController::SeekTo(int32_t N) {
  if (!Valid() || N < 1 || N > Index_.EventCount()) return false;
  TEventPacket& Stream = Packet();
  TMyMemory& Memory = Stream.Memory();
  // The paper only recomposites on the way: the caller shows the result.
  TNullPaperView Nowhere;
  if (!Engine_.Replaying) {
    Stream.WriteEnd();
    ReplayingSize_ = Memory.Size();
    Memory.Rewind();
    Memory.Skip(Index_.Start(Index_.EventCount()));
    Engine_.Replaying = true;
    Engine_.StopReplay = false;
  }
  // A stroke half replayed ends first, so the document stands between events.
  if (Stream.InStroke()) ReplayTo(CurrentEvent(), Nowhere);
  // Nothing is composited on the way: strokes are drawn once, and leaving
  // headless composites the whole picture and its preview.
  const bool WasHeadless = Engine_.Paper.Headless();
  Engine_.Paper.SetHeadless(true);
  const int32_t Current = CurrentEvent();
  const TDocumentSnapshot* Nearest = SnapshotBefore(N);
  if (N < Current || Nearest->Event > Current) {
    const TTouched Touched = TouchedBetween(Base_->Event, Current);
    TStroke& Brush = Engine_.Strokes[size_t(Engine_.LocalSlot())];
    RestoreSnapshot(Engine_.Paper, Brush, *Nearest, Base_.get(), Touched);
    for (const auto& Snapshot : Snapshots_)
      if (Snapshot.get() == Nearest) Base_ = Snapshot;
    Memory.Rewind();
    Memory.Skip(Index_.Start(Nearest->Event));
  }
  ReplayTo(N, Nowhere);
  Engine_.Paper.SetHeadless(WasHeadless);
  return true;
}

bool TReplayController::StrokeStartsNext() const {
  const TEventPacket& Stream = Packet();
  const TMyMemory& Memory = Stream.Memory();
  return !Stream.InStroke() && Memory.Available() >= 2 &&
         IsStrokeOpcode(uint16_t(Memory.ReadPointer()[0] | Memory.ReadPointer()[1] << 8));
}

bool TReplayController::CutHere() {
  if (!Valid()) return false;
  if (Engine_.Replaying) {
    if (Packet().InStroke()) SeekTo(CurrentEvent() + 1);
    TMyMemory& Memory = Packet().Memory();
    Memory.Truncate(Memory.ReadPosition());
  }
  Engine_.Replaying = false;
  Engine_.StopReplay = false;
  return true;
}

}  // namespace quillora
