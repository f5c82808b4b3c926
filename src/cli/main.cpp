/*
 * Picks the command named on the command line and runs it with the arguments after its name,
 * returning its exit status. The --threads option is taken out of the argument list first,
 * wherever it stands, so the commands never see it and the first word left is the command name or
 * a request for help. The worker count is set before the command starts. Help that was asked for
 * goes to standard output with success, while a bad command line gets the usage text on standard
 * error with the usage status.
 */
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"
#include "core/workers.h"

namespace {

// Name views a string literal, so it stays valid for the whole run.
struct TCommandEntry {
  std::string_view Name;
  quillora::TCliCommand Run;
};

// Searched in order for an exact match with the first argument. A new command needs a row here and
// its own entry in kUsage, which is separate text.
constexpr TCommandEntry kCommands[] = {
    {"check", quillora::RunCheck},
    {"info", quillora::RunInfo},
    {"render", quillora::RunRender},
    {"host", quillora::RunHost},
    {"join", quillora::RunJoin},
    {"timelapse", quillora::RunTimelapse},
};

// Ends in a newline, so it is printed as it stands.
constexpr std::string_view kUsage =
    "usage: quillora-cli [--threads N] COMMAND ARGUMENTS\n"
    "\n"
    "options (before or after the command):\n"
    "  --threads N  spread composition, thumbnails and picture files over N\n"
    "               workers (default, and 0: one per core); the results are the\n"
    "               same whatever N is\n"
    "\n"
    "commands:\n"
    "  check FILE   check the recording of a .wpe file, or the event data of a .wpb\n"
    "               picture: prints \"accepted\" or \"rejected: REASON\" (a picture\n"
    "               without event data: \"rejected: no recording\")\n"
    "  info FILE    facts as \"key: value\" lines: bytes, events, strokes, points,\n"
    "               width, height of the recording (for a .wpb its event data),\n"
    "               replay_events (the events a replay applies, which --until\n"
    "               counts: those before evEnd); a\n"
    "               .wpb adds paper, layers, active, converted, event_bytes and one\n"
    "               \"layer N: mode M opacity O visible V\" line per layer\n"
    "  render INPUT OUTPUT [--scale S] [--jpeg-quality Q] [--until N|P%]\n"
    "               INPUT .wpe (replayed to its end at scale S, default 1), .wpb, or\n"
    "               .bmp/.jpg/.jpeg/.png (one layer, cut to 5000 per side), or .ora\n"
    "               (its layers); OUTPUT by extension: .bmp (24-bit), .jpg/.jpeg\n"
    "               (quality Q, default 80), .png, .ora (layered, for other painting\n"
    "               programs), .wpb (with its recording) or .wpe (the recording;\n"
    "               refused for a converted picture); --until replays only the\n"
    "               first N events of a .wpe (1: the canvas alone), or P% of them\n"
    "               (at least 1): the file cut there with evEnd appended\n"
    "  host [--port P] [--width W] [--height H] [--members M] [--layers L]\n"
    "       [--user NAME] [--password-file F] [--record OUT.wpe] [--snapshot OUT.bmp]\n"
    "       [--for SECONDS]\n"
    "               host a session without a window (see host --help)\n"
    "  join --host ADDR [--port P] [--user NAME] [--password-file F] [--play IN.wpe]\n"
    "       [--record OUT.wpe] [--snapshot OUT.bmp] [--for SECONDS]\n"
    "               join a session without a window (see join --help)\n"
    "  timelapse IN.wpe|IN.wpb [OUT.mp4] [--seconds S] [--fps F] [--size WxH]\n"
    "            [--hold SECONDS] [--frames DIR]\n"
    "               a video (H.264 in MP4) of the recording being replayed: S seconds\n"
    "               (default 20) at F frames a second (default 30), letterboxed into\n"
    "               WxH (default 1280x720), the finished picture held for SECONDS\n"
    "               (default 2); --frames also writes every frame as a PNG into DIR\n"
    "  --help       show this text\n"
    "\n"
    "exit status: check and info 0 accepted, 1 rejected, 2 usage or input/output error;\n"
    "render and timelapse 0 written, 1 rejected or unreadable input or unwritable\n"
    "output, 2 usage\n";

// Most workers --threads takes; more than any machine this runs on has cores.
constexpr int kMaxThreads = 1024;

// Takes every "--threads N" out of Args and returns the last N; nullopt,
// with a message, when a value is missing or no whole number 0..1024.
std::optional<int> TakeThreads(std::vector<std::string>& Args, int Default) {
  // Stays as it is when the option never occurs; a later occurrence replaces an earlier one, so
  // "--threads 2 --threads 8" gives 8.
  int Threads = Default;
  // The index moves on only past words that are kept. After an erase the next word has slid into
  // place i: with "--threads 4 info a", removing two words at 0 leaves "info" at 0, and stepping
  // on would skip a second --threads directly behind the first.
  for (size_t i = 0; i < Args.size();) {
    if (Args[i] != "--threads") {
      ++i;
      continue;
    }
    if (i + 1 == Args.size()) {
      std::cerr << "quillora-cli: --threads needs a number\n";
      return std::nullopt;
    }
    const std::string& Value = Args[i + 1];
    int N = -1;
    // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
    // doesn't fit. The End test therefore turns down "4x", which would otherwise count as 4. A
    // minus sign is read, so "-1" parses and falls to the range test.
    const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), N);
    if (Error != std::errc() || End != Value.data() + Value.size() || N < 0 || N > kMaxThreads) {
      std::cerr << "quillora-cli: --threads takes a whole number from 0 to " << kMaxThreads << ", not \""
                << Value << "\"\n";
      return std::nullopt;
    }
    Threads = N;
    // Value refers into Args and is invalid after this erase, so the number is stored first.
    Args.erase(Args.begin() + std::ptrdiff_t(i), Args.begin() + std::ptrdiff_t(i) + 2);
  }
  return Threads;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name. With an argc of 0 both ends are the same and the list is empty, rather
  // than starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<int> threads = TakeThreads(args, 0);
  // TakeThreads has already said what is wrong; only the usage text is added here.
  if (!threads) {
    std::cerr << "\n" << kUsage;
    return quillora::kExitUsage;
  }
  quillora::SetWorkerThreads(*threads);
  // Tested after --threads is gone, so "--threads 4" alone also counts as no command. The tests
  // below rely on args[0] existing.
  if (args.empty()) {
    std::cerr << kUsage;
    return quillora::kExitUsage;
  }
  // Looks at the first word only, so "join --help" passes through to RunJoin and shows that
  // command's own help.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return quillora::kExitSuccess;
  }
  for (const TCommandEntry& command : kCommands) {
    // The span views args without copying, which holds because args outlives the call.
    if (args[0] == command.Name)
      return command.Run(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
  }
  std::cerr << "quillora-cli: unknown command \"" << args[0] << "\"\n\n" << kUsage;
  return quillora::kExitUsage;
}
