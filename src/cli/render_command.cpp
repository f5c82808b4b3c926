#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

#include "cli/cli_command.h"
#include "cli/progress_bar.h"
#include "core/safe_file.h"
#include "events/drawing_engine.h"
#include "events/image_document.h"
#include "events/paper_view.h"
#include "events/replay_index.h"
#include "interchange/ora_file.h"

namespace quillora {

namespace {

constexpr const char* kRenderUsage =
    "usage: quillora-cli render INPUT OUTPUT [--scale S] [--jpeg-quality Q] [--until N|P%]";

// How far into a recording to replay: a number of events, or a share of them.
struct TUntil {
  bool Percent = false;
  double Value = 0;
};

struct TRenderArgs {
  std::string Input;
  std::string Output;
  std::optional<float> Scale;
  std::optional<int> JpegQuality;
  std::optional<TUntil> Until;
};

// A whole argument as a number, nothing left over.
std::optional<double> ParseNumber(const std::string& Text) {
  // On an empty text strtod stops where it starts, which is also the end, so the test below would
  // take it for 0.
  if (Text.empty()) return std::nullopt;
  char* End = nullptr;
  errno = 0;
  const double Value = std::strtod(Text.c_str(), &End);
  // "2x" stops at the x and is refused. "inf" and "nan" get through, so the callers check for
  // them.
  if (End != Text.c_str() + Text.size() || errno == ERANGE) return std::nullopt;
  return Value;
}

std::optional<float> ParseScale(const std::string& Text) {
  const std::optional<double> Value = ParseNumber(Text);
  if (!Value) return std::nullopt;
  // The packet holds the scale as a float; it must stay a positive number there.
  const float Scale = float(*Value);
  // Tested after narrowing: 1e300 is a finite double but an infinite float, and 1e-60 becomes 0.
  if (!std::isfinite(Scale) || !(Scale > 0.0f)) return std::nullopt;
  return Scale;
}

std::optional<int> ParseQuality(const std::string& Text) {
  const std::optional<double> Value = ParseNumber(Text);
  // 90.5 differs from its truncation and is refused, while 9e1 passes as 90. NaN is unequal even
  // to itself, and infinity fails the upper limit, so the cast is always in range.
  if (!Value || *Value != std::trunc(*Value) || *Value < 1 || *Value > 100) return std::nullopt;
  return int(*Value);
}

// "N" with N a whole number from 1, or "P%" with P from 0 to 100.
std::optional<TUntil> ParseUntil(std::string Text) {
  TUntil Until;
  if (!Text.empty() && Text.back() == '%') {
    Until.Percent = true;
    Text.pop_back();
  }
  const std::optional<double> Value = ParseNumber(Text);
  if (!Value) return std::nullopt;
  Until.Value = *Value;
  if (Until.Percent) return *Value >= 0 && *Value <= 100 ? std::optional(Until) : std::nullopt;
  if (*Value != std::trunc(*Value) || *Value < 1 || *Value > 2e9) return std::nullopt;
  return Until;
}

// OpenRaster, the layered exchange format of painting programs.
bool IsOra(const std::string& Path) { return LowerExtension(Path) == ".ora"; }

// Empty on success, else what is wrong with the command line.
std::string ParseArgs(std::span<const std::string> Args, TRenderArgs& Out) {
  std::vector<std::string> Files;
  for (size_t i = 0; i < Args.size(); ++i) {
    std::string Name = Args[i], Value;
    const bool Option = Name.size() > 2 && Name.rfind("--", 0) == 0;
    if (!Option) {
      Files.push_back(Name);
      continue;
    }
    const size_t Equals = Name.find('=');
    if (Equals != std::string::npos) {
      Value = Name.substr(Equals + 1);
      Name.resize(Equals);
    } else if (Name == "--scale" || Name == "--jpeg-quality" || Name == "--until") {
      if (i + 1 >= Args.size()) return Name + " needs a value";
      Value = Args[++i];
    }
    if (Name == "--scale") {
      if (Out.Scale) return "--scale is given twice";
      Out.Scale = ParseScale(Value);
      if (!Out.Scale) return "bad scale \"" + Value + "\" (expected a positive number, such as 2 or 0.5)";
    } else if (Name == "--jpeg-quality") {
      if (Out.JpegQuality) return "--jpeg-quality is given twice";
      Out.JpegQuality = ParseQuality(Value);
      if (!Out.JpegQuality) return "bad JPEG quality \"" + Value + "\" (expected a whole number from 1 to 100)";
    } else if (Name == "--until") {
      if (Out.Until) return "--until is given twice";
      Out.Until = ParseUntil(Value);
      if (!Out.Until)
        return "bad --until \"" + Value + "\" (expected a number of events from 1, such as 250, or a share such as 40%)";
    } else {
      return "unknown option " + Name;
    }
  }
  if (Files.size() != 2) return "expected an INPUT and an OUTPUT file";
  Out.Input = Files[0];
  Out.Output = Files[1];

  const TPictureKind In = PictureKindOf(Out.Input), Target = PictureKindOf(Out.Output);
  if (In == TPictureKind::Unknown && !IsOra(Out.Input))
    return Out.Input + ": unknown input type (expected .wpe, .wpb, .bmp, .jpg, .jpeg, .png or .ora)";
  if (Target == TPictureKind::Unknown && !IsOra(Out.Output))
    return Out.Output + ": unknown output type (expected .bmp, .jpg, .jpeg, .png, .ora, .wpb or .wpe)";
  if (Out.Scale && In != TPictureKind::Events) return "--scale applies to a recording (.wpe) input only";
  if (Out.Until && In != TPictureKind::Events) return "--until applies to a recording (.wpe) input only";
  if (Out.JpegQuality && Target != TPictureKind::Jpeg) return "--jpeg-quality applies to a JPEG output only";
  return {};
}

std::string EngineError(const TEngineResult& Result) {
  if (Result.Detail.empty()) return Result.Message;
  if (Result.Message.empty()) return Result.Detail;
  return Result.Detail + " (" + Result.Message + ")";
}

// The recording of Args.Input cut before the event --until names, with
// evEnd appended, into Cut; empty on success, else why not.
std::string CutRecording(const TRenderArgs& Args, TMyMemory& Cut) {
  TMyMemory Source(65536);
  if (!Source.LoadFromFile(Args.Input)) return Args.Input + ": cannot read the file";
  // Events are counted only in a recording the check accepts.
  TEventPacket Checked;
  std::string Reason;
  if (!Checked.CheckAndLoad(Source, &Reason)) return Args.Input + ": " + Reason;
  const TRecordingIndex Index(Source);
  const int64_t Count = Index.EventCount();
  int64_t N = 0;
  if (Args.Until->Percent)
    N = std::max<int64_t>(1, int64_t(std::floor(Args.Until->Value * double(Count) / 100.0)));
  else
    N = int64_t(Args.Until->Value);
  if (N > Count)
    return Args.Input + ": --until " + std::to_string(N) + " is past the recording's " + std::to_string(Count) +
           " events";
  CutBeforeEvent(Source, Index, int32_t(N), Cut);
  return {};
}

// Replays a recording cut by --until; empty on success, else why not.
std::string OpenCutRecording(const TRenderArgs& Args, TDrawingEngine& Engine, TPaperView& View,
                             TProgressBar& Bar) {
  TMyMemory Cut(65536);
  if (std::string Problem = CutRecording(Args, Cut); !Problem.empty()) return Problem;
  TEngineResult Opened = Engine.ImportAndReplay(Cut, Args.Input, Args.Scale.value_or(1.0f), 0, View);
  if (Opened.Ok) Opened = Engine.ReplayToEnd(View, [&](int32_t Percent) { Bar.Update(Percent); });
  return Opened.Ok ? std::string() : EngineError(Opened);
}

// Builds the document of the input in Engine; empty on success, else why not.
std::string OpenInput(const TRenderArgs& Args, TDrawingEngine& Engine, std::ostream& Err) {
  std::error_code Ec;
  const auto Status = std::filesystem::status(Args.Input, Ec);
  if (!std::filesystem::exists(Status)) return Args.Input + ": no such file";
  if (std::filesystem::is_directory(Status)) return Args.Input + ": is a directory";

  if (IsOra(Args.Input)) {
    const TOraResult Opened = LoadOra(Engine.Paper, Args.Input, Engine.Streams[0]);
    if (!Opened.Ok) return Args.Input + ": " + Opened.Error;
    if (!Opened.Warning.empty()) ReportError(Err, "warning: " + Args.Input + ": " + Opened.Warning);
    return {};
  }
  TNullPaperView Nowhere;
  const TPictureKind Kind = PictureKindOf(Args.Input);
  if (Kind == TPictureKind::Events || Kind == TPictureKind::Picture) {
    TProgressBar Bar(Err, isatty(STDERR_FILENO) == 1, "replaying", TProgressBar::DelayFromEnvironment());
    if (Args.Until) {
      const std::string Problem = OpenCutRecording(Args, Engine, Nowhere, Bar);
      Bar.Finish();
      return Problem;
    }
    const TEngineResult Opened = Engine.OpenToEnd(Args.Input, Args.Scale.value_or(1.0f), Nowhere,
                                                  [&](int32_t Percent) { Bar.Update(Percent); });
    Bar.Finish();
    if (!Opened.Ok) return EngineError(Opened);
    // A picture whose recording is unusable opens, converted, as in the program.
    if (!Opened.Detail.empty()) ReportError(Err, "warning: " + Args.Input + ": " + Opened.Detail);
    return {};
  }
  const TPictureResult Opened = OpenImageDocument(Engine.Paper, Args.Input, Engine.Streams[0]);
  if (!Opened.Ok) return Args.Input + ": " + (Opened.Detail.empty() ? Opened.Message : Opened.Detail);
  return {};
}

// Writes the output of the built document; empty on success, else why not.
std::string WriteOutput(const TRenderArgs& Args, TDrawingEngine& Engine) {
  TPaper& Paper = Engine.Paper;
  if (IsOra(Args.Output)) {
    const TOraResult Saved = SaveOra(Paper, Args.Output);
    return Saved.Ok ? std::string() : Saved.Error;
  }
  if (PictureKindOf(Args.Output) == TPictureKind::Events) {
    if (Paper.Converted())
      return Args.Output +
             ": refused: the picture is converted (it came from an image file, or its picture file has no usable "
             "recording), so no recording can rebuild it";
    std::optional<TEngineResult> Exported;
    std::string Error;
    const bool Written = WriteFileSafelyWith(
        Args.Output,
        [&](const std::string& Temporary) {
          Exported = Engine.ExportEvents(Temporary);
          return Exported->Ok;
        },
        &Error);
    if (Written) return {};
    if (Exported && !Exported->Ok)
      return Args.Output + ": " + (Exported->Detail.empty() ? Exported->Message : Exported->Detail);
    return Args.Output + ": " + Error;
  }
  // Replayed events leave whole-picture refreshes to their caller.
  Paper.RecompositeAll();
  const TPictureResult Saved =
      SaveImage(Paper, Args.Output, Engine.Streams[0], Args.JpegQuality.value_or(kDefaultJpegQuality));
  if (!Saved.Ok) return Args.Output + ": " + (Saved.Detail.empty() ? Saved.Message : Saved.Detail);
  return {};
}

}  // namespace

// Leaves out unused: the result is a file, and progress and messages go to err.
int RunRender(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  (void)out;
  TRenderArgs Args;
  if (const std::string Problem = ParseArgs(args, Args); !Problem.empty()) {
    ReportError(err, Problem);
    err << kRenderUsage << '\n';
    return kExitUsage;
  }
  TDrawingEngine Engine;
  // Nothing shows a preview here. Kept at its start-up size of a few pixels,
  // each of its pixels would average a large part of the picture after every
  // stroke segment, which is most of a headless replay's time.
  Engine.Paper.Preview().ReleaseSurface();
  if (const std::string Problem = OpenInput(Args, Engine, err); !Problem.empty()) {
    ReportError(err, Problem);
    return kExitRejected;
  }
  if (const std::string Problem = WriteOutput(Args, Engine); !Problem.empty()) {
    ReportError(err, Problem);
    return kExitRejected;
  }
  return kExitSuccess;
}

}  // namespace quillora
