#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillora {

class TEventPacket;

// What a timelapse is made of and where it goes. At least one of
// VideoFile and FramesFolder is given.
struct TTimelapseOptions {
  double Seconds = 20;  // the replay's part of the video
  int32_t FramesPerSecond = 30;
  int32_t Width = 1280;  // the frame size; even sides for a video
  int32_t Height = 720;
  double HoldSeconds = 2;    // the finished picture, held at the end
  std::string VideoFile;     // .mp4; empty for none
  std::string FramesFolder;  // frame_000001.png, ...; empty for none
};

inline constexpr int32_t kMaxTimelapseFramesPerSecond = 120;
inline constexpr int32_t kMaxTimelapseSide = 7680;
inline constexpr double kMaxTimelapseSeconds = 3600;

// Empty when the options are usable, else what is wrong with them.
std::string CheckTimelapseOptions(const TTimelapseOptions& Options);

// Where the time went, in seconds.
struct TTimelapseTimes {
  double Replay = 0;  // interpreting events and recompositing
  double Scale = 0;   // letterboxing composites into frames (4:2:0 for the video, in the same pass)
  double Encode = 0;  // the video encoder (on a thread of its own, beside the rest) and the PNG frames
};

struct TTimelapseResult {
  bool Ok = false;
  std::string Error;
  std::string Note;  // something worth telling, such as a fallback encoder
  int64_t Frames = 0;
  int64_t Steps = 0;  // interpreter calls the replay took
  std::string Encoder;
  TTimelapseTimes Times;
};

// Receives the share of frames done, in whole percent, each time it changes.
using TTimelapseProgress = std::function<void(int32_t Percent)>;

// Replays Recording (a recording the check accepted, evNewCanvas first)
// from an empty document at scale 1 and writes round(Seconds x FPS) frames
// spread evenly over the replay's interpreter calls, the last showing the
// finished picture, then round(HoldSeconds x FPS) more of it. Each frame is
// the composite letterboxed into Width x Height. The video is written
// through a temporary that replaces VideoFile only when complete; frames
// go into FramesFolder, made when missing. Recording is read from its
// start; its read position moves.
TTimelapseResult MakeTimelapse(TEventPacket& Recording, const TTimelapseOptions& Options,
                               const TTimelapseProgress& Progress = {});

}  // namespace quillora
