#include "interchange/frame_scaler.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/true_canvas.h"
#include "core/workers.h"

namespace quillora {

namespace {

struct TFrameFree {
  void operator()(AVFrame* Frame) const { av_frame_free(&Frame); }
};

// A frame that only points at the canvas's pixels. The canvas keeps its
// rows bottom-up: its top row, walked with a negative stride. Our pixels
// 0xMMRRGGBB lie in memory as blue, green, red, marker; the marker says
// nothing.
std::unique_ptr<AVFrame, TFrameFree> SourceFrame(const TTC& Composite) {
  std::unique_ptr<AVFrame, TFrameFree> Frame(av_frame_alloc());
  if (!Frame) return Frame;
  Frame->format = AV_PIX_FMT_BGR0;
  Frame->width = Composite.Width();
  Frame->height = Composite.Height();
  Frame->data[0] = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(Composite.Row(0)));
  Frame->linesize[0] = -4 * Composite.Width();
  return Frame;
}

// The library allocates a target frame that holds no buffer; one that only
// points at memory of ours frees nothing.
void KeepMemory(void*, uint8_t*) {}

bool PointAt(AVFrame& Target, uint8_t* Start, size_t Bytes) {
  Target.buf[0] = av_buffer_create(Start, Bytes, KeepMemory, nullptr, 0);
  return Target.buf[0] != nullptr;
}

}  // namespace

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

TFrameScaler::TFrameScaler(int32_t PictureWidth, int32_t PictureHeight, int32_t FrameWidth, int32_t FrameHeight,
                           TFrameTarget Target)
    : Box_(FitLetterbox(PictureWidth, PictureHeight, FrameWidth, FrameHeight)),
      PictureWidth_(PictureWidth),
      PictureHeight_(PictureHeight),
      FrameWidth_(FrameWidth),
      FrameHeight_(FrameHeight),
      Target_(Target) {
  if (Target == TFrameTarget::Video) {
    Box_.X &= ~1;
    Box_.Y &= ~1;
  }
  const bool Same = Box_.Width == PictureWidth && Box_.Height == PictureHeight;
  const bool Shrinks = int64_t(Box_.Width) * Box_.Height < int64_t(PictureWidth) * PictureHeight;
  const int Filter = Same ? SWS_POINT : Shrinks ? SWS_AREA : SWS_BILINEAR;
  Context_ = sws_alloc_context();
  if (Context_ == nullptr) return;
  const bool Set = av_opt_set_int(Context_, "srcw", PictureWidth, 0) >= 0 &&
                   av_opt_set_int(Context_, "srch", PictureHeight, 0) >= 0 &&
                   av_opt_set_int(Context_, "src_format", AV_PIX_FMT_BGR0, 0) >= 0 &&
                   av_opt_set_int(Context_, "dstw", Box_.Width, 0) >= 0 &&
                   av_opt_set_int(Context_, "dsth", Box_.Height, 0) >= 0 &&
                   av_opt_set_int(Context_, "dst_format",
                                  Target == TFrameTarget::Video ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, 0) >= 0 &&
                   av_opt_set_int(Context_, "sws_flags", Filter | SWS_ACCURATE_RND, 0) >= 0 &&
                   av_opt_set_int(Context_, "threads", WorkerThreads(), 0) >= 0;
  if (!Set || sws_init_context(Context_, nullptr, nullptr) < 0) {
    sws_freeContext(Context_);
    Context_ = nullptr;
  }
}

TFrameScaler::~TFrameScaler() { sws_freeContext(Context_); }

void TFrameScaler::Scale(const TTC& Composite, TDecodedImage& Frame) const {
  if (Context_ == nullptr || Target_ != TFrameTarget::Picture || Composite.Width() != PictureWidth_ ||
      Composite.Height() != PictureHeight_ || !Composite.HasPixels() || Frame.Width != FrameWidth_ ||
      Frame.Height != FrameHeight_)
    return;
  const auto Source = SourceFrame(Composite);
  const std::unique_ptr<AVFrame, TFrameFree> Target(av_frame_alloc());
  if (!Source || !Target) return;
  Target->format = AV_PIX_FMT_BGRA;  // the fourth byte comes out opaque
  Target->width = Box_.Width;
  Target->height = Box_.Height;
  Target->data[0] =
      reinterpret_cast<uint8_t*>(Frame.Pixels.data() + size_t(Box_.Y) * size_t(FrameWidth_) + size_t(Box_.X));
  Target->linesize[0] = 4 * FrameWidth_;
  if (!PointAt(*Target, reinterpret_cast<uint8_t*>(Frame.Pixels.data()), Frame.Pixels.size() * 4)) return;
  sws_scale_frame(Context_, Target.get(), Source.get());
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
  const auto Source = SourceFrame(Composite);
  const std::unique_ptr<AVFrame, TFrameFree> Target(av_frame_alloc());
  if (!Source || !Target) return;
  Target->format = AV_PIX_FMT_YUV420P;
  Target->width = Box_.Width;
  Target->height = Box_.Height;
  Target->data[0] = Frame.data[0] + size_t(Box_.Y) * size_t(Frame.linesize[0]) + size_t(Box_.X);
  for (int Plane = 1; Plane <= 2; ++Plane)
    Target->data[Plane] = Frame.data[Plane] + size_t(Box_.Y / 2) * size_t(Frame.linesize[Plane]) + size_t(Box_.X / 2);
  for (int Plane = 0; Plane <= 2; ++Plane) Target->linesize[Plane] = Frame.linesize[Plane];
  if (!PointAt(*Target, Frame.data[0], size_t(Frame.linesize[0]) * size_t(Frame.height))) return;
  sws_scale_frame(Context_, Target.get(), Source.get());
}

void TFrameScaler::Blacken(AVFrame& Frame) {
  // Limited range: black is luma 16 and neutral colour 128.
  for (int32_t y = 0; y < Frame.height; ++y)
    std::memset(Frame.data[0] + size_t(y) * size_t(Frame.linesize[0]), 16, size_t(Frame.width));
  for (int Plane = 1; Plane <= 2; ++Plane)
    for (int32_t y = 0; y < (Frame.height + 1) / 2; ++y)
      std::memset(Frame.data[Plane] + size_t(y) * size_t(Frame.linesize[Plane]), 128, size_t(Frame.width + 1) / 2);
}

}  // namespace quillora
