/*
 * Makes a video, a folder of frames or both from a recording, as the timelapse command. ParseArgs
 * sorts the arguments into file names and options and checks them; RunTimelapse then loads the
 * recording, refuses one that cannot rebuild its picture, and renders it with a progress bar on
 * the error stream. A wrong command line ends with the usage text and kExitUsage, a later failure
 * with kExitRejected.
 */
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/cli_command.h"
#include "cli/progress_bar.h"
#include "events/event_packet.h"
#include "interchange/timelapse.h"

namespace quillora {

namespace {

constexpr const char* kTimelapseUsage =
    "usage: quillora-cli timelapse IN.wpe|IN.wpb [OUT.mp4] [--seconds S] [--fps F] [--size WxH] [--hold SECONDS]\n"
    "                              [--frames DIR]";

// A whole argument as a number, nothing left over.
std::optional<double> ParseNumber(const std::string& Text) {
  // Without this test an empty text would pass as 0, since strtod stops at its start, which is
  // also its end.
  if (Text.empty()) return std::nullopt;
  char* End = nullptr;
  // strtod does not clear errno, so an old ERANGE would make a good number look out of range.
  errno = 0;
  const double Value = std::strtod(Text.c_str(), &End);
  if (End != Text.c_str() + Text.size() || errno == ERANGE || !std::isfinite(Value)) return std::nullopt;
  return Value;
}

std::optional<int32_t> ParseWhole(const std::string& Text) {
  const std::optional<double> Value = ParseNumber(Text);
  // Going through double accepts "30.0" and "1e3" as 30 and 1000 but refuses "29.97". The limit of
  // 1e9 keeps the cast within int32_t.
  if (!Value || *Value != std::trunc(*Value) || std::abs(*Value) > 1e9) return std::nullopt;
  return int32_t(*Value);
}

// "1280x720"
bool ParseSize(const std::string& Text, int32_t& W, int32_t& H) {
  const size_t X = Text.find_first_of("xX");
  if (X == std::string::npos) return false;
  // For "1280x720" the x is at index 4, which leaves "1280" and "720". In "1280x" the second part
  // is empty and fails to parse.
  const std::optional<int32_t> Width = ParseWhole(Text.substr(0, X)), Height = ParseWhole(Text.substr(X + 1));
  if (!Width || !Height) return false;
  W = *Width;
  H = *Height;
  return true;
}

struct TTimelapseArgs {
  std::string Input;
  TTimelapseOptions Options;
};

// Empty on success, else what is wrong with the command line.
std::string ParseArgs(std::span<const std::string> Args, TTimelapseArgs& Out) {
  std::vector<std::string> Files;
  std::vector<std::string> Seen;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string Name = Args[i], Value;
    // Only a longer text starting with two dashes is an option; "-x" and a bare "--" are taken as
    // file names.
    if (Name.size() <= 2 || Name.rfind("--", 0) != 0) {
      Files.push_back(Name);
      continue;
    }
    // "--fps=30" is split here. "--fps 30" takes the next argument whatever it looks like, so in
    // "--fps --size" the value is "--size".
    const size_t Equals = Name.find('=');
    if (Equals != std::string::npos) {
      Value = Name.substr(Equals + 1);
      Name.resize(Equals);
    } else {
      if (i + 1 >= Args.size()) return Name + " needs a value";
      Value = Args[++i];
    }
    // Names are compared after the value is split off, so "--fps=30 --fps 25" is caught as a
    // repeat.
    for (const std::string& Earlier : Seen)
      if (Earlier == Name) return Name + " is given twice";
    Seen.push_back(Name);
    TTimelapseOptions& O = Out.Options;
    if (Name == "--seconds" || Name == "--hold") {
      const std::optional<double> Seconds = ParseNumber(Value);
      if (!Seconds) return "bad " + Name.substr(2) + " \"" + Value + "\" (expected a number of seconds)";
      (Name == "--seconds" ? O.Seconds : O.HoldSeconds) = *Seconds;
    } else if (Name == "--fps") {
      const std::optional<int32_t> Fps = ParseWhole(Value);
      if (!Fps) return "bad frame rate \"" + Value + "\" (expected a whole number)";
      O.FramesPerSecond = *Fps;
    } else if (Name == "--size") {
      if (!ParseSize(Value, O.Width, O.Height))
        return "bad size \"" + Value + "\" (expected WIDTHxHEIGHT, such as 1280x720)";
    } else if (Name == "--frames") {
      // An empty folder means that no frames were asked for, so it cannot be accepted as a value.
      if (Value.empty()) return "--frames needs a folder";
      O.FramesFolder = Value;
    } else {
      return "unknown option " + Name;
    }
  }
  if (Files.empty() || Files.size() > 2) return "expected an input recording and an output video";
  Out.Input = Files[0];
  if (Files.size() == 2) Out.Options.VideoFile = Files[1];
  // With a single file name, a frames folder has to supply the output.
  if (Out.Options.VideoFile.empty() && Out.Options.FramesFolder.empty())
    return "expected an output video, or --frames DIR";
  const std::string In = LowerExtension(Out.Input);
  if (In != ".wpe" && In != ".wpb") return Out.Input + ": unknown input type (expected .wpe or .wpb)";
  if (!Out.Options.VideoFile.empty() && LowerExtension(Out.Options.VideoFile) != ".mp4")
    return Out.Options.VideoFile + ": unknown output type (expected .mp4)";
  // The number checks above cover form only; this call has the last word on the options, and its
  // text is returned unchanged.
  return CheckTimelapseOptions(Out.Options);
}

}  // namespace

int RunTimelapse(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  (void)out;
  TTimelapseArgs Args;
  if (const std::string Problem = ParseArgs(args, Args); !Problem.empty()) {
    ReportError(err, Problem);
    err << kTimelapseUsage << '\n';
    return kExitUsage;
  }
  TEventPacket Recording;
  const TRecordingInput Input = LoadRecordingInput(Args.Input, Recording);
  if (Input.Outcome != TRecordingInput::TOutcome::Accepted) {
    const bool Rejected = Input.Outcome == TRecordingInput::TOutcome::Rejected;
    // Only a rejected recording gets the file name put in front; for other failures the message is
    // printed as it came. Both end with the same status.
    ReportError(err, Rejected ? Args.Input + ": rejected: " + Input.Message : Input.Message);
    return kExitRejected;
  }
  if (Input.Picture && Input.Picture->Header.Converted != 0) {
    ReportError(err, Args.Input +
                         ": refused: the picture is converted (it came from an image file), so its recording "
                         "cannot rebuild it");
    return kExitRejected;
  }

  // The encoder's own chatter stays out of the tool's output; its errors
  // reach us as results.
  av_log_set_level(AV_LOG_ERROR);
  TProgressBar Bar(err, isatty(STDERR_FILENO) == 1, "timelapse", TProgressBar::DelayFromEnvironment());
  const TTimelapseResult Made = MakeTimelapse(Recording, Args.Options, [&](int32_t Percent) { Bar.Update(Percent); });
  // The bar shares err with the messages below, so it is finished first, on success and failure
  // alike.
  Bar.Finish();
  if (!Made.Ok) {
    ReportError(err, Made.Error);
    return kExitRejected;
  }
  // A note is printed but does not change the exit status.
  if (!Made.Note.empty()) ReportError(err, "note: " + Made.Note);
  return kExitSuccess;
}

}  // namespace quillora
