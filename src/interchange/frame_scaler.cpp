#include "interchange/frame_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "core/true_canvas.h"

namespace quillora {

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
  Box.Width = std::clamp(Box.Width, 1, FrameWidth);
  Box.Height = std::clamp(Box.Height, 1, FrameHeight);
  Box.X = (FrameWidth - Box.Width) / 2;
  Box.Y = (FrameHeight - Box.Height) / 2;
  return Box;
}

TFrameScaler::TFrameScaler(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight)
    : Box_(FitLetterbox(PictureWidth, PictureHeight, FrameWidth, FrameHeight)),
      PictureWidth_(PictureWidth),
      PictureHeight_(PictureHeight),
      FrameWidth_(FrameWidth),
      FrameHeight_(FrameHeight) {
  const bool Same = Box_.Width == PictureWidth && Box_.Height == PictureHeight;
  const bool Shrinks = int64_t(Box_.Width) * Box_.Height < int64_t(PictureWidth) * PictureHeight;
  const int Filter = Same ? SWS_POINT : Shrinks ? SWS_AREA : SWS_BILINEAR;
  // Our pixels 0xMMRRGGBB lie in memory as blue, green, red, marker; the
  // marker says nothing, and the frame's fourth byte comes out opaque.
  Context_ = sws_getContext(PictureWidth, PictureHeight, AV_PIX_FMT_BGR0, Box_.Width, Box_.Height, AV_PIX_FMT_BGRA,
                            Filter | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
}

TFrameScaler::~TFrameScaler() { sws_freeContext(Context_); }

void TFrameScaler::Scale(const TTC& Composite, TDecodedImage& Frame) const {
  if (Context_ == nullptr || Composite.Width() != PictureWidth_ || Composite.Height() != PictureHeight_ ||
      !Composite.HasPixels() || Frame.Width != FrameWidth_ || Frame.Height != FrameHeight_)
    return;
  // The canvas keeps its rows bottom-up: its top row, walked with a negative stride.
  const uint8_t* Source[1] = {reinterpret_cast<const uint8_t*>(Composite.Row(0))};
  const int SourceStride[1] = {-4 * PictureWidth_};
  uint8_t* Target[1] = {
      reinterpret_cast<uint8_t*>(Frame.Pixels.data() + size_t(Box_.Y) * size_t(FrameWidth_) + size_t(Box_.X))};
  const int TargetStride[1] = {4 * FrameWidth_};
  sws_scale(Context_, Source, SourceStride, 0, PictureHeight_, Target, TargetStride);
}

TDecodedImage TFrameScaler::BlankFrame() const {
  TDecodedImage Frame;
  Frame.Width = FrameWidth_;
  Frame.Height = FrameHeight_;
  Frame.Pixels.assign(size_t(FrameWidth_) * size_t(FrameHeight_), 0xFF000000u);
  return Frame;
}

}  // namespace quillora
