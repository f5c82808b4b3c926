#pragma once

#include <cstdint>

#include "core/image_codec.h"

struct AVFrame;
struct SwsContext;

namespace quillora {

class TTC;

// Where a picture lands in a frame: scaled to fit whole, keeping its
// aspect, centred, with black bars on the other two sides.
struct TLetterbox {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};
TLetterbox FitLetterbox(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight);

// What a scaler writes: pictures (rows top-down, pixels 0xFFRRGGBB), or the
// 4:2:0 planes of a video frame (limited range, in the colours
// VideoUsesBt709 picks for the frame size), converted in the same pass,
// with the box's corner on even pixels so the colour planes line up.
enum class TFrameTarget { Picture, Video };

// Scales composites of one picture size into letterboxed frames of one
// frame size: area averaging when shrinking, bilinear when enlarging, a
// plain copy at the same size.
class TFrameScaler {
 public:
  TFrameScaler(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight,
               TFrameTarget Target = TFrameTarget::Picture);
  TFrameScaler(const TFrameScaler&) = delete;
  TFrameScaler& operator=(const TFrameScaler&) = delete;
  ~TFrameScaler();

  // False when the scaler could not be set up (no memory).
  bool Ready() const { return Context_ != nullptr; }
  const TLetterbox& Box() const { return Box_; }
  int32_t PictureWidth() const { return PictureWidth_; }
  int32_t PictureHeight() const { return PictureHeight_; }

  // Picture target: the composite (of the picture size) into Frame (of the
  // frame size), whose bars stay as they are.
  void Scale(const TTC& Composite, TDecodedImage& Frame) const;
  // A black frame of the frame size.
  TDecodedImage BlankFrame() const;

  // Video target: the same into the planes of a YUV 4:2:0 frame of the
  // frame size; Blacken paints the whole frame black first.
  void Scale(const TTC& Composite, AVFrame& Frame) const;
  static void Blacken(AVFrame& Frame);

 private:
  TLetterbox Box_;
  int32_t PictureWidth_, PictureHeight_, FrameWidth_, FrameHeight_;
  TFrameTarget Target_;
  SwsContext* Context_ = nullptr;
};

}  // namespace quillora
