#include "interchange/timelapse.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "brush/stroke.h"
#include "core/image_codec.h"
#include "core/safe_file.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/paper_view.h"
#include "interchange/encoding_line.h"
#include "interchange/frame_scaler.h"
#include "interchange/frame_schedule.h"
#include "interchange/video_encoder.h"

namespace quillora {

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

// Adds the time a piece of work takes to one of the figures.
class TStopwatch {
 public:
  explicit TStopwatch(double& Total) : Total_(Total), Start_(TClock::now()) {}
  ~TStopwatch() { Total_ += SecondsSince(Start_); }
  TStopwatch(const TStopwatch&) = delete;
  TStopwatch& operator=(const TStopwatch&) = delete;

 private:
  double& Total_;
  TClock::time_point Start_;
};

int64_t FrameCount(double Seconds, int32_t FramesPerSecond) { return std::llround(Seconds * FramesPerSecond); }

// A recording replayed on a document without a window.
class TReplay {
 public:
  explicit TReplay(TEventPacket& Packet) : Packet_(Packet) {
    // Nothing shows a preview; at its start-up size every stroke segment
    // would be averaged into it.
    Paper_.Preview().ReleaseSurface();
  }

  // Builds the document from the first event; empty on success.
  std::string Start() {
    const TMyMemory& Memory = Packet_.Memory();
    if (!RecordingCanvasFits(Memory.Memory(), Memory.Size(), 1.0f))
      return "a canvas event of the recording names a side outside 1 to 5000 pixels";
    Packet_.SetScale(1.0f);
    Packet_.Memory().Rewind();
    if (!Step() || !Paper_.HasDocument()) return "the first event of the recording builds no document";
    Paper_.RecompositeAll();
    return {};
  }

  // Interpreter calls until Steps have been made or the recording ended.
  void RunTo(int64_t Steps) {
    while (Running_ && Done_ < Steps) Step();
  }
  // The finished picture is composed afresh, exactly as saving would.
  void RunToEnd() {
    if (!Running_) return;
    while (Running_) Step();
    Paper_.RecompositeAll();
  }
  int64_t Done() const { return Done_; }

  // The picture as it stands, mid-stroke included.
  const TTC& Composite() const { return Paper_.Composite(); }

 private:
  // A structural change is composed at once, as a window does: composed
  // later, mid-stroke, the whole picture would come from the layers and
  // leave out the stroke's part so far.
  bool Step() {
    const int32_t Before = Packet_.Memory().ReadPosition();
    uint16_t Opcode = 0;
    bool RefreshAll = false;
    Running_ = Paper_.Interpret(Packet_, Brush_, View_, Opcode, RefreshAll);
    // Every call on a checked recording reads bytes; one that reads none
    // would repeat for ever.
    if (Packet_.Memory().ReadPosition() == Before) Running_ = false;
    if (Running_) ++Done_;
    if (RefreshAll && Paper_.HasDocument()) Paper_.RecompositeAll();
    return Running_;
  }

  TEventPacket& Packet_;
  TPaper Paper_;
  TStroke Brush_;
  TNullPaperView View_;
  bool Running_ = true;
  int64_t Done_ = 0;
};

std::string FrameFileName(const std::string& Folder, int64_t Number) {
  char Name[32];
  std::snprintf(Name, sizeof Name, "frame_%06lld.png", static_cast<long long>(Number));
  return (std::filesystem::path(Folder) / Name).string();
}

}  // namespace

std::string CheckTimelapseOptions(const TTimelapseOptions& O) {
  if (O.VideoFile.empty() && O.FramesFolder.empty())
    return "there is neither a video file nor a frames folder to write";
  if (!(O.Seconds > 0) || O.Seconds > kMaxTimelapseSeconds)
    return "the length must be more than 0 and at most " + std::to_string(int(kMaxTimelapseSeconds)) + " seconds";
  if (!(O.HoldSeconds >= 0) || O.HoldSeconds > kMaxTimelapseSeconds)
    return "the hold must be 0 to " + std::to_string(int(kMaxTimelapseSeconds)) + " seconds";
  if (O.FramesPerSecond < 1 || O.FramesPerSecond > kMaxTimelapseFramesPerSecond)
    return "the frame rate must be 1 to " + std::to_string(kMaxTimelapseFramesPerSecond) + " frames a second";
  if (O.Width < 2 || O.Height < 2 || O.Width > kMaxTimelapseSide || O.Height > kMaxTimelapseSide)
    return "the frame size must be 2 to " + std::to_string(kMaxTimelapseSide) + " pixels per side";
  if (!O.VideoFile.empty() && (O.Width % 2 != 0 || O.Height % 2 != 0))
    return "a video needs a frame size with even sides";
  if (FrameCount(O.Seconds, O.FramesPerSecond) < 1) return "the length is shorter than one frame";
  return {};
}

