#include "document/flow_image.h"

#include <algorithm>
#include <utility>

namespace quillora {

TFlowImage::TFlowImage() {
  Stamps.fill(-1);
  SlotLayers.fill(-1);
  Busy.fill(0);
}

void TFlowImage::Reset() {
  Kept_.clear();
  for (int32_t i = 0; i < kMaxSlots; ++i) {
    SlotLayers[size_t(i)] = -1;
    Images[size_t(i)].SetSize(4, 4);
    Coverages[size_t(i)].SetSize(4, 4);
  }
}

int32_t TFlowImage::SlotOf(int32_t Layer) const {
  // -1 marks a free slot, so no negative number names a held layer.
  if (Layer < 0) return -1;
  for (int32_t i = SlotCount_ - 1; i >= 0; --i)
    if (SlotLayers[size_t(i)] == Layer) return i;
  return -1;
}

void TFlowImage::PrepareSlot(int32_t Layer, const TBlockImage& Pixels) {
  if (Layer < 0 || Holds(Layer)) return;
  // Least recently assigned first; never-used slots (-1) lead and ties keep
  // slot order.
  int32_t Chosen = -1;
  for (int32_t i = 0; i < SlotCount_; ++i) {
    if (Busy[size_t(i)]) continue;
    if (Chosen < 0 || Stamps[size_t(i)] < Stamps[size_t(Chosen)]) Chosen = i;
  }
  if (Chosen < 0) return;
  const size_t S = size_t(Chosen);
  SwapInCopyOf(Layer, S);
  TBlockImage& Image = Images[S];
  TBlockChannel& Coverage = Coverages[S];
  if (Image.Width() != Pixels.Width() || Image.Height() != Pixels.Height()) {
    Image.SetSize(Pixels.Width(), Pixels.Height());
    Coverage.SetSize(Pixels.Width(), Pixels.Height());
    SlotLayers[S] = -1;
    Busy[S] = 0;
  }
  Pixels.CloneTo(Image);
  // All zero: an empty plane reads 0 and holds no tiles.
  Coverage.FreeAllTiles();
  SlotLayers[S] = Layer;
  Busy[S] = 0;
  Stamps[S] = Counter_;
  ++Counter_;
}

void TFlowImage::SwapInCopyOf(int32_t Layer, size_t Slot) {
  // The clone that follows sees which image a copy mirrors and copies
  // everything when it is not Pixels, so a copy kept under a stale layer
  // number costs time, never pixels.
  const auto Found = std::find_if(Kept_.begin(), Kept_.end(), [&](const TKeptCopy& K) { return K.Layer == Layer; });
  const bool HasKept = Found != Kept_.end();
  TBlockImage Incoming;
  if (HasKept) {
    Incoming = std::move(Found->Image);
    Kept_.erase(Found);
  }
  const bool GivesUp = SlotLayers[Slot] >= 0;
  if (GivesUp) {
    if (Kept_.size() >= kMaxKept) Kept_.erase(Kept_.begin());
    Kept_.push_back({SlotLayers[Slot], std::move(Images[Slot])});
  }
  if (HasKept || GivesUp) Images[Slot] = std::move(Incoming);
}

void TFlowImage::Refresh(int32_t Layer, const TBlockImage& Pixels) {
  // Slot 0's fallback would hand another layer's working copy these pixels,
  // and that layer's next stroke would copy them into it.
  const int32_t Slot = SlotOf(Layer);
  if (Slot < 0) return;
  Pixels.CloneTo(Images[size_t(Slot)]);
}

int64_t TFlowImage::PixelMemory() const {
  int64_t Bytes = 0;
  for (int32_t i = 0; i < SlotCount_; ++i) Bytes += Images[size_t(i)].MemoryBytes();
  return Bytes;
}

}  // namespace quillora
