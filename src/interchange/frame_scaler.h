#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/image_codec.h"

struct SwsContext;

namespace quillora {

class TTC;

// Where a picture lands in a frame: scaled to fit whole, keeping its
// aspect, centred, with black bars on the other two sides.
struct TLetterbox {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
TLetterbox FitLetterbox(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight);

// Scales composites of one picture size into letterboxed frames of one
// frame size: area averaging when shrinking, bilinear when enlarging, a
// plain copy at the same size.
class TFrameScaler {
 public:
  TFrameScaler(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight);
  TFrameScaler(const TFrameScaler&) = delete;
  TFrameScaler& operator=(const TFrameScaler&) = delete;
  ~TFrameScaler();

  // False when the scaler could not be set up (no memory).
  bool Ready() const { return Context_ != nullptr; }
  const TLetterbox& Box() const { return Box_; }
  int32_t PictureWidth() const { return PictureWidth_; }
  int32_t PictureHeight() const { return PictureHeight_; }

  // The composite (of the picture size) into Frame (rows top-down, pixels
  // 0xFFRRGGBB, of the frame size), whose bars stay black.
  void Scale(const TTC& Composite, TDecodedImage& Frame) const;
  // A black frame of the frame size.
  TDecodedImage BlankFrame() const;

 private:
  TLetterbox Box_;
  int32_t PictureWidth_, PictureHeight_, FrameWidth_, FrameHeight_;
  SwsContext* Context_ = nullptr;
};

}  // namespace quillora
