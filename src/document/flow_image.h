#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/block_image.h"

namespace quillora {

// Working copies of layers that have a stroke in flight: up to four slots,
// one per participant drawing at the same time. Each slot holds a clone of
// one layer's pixels and a coverage plane of the open stroke.
class TFlowImage {
 public:
  static constexpr int32_t kMaxSlots = 4;

  TFlowImage();

  // Every slot forgets its layer and drops its tiles; busy flags and stamps
  // stay, so a stroke still open keeps its slot out of reach.
  void Reset();
  // Gives Layer a slot with a fresh copy of Pixels unless one already holds
  // it; takes the least recently assigned slot that is not busy, and does
  // nothing when all are busy. The copy a slot gives up is kept aside for its
  // layer, so that coming back to that layer copies only what changed.
  void PrepareSlot(int32_t Layer, const TBlockImage& Pixels);
  // Clones Pixels into the slot that holds Layer; nothing when none does.
  void Refresh(int32_t Layer, const TBlockImage& Pixels);

  // The highest-numbered slot in use that holds Layer; slot 0 when none does.
  TBlockImage& ImageFor(int32_t Layer) { return Images[size_t(SlotOrZero(Layer))]; }
  const TBlockImage& ImageFor(int32_t Layer) const { return Images[size_t(SlotOrZero(Layer))]; }
  TBlockChannel& CoverageFor(int32_t Layer) { return Coverages[size_t(SlotOrZero(Layer))]; }
  const TBlockChannel& CoverageFor(int32_t Layer) const { return Coverages[size_t(SlotOrZero(Layer))]; }
  void SetBusy(int32_t Layer, bool Flag) { Busy[size_t(SlotOrZero(Layer))] = Flag ? 1 : 0; }

  // 1..4; any other value is ignored.
  void SetSlotCount(int32_t N) {
    if (N >= 1 && N <= kMaxSlots) SlotCount_ = N;
  }
  int32_t SlotCount() const { return SlotCount_; }

  // 16384 bytes per tile of the images of the slots in use.
  int64_t PixelMemory() const;

  // The highest-numbered slot in use that holds Layer, or -1.
  int32_t SlotOf(int32_t Layer) const;
  bool Holds(int32_t Layer) const { return SlotOf(Layer) >= 0; }

  // Slot state, for the session statistics and the tests; Slot in 0..3.
  int32_t Counter() const { return Counter_; }
  int32_t SlotLayer(int32_t Slot) const { return SlotLayers[size_t(Slot)]; }
  int32_t SlotStamp(int32_t Slot) const { return Stamps[size_t(Slot)]; }
  bool SlotBusy(int32_t Slot) const { return Busy[size_t(Slot)] != 0; }
  const TBlockImage& SlotImage(int32_t Slot) const { return Images[size_t(Slot)]; }
  const TBlockChannel& SlotCoverage(int32_t Slot) const { return Coverages[size_t(Slot)]; }

 private:
  // The copy of the layer Slot held goes aside and the one kept for Layer,
  // if any, takes its place.
  void SwapInCopyOf(int32_t Layer, size_t Slot);

  int32_t SlotOrZero(int32_t Layer) const {
    const int32_t Slot = SlotOf(Layer);
    return Slot < 0 ? 0 : Slot;
  }

  int32_t Counter_ = 0;
  std::array<int32_t, kMaxSlots> Stamps{};
  int32_t SlotCount_ = 1;
  std::array<TBlockImage, kMaxSlots> Images;
  std::array<TBlockChannel, kMaxSlots> Coverages;
  std::array<int32_t, kMaxSlots> SlotLayers{};
  std::array<uint8_t, kMaxSlots> Busy{};

  // Copies given up by the slots, most recent last; a kept copy shares its
  // tiles with the layer it was cloned from, so it costs little but its grid.
  struct TKeptCopy {
    int32_t Layer = -1;
    TBlockImage Image;
  };
  static constexpr size_t kMaxKept = 8;
  std::vector<TKeptCopy> Kept_;
};

}  // namespace quillora
