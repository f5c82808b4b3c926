#pragma once

#include <cstdint>

namespace quillora {

// Bounding rectangle of the points included since the last MakeEmpty; the
// bounds are inclusive. Emptying keeps the old bounds, so a caller that asks
// for the bounds of an empty region gets those of the last filled one.
struct TRectRegion {
  bool Empty = true;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  void MakeEmpty() { Empty = true; }

  void Include(int32_t X, int32_t Y) {
    if (Empty) {
      Empty = false;
      Left = Right = X;
      Top = Bottom = Y;
      return;
    }
    if (X < Left) Left = X;
    if (X > Right) Right = X;
    if (Y < Top) Top = Y;
    if (Y > Bottom) Bottom = Y;
  }
};

}  // namespace quillora
