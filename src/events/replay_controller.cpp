#include "events/replay_controller.h"

#include <algorithm>
#include <cstdint>

#include "document/layer_stack.h"
#include "events/event_table.h"

namespace quillora {

namespace {

int32_t Int16At(const uint8_t* P) { return int16_t(uint16_t(P[0] | P[1] << 8)); }
int32_t Word16At(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }

// A coordinate of the event as the packet's readers scale it, a pixel either way.
int64_t Scaled(int32_t V, float Scale) { return int64_t(double(V) * double(Scale)); }

// Marks the tiles the event at Event may change on its layer, with room to
// spare: a brush's dabs reach at most a few widths from the points. Strokes
// and lines change tiles only there; every other edit of a layer takes all
// of it.
void TouchEvent(const uint8_t* Event, uint16_t Opcode, int32_t Layer, float Scale, TTouched& Touched) {
  auto Points = [&](const uint8_t* First, int32_t Count, int32_t Step, int64_t Margin) {
    for (int32_t i = 0; i < Count; ++i) {
      const int64_t X = Scaled(Int16At(First + i * Step), Scale), Y = Scaled(Int16At(First + i * Step + 2), Scale);
      Touched.TouchRect(Layer, X - Margin, Y - Margin, X + Margin, Y + Margin);
    }
  };
  auto BrushReach = [&] { return int64_t(double(Word16At(Event + 9)) / 256.0 * double(Scale) * 3.0) + 8; };
  if (IsStrokeOpcode(Opcode)) {
    const int64_t Reach = BrushReach();
    Points(Event + 19, 1, 6, Reach);
    Points(Event + 27, Word16At(Event + 25), 6, Reach);
    return;
  }
  switch (Opcode) {
    case evLine: {
      const int64_t Reach = BrushReach();
      const int64_t X1 = Scaled(Int16At(Event + 21), Scale), Y1 = Scaled(Int16At(Event + 23), Scale);
      const int64_t X2 = Scaled(Int16At(Event + 25), Scale), Y2 = Scaled(Int16At(Event + 27), Scale);
      Touched.TouchRect(Layer, std::min(X1, X2) - Reach, std::min(Y1, Y2) - Reach, std::max(X1, X2) + Reach,
                        std::max(Y1, Y2) + Reach);
      return;
    }
    case evSelectLayer:
    case evLayerVisible:
    case evLayerOpacity:
      // The layer itself, not its pixels; the working copy is set anew by every restore.
      if (size_t(Layer) < Touched.Layers.size()) Touched.Layers[size_t(Layer)].Any = true;
      return;
    default:
      // Edits through the layer stack (rectangles, polygons, fills, undo, a
      // new mode) also drop the layer's plain tiles anywhere.
      if (size_t(Layer) < Touched.Layers.size()) Touched.Layers[size_t(Layer)].Any = Touched.Layers[size_t(Layer)].Whole = true;
      return;
  }
}

}  // namespace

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
  const TPaper& Paper = Engine_.Paper;
  TTouched Touched(Paper.Width() / kTileSize + 1, Paper.Height() / kTileSize + 1, kMaxLayers);
  const uint8_t* Data = Packet().Memory().Memory();
  const float Scale = Packet().Scale();
  for (int32_t E = From; E < To; ++E) {
    const int32_t Layer = Index_.SingleLayer(E);
    if (Layer < 0) {
      Touched.TouchAll();
      return Touched;
    }
    const uint8_t* Event = Data + Index_.Start(E);
    TouchEvent(Event, uint16_t(Event[0] | Event[1] << 8), Layer, Scale, Touched);
  }
  return Touched;
}

void TReplayController::Capture(int32_t Event) {
  const TTouched Touched = Base_ ? TouchedBetween(Base_->Event, Event) : TTouched(0, 0, 0);
  const int32_t Slot = Engine_.LocalSlot();
  Base_ = CaptureSnapshot(Engine_.Paper, Engine_.Strokes[size_t(Slot)], Event, Base_.get(), Touched, Bytes_);
  Snapshots_.push_back(Base_);
  Thin();
}

void TReplayController::Thin() {
  while (Bytes_.Total() > Budget_ && Snapshots_.size() > 2) {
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
    RestoreSnapshot(Engine_.Paper, Brush, *Nearest, Base_.get(), Touched, false);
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
