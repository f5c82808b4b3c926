/*
 * Scales a canvas into the letterbox of a frame through one swscale context, which the constructor
 * builds for fixed sizes and one kind of target. Both Scale overloads return without writing when
 * the context, the target kind or a size does not match. They write only inside the box, so the
 * bars hold whatever BlankFrame, Blacken or an earlier picture put there.
 */
#include "interchange/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "core/true_canvas.h"
#include "interchange/video_encoder.h"

namespace quillora {

namespace {

// The canvas's top row, walked upwards in memory: the canvas keeps its rows
// bottom-up. Our pixels 0xMMRRGGBB lie in memory as blue, green, red,
// marker; the marker says nothing.
struct TSource {
  const uint8_t* Planes[1];
  int Strides[1];
};
// The stride is negative because each lower row of the picture lies one row's bytes earlier in
// memory: a width of 100 gives -400.
TSource SourceOf(const TTC& Composite) {
  return {{reinterpret_cast<const uint8_t*>(Composite.Row(0))}, {-4 * Composite.Width()}};
}

}  // namespace

// Picture sizes must be above zero, as they divide, and frame sizes at least 1 for the clamps. A
// 1000 x 500 picture in a 1920 x 1080 frame compares 1080000 with 960000, so it takes the full
// width, a height of 960 and a Y of 60.
TLetterbox FitLetterbox(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight) {
  TLetterbox Box;
  // Cross products decide which side fits: no rounding in the choice.
  if (int64_t(PictureWidth) * FrameHeight >= int64_t(PictureHeight) * FrameWidth) {
    Box.Width = FrameWidth;
    Box.Height = int32_t((int64_t(PictureHeight) * FrameWidth + PictureWidth / 2) / PictureWidth);
  } else {
    Box.Height = FrameHeight;
    Box.Width = int32_t((int64_t(PictureWidth) * FrameHeight + PictureHeight / 2) / PictureHeight);
  }
  // A very thin picture can round to nothing: 10000 x 1 in 100 x 100 gives a height of 0, held to
  // 1 here.
  Box.Width = std::clamp(Box.Width, 1, FrameWidth);
  Box.Height = std::clamp(Box.Height, 1, FrameHeight);
  Box.X = (FrameWidth - Box.Width) / 2;
  Box.Y = (FrameHeight - Box.Height) / 2;
  return Box;
}

TFrameScaler::TFrameScaler(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight,
                           TFrameTarget Target)
    : Box_(FitLetterbox(PictureWidth, PictureHeight, FrameWidth, FrameHeight)),
      PictureWidth_(PictureWidth),
      PictureHeight_(PictureHeight),
      FrameWidth_(FrameWidth),
      FrameHeight_(FrameHeight),
      Target_(Target) {
  if (Target == TFrameTarget::Video) {
    // An odd corner moves one pixel left or up, 61 to 60, so the halved offsets Scale uses for the
    // colour planes are exact.
    Box_.X &= ~1;
    Box_.Y &= ~1;
  }
  const bool Same = Box_.Width == PictureWidth && Box_.Height == PictureHeight;
  const bool Shrinks = int64_t(Box_.Width) * Box_.Height < int64_t(PictureWidth) * PictureHeight;
  const int Filter = Same ? SWS_POINT : Shrinks ? SWS_AREA : SWS_BILINEAR;
  Context_ = sws_getContext(PictureWidth, PictureHeight, AV_PIX_FMT_BGR0, Box_.Width, Box_.Height,
                            Target == TFrameTarget::Video ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA,
                            Filter | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (Context_ != nullptr && Target == TFrameTarget::Video) {
    // Full-range RGB in, limited-range YUV out, by the matrix the stream is tagged with.
    const int Matrix = VideoUsesBt709(FrameWidth, FrameHeight) ? SWS_CS_ITU709 : SWS_CS_ITU601;
    // Range 1 is full and 0 limited. Brightness 0 and a contrast and saturation of 1 << 16, which
    // is 1.0 in 16.16 fixed point, leave the colours otherwise alone.
    sws_setColorspaceDetails(Context_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(Matrix), 0, 0,
                             1 << 16, 1 << 16);
  }
}

TFrameScaler::~TFrameScaler() { sws_freeContext(Context_); }

void TFrameScaler::Scale(const TTC& Composite, TDecodedImage& Frame) const {
  if (Context_ == nullptr || Target_ != TFrameTarget::Picture || Composite.Width() != PictureWidth_ ||
      Composite.Height() != PictureHeight_ || !Composite.HasPixels() || Frame.Width != FrameWidth_ ||
      Frame.Height != FrameHeight_)
    return;
  const TSource Source = SourceOf(Composite);
  // The fourth byte comes out opaque.
  uint8_t* Target[1] = {
      reinterpret_cast<uint8_t*>(Frame.Pixels.data() + size_t(Box_.Y) * size_t(FrameWidth_) + size_t(Box_.X))};
  // The stride spans the whole frame, not the box, so each row skips the bars beside it.
  const int TargetStride[1] = {4 * FrameWidth_};
  sws_scale(Context_, Source.Planes, Source.Strides, 0, PictureHeight_, Target, TargetStride);
}

TDecodedImage TFrameScaler::BlankFrame() const {
  TDecodedImage Frame;
  Frame.Width = FrameWidth_;
  Frame.Height = FrameHeight_;
  Frame.Pixels.assign(size_t(FrameWidth_) * size_t(FrameHeight_), 0xFF000000u);
  return Frame;
}

void TFrameScaler::Scale(const TTC& Composite, AVFrame& Frame) const {
  if (Context_ == nullptr || Target_ != TFrameTarget::Video || Composite.Width() != PictureWidth_ ||
      Composite.Height() != PictureHeight_ || !Composite.HasPixels() || Frame.format != AV_PIX_FMT_YUV420P ||
      Frame.width != FrameWidth_ || Frame.height != FrameHeight_)
    return;
  const TSource Source = SourceOf(Composite);
  uint8_t* Target[3];
  Target[0] = Frame.data[0] + size_t(Box_.Y) * size_t(Frame.linesize[0]) + size_t(Box_.X);
  for (int Plane = 1; Plane <= 2; ++Plane)
    Target[Plane] = Frame.data[Plane] + size_t(Box_.Y / 2) * size_t(Frame.linesize[Plane]) + size_t(Box_.X / 2);
  const int TargetStride[3] = {Frame.linesize[0], Frame.linesize[1], Frame.linesize[2]};
  sws_scale(Context_, Source.Planes, Source.Strides, 0, PictureHeight_, Target, TargetStride);
}

void TFrameScaler::Blacken(AVFrame& Frame) {
  // Limited range: black is luma 16 and neutral colour 128.
  for (int32_t y = 0; y < Frame.height; ++y)
    std::memset(Frame.data[0] + size_t(y) * size_t(Frame.linesize[0]), 16, size_t(Frame.width));
  // The colour planes round up for odd sizes: a height of 5 has 3 colour rows.
  for (int Plane = 1; Plane <= 2; ++Plane)
    for (int32_t y = 0; y < (Frame.height + 1) / 2; ++y)
      std::memset(Frame.data[Plane] + size_t(y) * size_t(Frame.linesize[Plane]), 128, size_t(Frame.width + 1) / 2);
}

}  // namespace quillora
