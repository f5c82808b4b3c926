#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace quillora {

struct TVideoFrameFree {
  void operator()(AVFrame* Frame) const;
};
using TVideoFrame = std::unique_ptr<AVFrame, TVideoFrameFree>;
// HD sizes (720 lines, or 1280 columns, and more) take BT.709 colours,
// smaller ones BT.601, as players assume for an untagged video of the size.
bool VideoUsesBt709(int32_t Width, int32_t Height);
inline constexpr int32_t kVideoKeyFrameSeconds = 2;

// A 4:2:0 frame of W x H pixels with its planes; null without memory.
TVideoFrame NewVideoFrame(int32_t Width, int32_t Height);

// Writes frames as a video: H.264 in MP4, through FFmpeg's libraries. The
// encoder is libx264 when libavcodec has it, else any other H.264 encoder
// it has, else MPEG-4 Part 2 (an MP4 every player still shows), which
// FallbackNote then names. Frames are 4:2:0 in limited range, in the
// colours of VideoUsesBt709 (as the stream is marked; TFrameScaler's video
// target paints them), so sides must be even. The index comes first in the
// file, so a player starts while it loads, and a key frame every two
// seconds keeps seeking fine.
class TVideoEncoder {
 public:
  TVideoEncoder() = default;
  TVideoEncoder(const TVideoEncoder&) = delete;
  TVideoEncoder& operator=(const TVideoEncoder&) = delete;
  ~TVideoEncoder();

  // Empty on success, else why not.
  std::string Open(const std::string& FileName, int32_t Width, int32_t Height, int32_t FramesPerSecond);
  // Encodes Frame (of the opened size, from NewVideoFrame) as the next one;
  // the encoder keeps a copy, so Frame may be painted again at once.
  std::string Write(AVFrame& Frame);
  // Flushes the encoder and finishes the file.
  std::string Finish();

  const std::string& EncoderName() const { return EncoderName_; }
  // Empty with an H.264 encoder.
  const std::string& FallbackNote() const { return FallbackNote_; }

 private:
  std::string Drain();
  void Close();

  AVFormatContext* Format_ = nullptr;
  AVCodecContext* Codec_ = nullptr;
  AVStream* Stream_ = nullptr;
  AVPacket* Packet_ = nullptr;
  int64_t NextPts_ = 0;
  bool HeaderWritten_ = false;
  std::string EncoderName_;
  std::string FallbackNote_;
};

}  // namespace quillora
