#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace quillora {

// Writes frames as a video: H.264 in MP4, through FFmpeg's libraries. The
// encoder is libx264 when libavcodec has it, else any other H.264 encoder
// it has, else MPEG-4 Part 2 (an MP4 every player still shows), which
// FallbackNote then names. Frames are 4:2:0 (BT.601, limited range, as the
// stream is marked), so sides must be even; they are painted in place into
// the encoder's own frame (TFrameScaler's video target), which keeps what it
// shows from one frame to the next.
class TVideoEncoder {
 public:
  TVideoEncoder() = default;
  TVideoEncoder(const TVideoEncoder&) = delete;
  TVideoEncoder& operator=(const TVideoEncoder&) = delete;
  ~TVideoEncoder();

  // Empty on success, else why not.
  std::string Open(const std::string& FileName, int32_t Width, int32_t Height, int32_t FramesPerSecond);
  // The frame to paint the next picture into, holding the last one; null
  // when the file is not open or there is no memory.
  AVFrame* Frame();
  // Encodes the frame as the next one.
  std::string WriteFrame();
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
  AVFrame* Frame_ = nullptr;
  AVPacket* Packet_ = nullptr;
  int64_t NextPts_ = 0;
  bool HeaderWritten_ = false;
  std::string EncoderName_;
  std::string FallbackNote_;
};

}  // namespace quillora
