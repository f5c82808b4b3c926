// Timelapses: the frames' spread over the replay, the letterbox, the
// options, and the video itself, decoded again with FFmpeg's libraries.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "core/image_codec.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/paper_view.h"
#include "interchange/frame_scaler.h"
#include "interchange/frame_schedule.h"
#include "interchange/timelapse.h"
#include "file_size_limit.h"
#include "temp_folder.h"

namespace quillora {
namespace {

// One small recorded drawing drives these tests: it is written as an event packet, replayed
// through the interpreter to get the exact picture, and handed to MakeTimelapse, whose output is
// read back and compared with that picture. PNG frames must match it pixel for pixel, while a
// video is decoded again and judged by averages and limits. The frame schedule, the letterbox and
// the options are also checked alone, and the later tests use the schedule and letterbox to work
// out which picture or pixel to expect.
constexpr int32_t kW = 96, kH = 64;

// Fills, strokes of three tools on two layers, and a turn of the canvas
// when Turn is set, so its last part is 64 x 96.
void Record(TEventPacket& P, bool Turn = false) {
  P.WriteNewCanvas(kW, kH);
  P.WritePaperColor(0xF0E8D8);
  P.WriteFillRect(0, 0, 0, kW, 20, 0x6080C0);
  // Colour, width and layer vary with the tool so that the strokes stay distinguishable in the
  // composite. The points run from x = 4 to 4 + 30 x 3 = 94, just inside the 96 pixel canvas, and
  // Y wobbles by 0 to 6.
  auto Stroke = [&](uint8_t Tool, uint32_t Colour, float Width, int32_t Layer, float Y) {
    TStroke B;
    B.SetBrushTool(Tool);
    B.SetColour(Colour);
    B.SetWidth(Width);
    B.SetTargetLayer(Layer);
    P.WriteStrokeBegin(B, 4, Y, 0.5f);
    for (int32_t i = 1; i <= 30; ++i) P.WriteStrokePoint(B, float(4 + i * 3), Y + float(i % 7), 0.8f);
    P.WriteStrokeEnd();
  };
  Stroke(0, 0x202040, 4, 0, 30);
  Stroke(1, 0xC08040, 9, 0, 45);
  // The new layer has to come before the stroke and the opacity event that name layer 1.
  P.WriteNewLayer(bmAdd);
  Stroke(0, 0x304000, 6, 1, 15);
  P.WriteLayerOpacity(1, 180);
  // The turn comes before the last stroke, so drawing goes on after the size has changed. On the
  // turned canvas, 64 wide, the points from the 20th on (x = 64 and more) lie past the right edge.
  if (Turn) P.WriteRotateRight();
  Stroke(2, 0, 5, 0, 40);
  P.WriteEnd();
}

// The picture after Steps interpreter calls (all of them for -1), as a
// replay shows it.
TTC Replayed(bool Turn, int64_t Steps = -1) {
  TEventPacket Packet;
  Record(Packet, Turn);
  TPaper Paper;
  TStroke Brush;
  TNullPaperView View;
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  // The step limit is tested before Interpret is called, so a limited replay never runs one event
  // too many. With Steps = 0 nothing is interpreted at all.
  for (int64_t i = 0; (Steps < 0 || i < Steps) && Paper.Interpret(Packet, Brush, View, Opcode, RefreshAll); ++i) {
    if (RefreshAll) Paper.RecompositeAll();
  }
  // A full replay is composited afresh at the end, so the reference for the finished picture does
  // not depend on the partial updates made along the way.
  if (Steps < 0) Paper.RecompositeAll();
  TTC Out;
  // The size is read after the replay because a turn swaps the sides.
  Out.SetSize(Paper.Width(), Paper.Height());
  Paper.Composite().CopyTo(Out, 0, 0, Paper.Width(), Paper.Height(), 0, 0);
  return Out;
}

TDecodedImage Png(const std::string& File) {
  TDecodedImage Image;
  EXPECT_TRUE(DecodeImageFile(File, Image).Ok) << File;
  return Image;
}

std::string FrameFile(const test::TempFolder& Folder, int64_t N) {
  char Name[40];
  // Files are numbered from 1, so schedule index 0 is frame_000001.png. The cast fits %lld
  // whatever type int64_t is, and 40 bytes hold even a 19-digit number: 13 + 19 + 4 characters and
  // the terminator make 37.
  std::snprintf(Name, sizeof Name, "frames/frame_%06lld.png", static_cast<long long>(N));
  return Folder / Name;
}

// Colour bytes equal pixel for pixel.
void ExpectSamePicture(const TDecodedImage& Frame, const TTC& Picture) {
  // The sizes must agree before the loop, which indexes both pictures with the frame's own width
  // and height. An ASSERT leaves only this helper, so the first differing pixel is reported once
  // and the calling test goes on.
  ASSERT_EQ(Frame.Width, Picture.Width());
  ASSERT_EQ(Frame.Height, Picture.Height());
  for (int32_t y = 0; y < Frame.Height; ++y)
    for (int32_t x = 0; x < Frame.Width; ++x)
      ASSERT_EQ(Frame.Pixels[size_t(y * Frame.Width + x)] & 0xFFFFFF, Picture.GetPixel(x, y) & 0xFFFFFF)
          << x << ", " << y;
}

TEST(FrameSchedule, SpreadsFramesEvenlyAndEndsOnTheFinishedPicture) {
  struct TCase {
    int64_t Steps, Frames;
    std::vector<int64_t> Expected;
  };
  // In the first case the ceilings of 2.5, 5, 7.5 and 10 give 3, 5, 8 and 10. Rounding up makes
  // the last frame land on the full step count, so the finished picture is always shown.
  const TCase Cases[] = {
      {10, 4, {3, 5, 8, 10}},         // ceil((i + 1) x 10 / 4)
      {2, 5, {1, 1, 2, 2, 2}},        // fewer steps than frames: frames repeat
      {0, 3, {0, 0, 0}},              // nothing to replay
      {1000000007, 1, {1000000007}},  // one frame: the finished picture
  };
  for (const TCase& C : Cases) {
    const TFrameSchedule S(C.Steps, C.Frames);
    std::vector<int64_t> Got;
    for (int64_t i = 0; i < S.Frames(); ++i) Got.push_back(S.StepsBefore(i));
    EXPECT_EQ(Got, C.Expected) << C.Steps << " steps, " << C.Frames << " frames";
  }
}

TEST(FrameSchedule, CountsTheInterpreterCallsOfAReplay) {
  TEventPacket P;
  Record(P, true);
  TPaper Paper;
  TStroke Brush;
  TNullPaperView View;
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  // Only calls that return true are counted. The turned recording is used so that the rotate event
  // is part of the count as well.
  int64_t Calls = 0;
  while (Paper.Interpret(P, Brush, View, Opcode, RefreshAll)) ++Calls;
  EXPECT_EQ(CountReplaySteps(P.Memory().Memory(), P.Memory().Size()), Calls);
  // A short last event ends the count where it starts.
  EXPECT_EQ(CountReplaySteps(P.Memory().Memory(), 7), 1);
}

TEST(FrameScaler, LetterboxesKeepingTheAspect) {
  struct TCase {
    int32_t PW, PH, FW, FH;
    TLetterbox Box;
  };
  // In the first case the height limits the scale: 720 / 560 makes 800 wide into 1028.57, rounded
  // to 1029, and the 251 spare columns put the left edge at 125. In the third the width limits it:
  // 100 x 640 / 5000 = 12.8 becomes 13 rows, starting at (480 - 13) / 2 = 233. The last would
  // round to a width of 0 and is raised to 1.
  const TCase Cases[] = {
      {800, 560, 1280, 720, {125, 0, 1029, 720}},  // bars left and right
      {1280, 720, 1280, 720, {0, 0, 1280, 720}},   // fits exactly
      {5000, 100, 640, 480, {0, 233, 640, 13}},    // bars above and below
      {1, 5000, 2, 2, {0, 0, 1, 2}},               // never narrower than a pixel
  };
  for (const TCase& C : Cases) {
    const TLetterbox B = FitLetterbox(C.PW, C.PH, C.FW, C.FH);
    EXPECT_EQ((std::vector<int32_t>{B.X, B.Y, B.Width, B.Height}),
              (std::vector<int32_t>{C.Box.X, C.Box.Y, C.Box.Width, C.Box.Height}))
        << C.PW << " x " << C.PH << " into " << C.FW << " x " << C.FH;
  }
}

TEST(TimelapseOptions, RefusesWhatCannotBeMade) {
  struct TCase {
    void (*Change)(TTimelapseOptions&);
    const char* Why;
  };
  // Each case spoils one field of options that otherwise pass. NaN has its own case because every
  // ordered comparison with it is false, so a plain test for 0 or less would let it through. 7682
  // is even, so it can only break the size limit and not the rule about even sides.
  const TCase Cases[] = {
      {[](TTimelapseOptions& O) { O.VideoFile.clear(); }, "neither a video file nor a frames folder"},
      {[](TTimelapseOptions& O) { O.Seconds = 0; }, "the length must be more than 0"},
      {[](TTimelapseOptions& O) { O.Seconds = std::nan(""); }, "the length must be more than 0"},
      {[](TTimelapseOptions& O) { O.HoldSeconds = -1; }, "the hold must be 0 to"},
      {[](TTimelapseOptions& O) { O.FramesPerSecond = 0; }, "the frame rate must be 1 to 120"},
      {[](TTimelapseOptions& O) { O.Width = 7682; }, "the frame size must be 2 to 7680"},
      {[](TTimelapseOptions& O) { O.Height = 721; }, "even sides"},
      {[](TTimelapseOptions& O) { O.Seconds = 0.01; }, "shorter than one frame"},
  };
  for (const TCase& C : Cases) {
    TTimelapseOptions O;
    O.VideoFile = "out.mp4";
    C.Change(O);
    // Only a fragment of the message is matched, so the rest of the wording may change freely.
    EXPECT_NE(CheckTimelapseOptions(O).find(C.Why), std::string::npos) << C.Why;
  }
  TTimelapseOptions Frames;
  Frames.FramesFolder = "frames";
  Frames.Height = 721;  // odd sides are fine for pictures
  EXPECT_EQ(CheckTimelapseOptions(Frames), "");
}

// What the decoder gives back of a video.
struct TDecodedVideo {
  // Empty on success. Check it before using the other fields, which keep their defaults when the
  // file cannot be opened or has no video stream.
  std::string Error;
  AVCodecID Codec = AV_CODEC_ID_NONE;
  int32_t Width = 0, Height = 0;
  int64_t Frames = 0;
  AVRational Rate{0, 1};
  AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
  // Presentation times of the packets flagged as key frames, in the order they are read from the
  // file.
  std::vector<double> KeyFrameSeconds;
  std::vector<uint32_t> Last;  // 0x00RRGGBB, rows top-down, by the matrix the stream is tagged with
};

TDecodedVideo DecodeVideo(const std::string& File) {
  TDecodedVideo V;
  AVFormatContext* Format = nullptr;
  // A failed open leaves no context behind, so this exit has nothing to close, unlike the next
  // one.
  if (avformat_open_input(&Format, File.c_str(), nullptr, nullptr) < 0) {
    V.Error = "cannot open " + File;
    return V;
  }
  // Probing the stream fills in details the header may lack, among them the frame rate read below.
  avformat_find_stream_info(Format, nullptr);
  const int Index = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (Index < 0) {
    avformat_close_input(&Format);
    V.Error = "no video stream";
    return V;
  }
  const AVStream* Stream = Format->streams[Index];
  V.Codec = Stream->codecpar->codec_id;
  V.Rate = Stream->r_frame_rate;
  // The three colour tags are copied from the stream's parameters as they stand; an untagged
  // stream shows up as unspecified and fails the comparison in the test.
  V.Matrix = Stream->codecpar->color_space;
  V.Primaries = Stream->codecpar->color_primaries;
  V.Transfer = Stream->codecpar->color_trc;
  const AVCodec* Decoder = avcodec_find_decoder(V.Codec);
  AVCodecContext* Context = avcodec_alloc_context3(Decoder);
  avcodec_parameters_to_context(Context, Stream->codecpar);
  avcodec_open2(Context, Decoder, nullptr);
  V.Width = Context->width;
  V.Height = Context->height;
  AVPacket* Packet = av_packet_alloc();
  AVFrame* Frame = av_frame_alloc();
  // Rows are packed without padding, 3 bytes a pixel. Each decoded frame overwrites the one
  // before, so after the final drain the buffer holds the last frame.
  std::vector<uint8_t> Rgb(size_t(V.Width) * size_t(V.Height) * 3);
  // Takes every frame the decoder has ready and stops when it wants more input or has reached its
  // end. One packet may yield no frame or several, so frames are counted here and not by packets.
  auto Receive = [&] {
    while (avcodec_receive_frame(Context, Frame) == 0) {
      ++V.Frames;
      SwsContext* Convert =
          sws_getContext(Frame->width, Frame->height, AVPixelFormat(Frame->format), V.Width, V.Height, AV_PIX_FMT_RGB24,
                         SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      // The scaler does not pick the matrix from the stream's tag by itself. Decoding BT.709 video
      // with the BT.601 coefficients would shift its colours and make a correct file look wrong.
      const int* Coefficients = sws_getCoefficients(V.Matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      // The 0 and 1 after the tables are the ranges: limited range YUV in, full range RGB out.
      // Brightness stays at 0, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and
      // saturation.
      sws_setColorspaceDetails(Convert, Coefficients, 0, Coefficients, 1, 0, 1 << 16, 1 << 16);
      uint8_t* Out[1] = {Rgb.data()};
      const int Stride[1] = {3 * V.Width};
      sws_scale(Convert, Frame->data, Frame->linesize, 0, Frame->height, Out, Stride);
      sws_freeContext(Convert);
    }
  };
  while (av_read_frame(Format, Packet) >= 0) {
    if (Packet->stream_index == Index) {
      // Timestamps count in units of the stream's time base, so multiplying by it gives seconds.
      if (Packet->flags & AV_PKT_FLAG_KEY) V.KeyFrameSeconds.push_back(double(Packet->pts) * av_q2d(Stream->time_base));
      while (avcodec_send_packet(Context, Packet) == AVERROR(EAGAIN)) Receive();
      Receive();
    }
    av_packet_unref(Packet);
  }
  // A null packet tells the decoder that the input has ended. It may be holding frames back for
  // reordering; without this flush the count would fall short and Last could be an earlier
  // picture.
  avcodec_send_packet(Context, nullptr);
  Receive();
  for (size_t p = 0; p < Rgb.size(); p += 3)
    V.Last.push_back(uint32_t(Rgb[p]) << 16 | uint32_t(Rgb[p + 1]) << 8 | Rgb[p + 2]);
  av_frame_free(&Frame);
  av_packet_free(&Packet);
  avcodec_free_context(&Context);
  avformat_close_input(&Format);
  return V;
}

TEST(Timelapse, WritesAVideoThatDecodesToTheFinishedPicture) {
  av_log_set_level(AV_LOG_ERROR);  // the encoder's own report of its settings
  test::TempFolder Folder;
  TEventPacket P;
  Record(P);
  TTimelapseOptions O;
  O.Seconds = 2;
  O.FramesPerSecond = 10;
  O.HoldSeconds = 1.5;
  // The frame has the canvas's own size, so there are no bars and no scaling, and pixels can be
  // compared at the same coordinates.
  O.Width = kW;
  O.Height = kH;
  O.VideoFile = Folder / "made.mp4";
  std::vector<int32_t> Progress;
  const TTimelapseResult R = MakeTimelapse(P, O, [&](int32_t Percent) { Progress.push_back(Percent); });
  ASSERT_TRUE(R.Ok) << R.Error;
  // 2 s x 10 frames of replay plus 1.5 s x 10 frames of hold.
  EXPECT_EQ(R.Frames, 35);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));

  const TDecodedVideo V = DecodeVideo(O.VideoFile);
  ASSERT_EQ(V.Error, "");
  // The codec is required to be H.264 only when the result carries no note; the checks after this
  // one apply either way.
  if (R.Note.empty()) {
    EXPECT_EQ(V.Codec, AV_CODEC_ID_H264) << R.Encoder;
  }
  EXPECT_EQ(V.Width, kW);
  EXPECT_EQ(V.Height, kH);
  EXPECT_EQ(V.Frames, 35);
  // Compared as a product because the rate is a fraction that need not be reduced: 10/1 and 20/2
  // both pass.
  EXPECT_EQ(V.Rate.num, 10 * V.Rate.den);

  // 4:2:0 and a lossy code: a channel may be well off at a sharp colour
  // edge, on average it is a few levels off at most.
  const TTC Exact = Replayed(false);
  double Total = 0;
  int32_t Worst = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      for (int32_t Shift : {0, 8, 16}) {
        const int32_t A = int32_t(V.Last[size_t(y * kW + x)] >> Shift & 0xFF);
        const int32_t B = int32_t(Exact.GetPixel(x, y) >> Shift & 0xFF);
        Total += std::abs(A - B);
        Worst = std::max(Worst, std::abs(A - B));
      }
  // The mean is taken over 96 x 64 x 3 = 18432 channel values. It catches a slight shift of the
  // whole picture, while the limit on Worst catches a local error that the mean would hide.
  EXPECT_LT(Total / (kW * kH * 3), 3.0);
  EXPECT_LT(Worst, 64);
  EXPECT_EQ(Folder.EntryCount(), 1u);  // no temporary left behind
}

// The names of an MP4 file's top-level boxes, in order.
std::vector<std::string> TopLevelBoxes(const std::string& File) {
  std::vector<std::string> Names;
  std::ifstream In(File, std::ios::binary);
  for (;;) {
    // A box starts with a 4-byte big-endian size and a 4-byte name. The other 8 bytes are for the
    // long form, where a size of 1 means that the real size follows as 64 bits.
    uint8_t Head[16];
    if (!In.read(reinterpret_cast<char*>(Head), 8)) break;
    uint64_t Size = uint64_t(Head[0]) << 24 | uint64_t(Head[1]) << 16 | uint64_t(Head[2]) << 8 | Head[3];
    uint64_t HeadSize = 8;
    if (Size == 1) {
      if (!In.read(reinterpret_cast<char*>(Head + 8), 8)) break;
      Size = 0;
      for (int i = 8; i < 16; ++i) Size = Size << 8 | Head[i];
      HeadSize = 16;
    }
    Names.emplace_back(reinterpret_cast<const char*>(Head + 4), 4);
    if (Size == 0) break;  // to the end of the file
    // The size includes the header, so a smaller one is invalid. The subtraction below is unsigned
    // and would wrap, sending the seek to a meaningless place.
    if (Size < HeadSize) return {"damaged"};
    In.seekg(std::streamoff(Size - HeadSize), std::ios::cur);
  }
  return Names;
}

// A player starts a video while it loads and seeks it finely, and its
// colours come out as they were, whether the size is HD or not.
TEST(Timelapse, PutsTheIndexFirstKeysEveryTwoSecondsAndTagsItsColours) {
  av_log_set_level(AV_LOG_ERROR);
  struct TCase {
    int32_t Width, Height;
    AVColorSpace Matrix;
    AVColorPrimaries Primaries;
    AVColorTransferCharacteristic Transfer;
  };
  for (const TCase& C : {TCase{1280, 720, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709},
                         TCase{640, 360, AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M}}) {
    SCOPED_TRACE(C.Width);
    test::TempFolder Folder;
    TEventPacket P;
    Record(P);
    TTimelapseOptions O;
    // 50 frames of replay and 20 of hold make 70, long enough to need several key frames, some of
    // them in or near the still part.
    O.Seconds = 5;
    O.FramesPerSecond = 10;
    O.HoldSeconds = 2;
    O.Width = C.Width;
    O.Height = C.Height;
    O.VideoFile = Folder / "seek.mp4";
    const TTimelapseResult R = MakeTimelapse(P, O);
    ASSERT_TRUE(R.Ok) << R.Error;

    const std::vector<std::string> Boxes = TopLevelBoxes(O.VideoFile);
    // In an MP4 file moov holds the index and mdat the coded frames. A player can start before the
    // whole file has arrived only if moov comes first.
    const auto Index = std::find(Boxes.begin(), Boxes.end(), "moov");
    const auto Frames = std::find(Boxes.begin(), Boxes.end(), "mdat");
    ASSERT_FALSE(Boxes.empty());
    EXPECT_EQ(Boxes.front(), "ftyp");
    ASSERT_NE(Index, Boxes.end());
    EXPECT_LT(Index, Frames) << "the index follows the frames";

    const TDecodedVideo V = DecodeVideo(O.VideoFile);
    ASSERT_EQ(V.Error, "");
    EXPECT_EQ(V.Frames, 70);
    ASSERT_FALSE(V.KeyFrameSeconds.empty());
    EXPECT_EQ(V.KeyFrameSeconds.front(), 0.0);
    double Previous = 0;
    for (const double At : V.KeyFrameSeconds) {
      // The small allowance covers rounding when timestamps are turned into seconds.
      EXPECT_LE(At - Previous, 2.0 + 1e-9) << At;
      Previous = At;
    }
    // The last of the 70 frames is shown at 69 / 10 = 6.9 s, so the gap rule also holds from the
    // final key frame to the end.
    EXPECT_LE(6.9 - Previous, 2.0) << "the last key frame is too early";

    EXPECT_EQ(V.Matrix, C.Matrix);
    EXPECT_EQ(V.Primaries, C.Primaries);
    EXPECT_EQ(V.Transfer, C.Transfer);
    // The filled band at the top, read by its tag's matrix, has its colour.
    const TLetterbox Box = FitLetterbox(kW, kH, C.Width, C.Height);
    // Canvas row 8 is mapped into the letterbox. At 1280 x 720 the box is 1080 wide from x = 100,
    // giving pixel (640, 90); at 640 x 360 it gives (320, 45). Row 8 lies inside the 20 filled
    // rows and above the stroke near row 15, away from edges that scaling and coding would blur.
    const int32_t X = Box.X + Box.Width / 2, Y = Box.Y + Box.Height * 8 / kH;
    const uint32_t Seen = V.Last[size_t(Y) * size_t(C.Width) + size_t(X)];
    const uint32_t Painted = Replayed(false).GetPixel(kW / 2, 8);
    for (const int32_t Shift : {0, 8, 16})
      EXPECT_NEAR(int32_t(Seen >> Shift & 0xFF), int32_t(Painted >> Shift & 0xFF), 3) << Shift;
  }
}

// The frames as PNGs: each exactly the picture at its point of the replay.
TEST(Timelapse, WritesEveryFrameAsThePictureAtItsPointOfTheReplay) {
  test::TempFolder Folder;
  TEventPacket P;
  Record(P);
  TTimelapseOptions O;
  O.Seconds = 1;
  O.FramesPerSecond = 8;
  O.HoldSeconds = 0.25;
  O.Width = kW;
  O.Height = kH;
  O.FramesFolder = Folder / "frames";
  const TTimelapseResult R = MakeTimelapse(P, O);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Frames, 10);
  // Counting the folder's entries also catches stray files, which R.Frames would not show.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(O.FramesFolder), {}), 10);
  // The schedule spans the 8 replay frames only; the 0.25 s hold adds 2 more that repeat the
  // finished picture.
  const TFrameSchedule Schedule(R.Steps, 8);
  for (const int64_t Frame : {0, 3, 6}) {
    SCOPED_TRACE(Frame);
    ExpectSamePicture(Png(FrameFile(Folder, Frame + 1)), Replayed(false, Schedule.StepsBefore(Frame)));
  }
  const TTC Finished = Replayed(false);
  // File 8 is the last scheduled frame and already complete; 9 and 10 are the hold.
  for (const int64_t Frame : {8, 9, 10}) {
    SCOPED_TRACE(Frame);
    ExpectSamePicture(Png(FrameFile(Folder, Frame)), Finished);
  }
}

// A canvas that turns mid-way: the frames follow it into a letterbox.
TEST(Timelapse, FollowsACanvasThatChangesItsSize) {
  test::TempFolder Folder;
  TEventPacket P;
  Record(P, true);
  TTimelapseOptions O;
  O.Seconds = 1;
  O.FramesPerSecond = 4;
  O.HoldSeconds = 0;
  O.Width = kW;
  O.Height = kH;
  O.FramesFolder = Folder / "frames";
  ASSERT_TRUE(MakeTimelapse(P, O).Ok);
  const TDecodedImage First = Png(FrameFile(Folder, 1)), Last = Png(FrameFile(Folder, 4));
  // A 64 x 96 canvas in a 96 x 64 frame becomes 43 wide (42.67 rounded) from x = 26. Columns 1 and
  // 94 are therefore bars in the last frame, while in the first the unturned canvas fills the
  // frame and column 1 shows paper.
  const TLetterbox Box = FitLetterbox(kH, kW, kW, kH);
  ASSERT_GT(Box.X, 2);
  EXPECT_NE(First.Pixels[size_t(kH / 2 * kW + 1)] & 0xFFFFFF, 0u);
  EXPECT_EQ(Last.Pixels[size_t(kH / 2 * kW + 1)] & 0xFFFFFF, 0u);  // a bar now
  EXPECT_EQ(Last.Pixels[size_t(kH / 2 * kW + kW - 2)] & 0xFFFFFF, 0u);
  EXPECT_NE(Last.Pixels[size_t(kH / 2 * kW + kW / 2)] & 0xFFFFFF, 0u);
}

// The encoder fails on its own thread, part way: the failure comes back and
// nothing is left behind.
TEST(Timelapse, AFullDiskFailsTheVideoAndLeavesNoFile) {
  test::TempFolder Folder;
  TEventPacket P;
  Record(P);
  TTimelapseOptions O;
  O.Seconds = 4;
  O.VideoFile = Folder / "full.mp4";
  TTimelapseResult R;
  {
    // The limit lives only inside this block, while R is declared outside it so that the result
    // can be examined afterwards.
    const TFileSizeLimit Limit(4096);
    R = MakeTimelapse(P, O);
  }
  EXPECT_FALSE(R.Ok);
  // The message has to name the file that could not be written.
  EXPECT_NE(R.Error.find(O.VideoFile), std::string::npos) << R.Error;
  EXPECT_EQ(Folder.EntryCount(), 0u);
}

TEST(Timelapse, RefusesARecordingWhoseCanvasDoesNotFit) {
  test::TempFolder Folder;
  TEventPacket P;
  // The options are valid here; it is the recording's own canvas, 9000 wide, that has to be
  // refused, and before any file is created.
  P.WriteNewCanvas(9000, 10);
  P.WriteEnd();
  TTimelapseOptions O;
  O.VideoFile = Folder / "never.mp4";
  const TTimelapseResult R = MakeTimelapse(P, O);
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Error.find("outside 1 to 5000"), std::string::npos) << R.Error;
  EXPECT_EQ(Folder.EntryCount(), 0u);
}

}  // namespace
}  // namespace quillora
