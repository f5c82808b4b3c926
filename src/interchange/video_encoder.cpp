/*
 * Turns painted YUV 4:2:0 frames into an MP4 file through FFmpeg. Open picks an encoder, sets it
 * up, creates the file and writes the header; Write then numbers one frame, sends it to the
 * encoder and lets Drain move finished packets into the file; Finish flushes the encoder, writes
 * the trailer and closes the file. HeaderWritten_ marks the time between Open and Finish, and
 * Write and Finish refuse to work outside it. Methods that can fail return an empty string for
 * success, else the reason.
 */
#include "interchange/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace quillora {

namespace {

std::string AvError(int Code) {
  char Text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(Code, Text, sizeof Text);
  return Text;
}

// Null only when MPEG-4 is missing too; the note is set before that last lookup, so it says
// nothing about success.
const AVCodec* FindEncoder(std::string& FallbackNote) {
  if (const AVCodec* X264 = avcodec_find_encoder_by_name("libx264")) return X264;
  if (const AVCodec* H264 = avcodec_find_encoder(AV_CODEC_ID_H264)) return H264;
  FallbackNote = "this libavcodec has no H.264 encoder; the video is MPEG-4 Part 2 instead";
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

}  // namespace

bool VideoUsesBt709(int32_t Width, int32_t Height) { return Height >= 720 || Width >= 1280; }

void TVideoFrameFree::operator()(AVFrame* Frame) const { av_frame_free(&Frame); }

TVideoFrame NewVideoFrame(int32_t Width, int32_t Height) {
  TVideoFrame Frame(av_frame_alloc());
  if (!Frame) return Frame;
  // Format and size come first because av_frame_get_buffer works out the planes from them. The 0
  // leaves the alignment to FFmpeg, so a row may take more bytes than its pixels: painters go by
  // linesize, not by width.
  Frame->format = AV_PIX_FMT_YUV420P;
  Frame->width = Width;
  Frame->height = Height;
  if (av_frame_get_buffer(Frame.get(), 0) < 0) Frame.reset();
  return Frame;
}

TVideoEncoder::~TVideoEncoder() { Close(); }

// Works on a half-opened encoder too, since the FFmpeg calls here accept null and reset the
// pointers they are given. The file is closed first because avformat_free_context does not do it;
// pb is already null after a successful Finish. Stream_ belongs to Format_ and is freed with it.
void TVideoEncoder::Close() {
  av_packet_free(&Packet_);
  avcodec_free_context(&Codec_);
  if (Format_ != nullptr) {
    if (Format_->pb != nullptr) avio_closep(&Format_->pb);
    avformat_free_context(Format_);
    Format_ = nullptr;
  }
  Stream_ = nullptr;
}

std::string TVideoEncoder::Open(const std::string& FileName, int32_t Width, int32_t Height, int32_t FramesPerSecond) {
  // 4:2:0 keeps one colour sample for 2 x 2 pixels: 1280 x 720 has colour planes of 640 x 360,
  // while 1281 columns would leave half a sample. The test against 2 also stops zero and negative
  // even sizes.
  if (Width < 2 || Height < 2 || Width % 2 != 0 || Height % 2 != 0)
    return "the video size " + std::to_string(Width) + " x " + std::to_string(Height) + " needs even sides";
  const AVCodec* Codec = FindEncoder(FallbackNote_);
  if (Codec == nullptr) return "this libavcodec has neither an H.264 nor an MPEG-4 encoder";
  EncoderName_ = Codec->name;

  int Code = avformat_alloc_output_context2(&Format_, nullptr, "mp4", FileName.c_str());
  if (Code < 0 || Format_ == nullptr) return "cannot make an MP4 file (" + AvError(Code) + ")";
  Stream_ = avformat_new_stream(Format_, nullptr);
  Codec_ = avcodec_alloc_context3(Codec);
  Packet_ = av_packet_alloc();
  if (Stream_ == nullptr || Codec_ == nullptr || Packet_ == nullptr)
    return "there is not enough memory for the video encoder";

  Codec_->width = Width;
  Codec_->height = Height;
  // One tick is one frame, so a pts is a plain frame number: at 30 frames per second, pts 45 is
  // shown at 1.5 s.
  Codec_->time_base = AVRational{1, FramesPerSecond};
  Codec_->framerate = AVRational{FramesPerSecond, 1};
  Codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  Codec_->color_range = AVCOL_RANGE_MPEG;
  if (VideoUsesBt709(Width, Height)) {
    Codec_->colorspace = AVCOL_SPC_BT709;
    Codec_->color_primaries = AVCOL_PRI_BT709;
    Codec_->color_trc = AVCOL_TRC_BT709;
  } else {
    Codec_->colorspace = AVCOL_SPC_SMPTE170M;
    Codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    Codec_->color_trc = AVCOL_TRC_SMPTE170M;
  }
  Codec_->gop_size = kVideoKeyFrameSeconds * FramesPerSecond;
  // Has to be set before avcodec_open2: MP4 keeps the codec headers once in the file, not in front
  // of key frames.
  if (Format_->oformat->flags & AVFMT_GLOBALHEADER) Codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* Options = nullptr;
  if (EncoderName_ == "libx264") {
    // Fast presets cost little here: a painting changes slowly between frames.
    av_dict_set(&Options, "preset", "veryfast", 0);
    av_dict_set(&Options, "crf", "18", 0);
  } else {
    // A quarter of a bit per pixel: 1280 x 720 at 30 gives 6,912,000 bits a second. The product is
    // taken in 64 bits, as 7680 x 7680 at 120 would overflow 32.
    Codec_->bit_rate = int64_t(Width) * Height * FramesPerSecond / 4;
  }
  Code = avcodec_open2(Codec_, Codec, &Options);
  av_dict_free(&Options);
  if (Code < 0) return "cannot start the " + EncoderName_ + " encoder (" + AvError(Code) + ")";
  Code = avcodec_parameters_from_context(Stream_->codecpar, Codec_);
  if (Code < 0) return "cannot describe the video stream (" + AvError(Code) + ")";
  // Only a wish: avformat_write_header may choose another time base, which is why Drain rescales.
  Stream_->time_base = Codec_->time_base;

  Code = avio_open(&Format_->pb, FileName.c_str(), AVIO_FLAG_WRITE);
  if (Code < 0) return "cannot create " + FileName + " (" + AvError(Code) + ")";
  // The index is moved before the frames when the file is finished.
  AVDictionary* Muxing = nullptr;
  av_dict_set(&Muxing, "movflags", "+faststart", 0);
  Code = avformat_write_header(Format_, &Muxing);
  av_dict_free(&Muxing);
  if (Code < 0) return "cannot write the MP4 header (" + AvError(Code) + ")";
  HeaderWritten_ = true;
  return {};
}

std::string TVideoEncoder::Drain() {
  for (;;) {
    const int Code = avcodec_receive_packet(Codec_, Packet_);
    // Neither is a failure: the encoder wants another frame, or has given its last packet after a
    // flush. One frame sent may yield no packet or several.
    if (Code == AVERROR(EAGAIN) || Code == AVERROR_EOF) return {};
    if (Code < 0) return "the encoder failed (" + AvError(Code) + ")";
    // One frame each: without a duration the last frame would last no time,
    // and the file's edit list would leave it out.
    if (Packet_->duration == 0) Packet_->duration = 1;
    // Ticks of frames become ticks of the stream: with a stream base of 1/15360 at 30 frames per
    // second, pts 45 becomes 23040 and duration 1 becomes 512.
    av_packet_rescale_ts(Packet_, Codec_->time_base, Stream_->time_base);
    Packet_->stream_index = Stream_->index;
    const int Written = av_interleaved_write_frame(Format_, Packet_);
    if (Written < 0) return "cannot write to the video file (" + AvError(Written) + ")";
  }
}

std::string TVideoEncoder::Write(AVFrame& Frame) {
  if (!HeaderWritten_) return "the video file is not open";
  if (Frame.width != Codec_->width || Frame.height != Codec_->height || Frame.format != Codec_->pix_fmt)
    return "a frame has the wrong size";
  Frame.pts = NextPts_++;
  // The Drain after each frame empties the encoder's output, so the next send is not turned away
  // for a full queue.
  const int Code = avcodec_send_frame(Codec_, &Frame);
  if (Code < 0) return "the encoder refused a frame (" + AvError(Code) + ")";
  return Drain();
}

std::string TVideoEncoder::Finish() {
  if (!HeaderWritten_) return "the video file is not open";
  // A null frame starts the flush; the encoder then hands Drain the frames it held back.
  int Code = avcodec_send_frame(Codec_, nullptr);
  if (Code < 0) return "the encoder could not be flushed (" + AvError(Code) + ")";
  if (std::string Why = Drain(); !Why.empty()) return Why;
  // Cleared before the trailer, so a later Write or Finish is refused even when the trailer fails.
  HeaderWritten_ = false;
  Code = av_write_trailer(Format_);
  if (Code < 0) return "cannot finish the video file (" + AvError(Code) + ")";
  Code = avio_closep(&Format_->pb);
  if (Code < 0) return "cannot close the video file (" + AvError(Code) + ")";
  return {};
}

}  // namespace quillora