TTimelapseResult MakeTimelapse(TEventPacket& Recording, const TTimelapseOptions& Options,
                               const TTimelapseProgress& Progress) {
  TTimelapseResult Result;
  auto Fail = [&Result](std::string Why) {
    Result.Ok = false;
    Result.Error = std::move(Why);
    return Result;
  };
  if (std::string Why = CheckTimelapseOptions(Options); !Why.empty()) return Fail(Why);

  const TMyMemory& Memory = Recording.Memory();
  Result.Steps = CountReplaySteps(Memory.Memory(), Memory.Size());
  TReplay Replay(Recording);
  {
    TStopwatch Watch(Result.Times.Replay);
    if (std::string Why = Replay.Start(); !Why.empty()) return Fail(Why);
  }

  if (!Options.FramesFolder.empty()) {
    std::error_code Error;
    std::filesystem::create_directories(Options.FramesFolder, Error);
    if (!std::filesystem::is_directory(Options.FramesFolder, Error))
      return Fail(Options.FramesFolder + ": cannot make the frames folder");
  }
  // The encoder goes before the file it writes into, which outlives it.
  TSafeFile VideoFile;
  std::optional<TVideoEncoder> Encoder;
  if (!Options.VideoFile.empty()) {
    if (!VideoFile.Open(Options.VideoFile)) return Fail(Options.VideoFile + ": " + VideoFile.Error());
    Encoder.emplace();
    if (std::string Why =
            Encoder->Open(VideoFile.TemporaryName(), Options.Width, Options.Height, Options.FramesPerSecond);
        !Why.empty())
      return Fail(Options.VideoFile + ": " + Why);
    Result.Encoder = Encoder->EncoderName();
    Result.Note = Encoder->FallbackNote();
  }
  // The video's picture, painted in place, and the line that encodes its
  // copies while the next frames are made; it stops before the encoder.
  TVideoFrame Planes;
  std::optional<TEncodingLine> Line;
  if (Encoder) {
    Planes = NewVideoFrame(Options.Width, Options.Height);
    if (!Planes) return Fail(Options.VideoFile + ": there is not enough memory for a video frame");
    Line.emplace(*Encoder);
  }

  // A recording may resize or turn its canvas: the scalers follow the
  // picture's size, and the bars are blackened afresh when it changes. The
  // video's frames are scaled straight into 4:2:0 planes.
  std::optional<TFrameScaler> Video, Pictures;
  TDecodedImage Frame;
  std::vector<uint8_t> Png;  // the PNG of Frame, once made
  auto Fits = [](const std::optional<TFrameScaler>& Scaler, const TTC& Composite) {
    return Scaler && Scaler->PictureWidth() == Composite.Width() && Scaler->PictureHeight() == Composite.Height();
  };

  const TFrameSchedule Schedule(Result.Steps, FrameCount(Options.Seconds, Options.FramesPerSecond));
  const int64_t Total = Schedule.Frames() + FrameCount(Options.HoldSeconds, Options.FramesPerSecond);
  int64_t Scaled = -1;  // the replay's step count the frames show; -1 before the first
  int32_t Shown = -1;
  for (int64_t i = 0; i < Total; ++i) {
    const bool Held = i >= Schedule.Frames() - 1;
    {
      TStopwatch Watch(Result.Times.Replay);
      if (Held)
        Replay.RunToEnd();
      else
        Replay.RunTo(Schedule.StepsBefore(i));
    }
    if (Replay.Done() != Scaled) {
      TStopwatch Watch(Result.Times.Scale);
      const TTC& Composite = Replay.Composite();
      if (Planes) {
        if (!Fits(Video, Composite)) {
          Video.emplace(Composite.Width(), Composite.Height(), Options.Width, Options.Height, TFrameTarget::Video);
          if (!Video->Ready()) return Fail("cannot set up the frame scaler");
          TFrameScaler::Blacken(*Planes);
        }
        Video->Scale(Composite, *Planes);
      }
      if (!Options.FramesFolder.empty()) {
        if (!Fits(Pictures, Composite)) {
          Pictures.emplace(Composite.Width(), Composite.Height(), Options.Width, Options.Height);
          if (!Pictures->Ready()) return Fail("cannot set up the frame scaler");
          Frame = Pictures->BlankFrame();
        }
        Pictures->Scale(Composite, Frame);
        Png.clear();
      }
      Scaled = Replay.Done();
    }
    if (Line) {
      if (std::string Why = Line->Submit(*Planes); !Why.empty()) return Fail(Options.VideoFile + ": " + Why);
    }
    if (!Options.FramesFolder.empty()) {
      TStopwatch Watch(Result.Times.Encode);
      if (Png.empty()) {
        const TCodecResult Encoded = EncodePng(Frame, Png);
        if (!Encoded.Ok) return Fail("frame " + std::to_string(i + 1) + ": " + Encoded.Error);
      }
      std::string Why;
      if (!WriteFileSafely(FrameFileName(Options.FramesFolder, i + 1), Png.data(), Png.size(), &Why)) return Fail(Why);
    }
    ++Result.Frames;
    const int32_t Percent = int32_t(Result.Frames * 100 / Total);
    if (Progress && Percent != Shown) Progress(Percent);
    Shown = Percent;
  }
  if (Encoder) {
    const std::string Encoded = Line->Close();
    Result.Times.Encode += Line->BusySeconds();
    if (!Encoded.empty()) return Fail(Options.VideoFile + ": " + Encoded);
    TStopwatch Watch(Result.Times.Encode);
    if (std::string Why = Encoder->Finish(); !Why.empty()) return Fail(Options.VideoFile + ": " + Why);
    Encoder.reset();
    if (!VideoFile.Commit()) return Fail(Options.VideoFile + ": " + VideoFile.Error());
  }
  Result.Ok = true;
  return Result;
}

}  // namespace quillora
