#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"

namespace {

struct TCommandEntry {
  std::string_view Name;
  quillora::TCliCommand Run;
};

constexpr TCommandEntry kCommands[] = {
    {"check", quillora::RunCheck},
    {"info", quillora::RunInfo},
};

constexpr std::string_view kUsage =
    "usage: quillora-cli COMMAND ARGUMENTS\n"
    "\n"
    "commands:\n"
    "  check FILE   check a recording (.wpe): prints \"accepted\" or \"rejected: REASON\"\n"
    "  info FILE    facts about a recording (.wpe) as \"key: value\" lines:\n"
    "               bytes, events, strokes, points, width, height\n"
    "  --help       show this text\n"
    "\n"
    "exit status: 0 success (accepted), 1 rejected, 2 usage or input/output error\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return quillora::kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return quillora::kExitSuccess;
  }
  for (const TCommandEntry& command : kCommands) {
    if (args[0] == command.Name)
      return command.Run(std::span<const std::string>(args).subspan(1), std::cout, std::cerr);
  }
  std::cerr << "quillora-cli: unknown command \"" << args[0] << "\"\n\n" << kUsage;
  return quillora::kExitUsage;
}
