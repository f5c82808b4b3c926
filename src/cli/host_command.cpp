/*
 * Turns the arguments of the host command into TSessionRunOptions and hands them to RunSession,
 * whose result becomes the exit status. Parse reads names and values in pairs and returns an empty
 * string on success. Any other string is the error to print, and then no session is started.
 */
#include <ostream>

#include "cli/cli_command.h"
#include "cli/session_runner.h"

namespace quillora {

namespace {

constexpr const char* kHostUsage =
    "usage: quillora-cli host [--port P] [--width W] [--height H] [--members M] [--layers L]\n"
    "                         [--user NAME] [--password-file F] [--record OUT.wpe] [--snapshot OUT.bmp]\n"
    "                         [--for SECONDS] [--port-file F]\n"
    "  hosts a session without a window and prints its session lines; on stop (after\n"
    "  --for seconds, or on SIGINT/SIGTERM) writes the merged recording and the composite.\n"
    "  Defaults: port 9001 (0: the system chooses; --port-file then tells which), 600 x 600,\n"
    "  3 members, 2 layers, user HOST, empty password. --password-file - reads standard input.";

std::string Parse(std::span<const std::string> Args, TSessionRunOptions& O) {
  O.Host = true;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& Name = Args[i];
    // Runs before the name is looked up, so a last argument without a partner fails whatever it
    // is: "--port 9001 --user" gives "--user needs a value", and "--port 9001 x" gives unexpected
    // "x".
    if (i + 1 >= Args.size()) return Name.rfind("--", 0) == 0 ? Name + " needs a value" : "unexpected \"" + Name + "\"";
    // Steps i onto the value, and the loop then moves to the next name. The value is taken as it
    // stands, even if it starts with "--".
    const std::string& Value = Args[++i];
    std::string Error;
    THostSettings& H = O.HostSettings;
    if (Name == "--port")
      Error = ParseWhole(Name, Value, 0, 65535, H.Port);
    else if (Name == "--width")
      Error = ParseWhole(Name, Value, kMinCanvasSide, kMaxHostCanvasSide, H.Width);
    else if (Name == "--height")
      Error = ParseWhole(Name, Value, kMinCanvasSide, kMaxHostCanvasSide, H.Height);
    else if (Name == "--members")
      Error = ParseWhole(Name, Value, kMinSessionMembers, kMaxSessionMembers, H.MaxMembers);
    else if (Name == "--layers")
      Error = ParseWhole(Name, Value, kMinLayersPerMember, kMaxLayersPerMember, H.LayersPerMember);
    else if (Name == "--user")
      Error = CheckUserName(H.UserName = Value);
    else if (Name == "--password-file")
      Error = ReadPasswordFile(Value, H.Password);
    else if (Name == "--record")
      O.RecordFile = Value;
    else if (Name == "--snapshot")
      O.SnapshotFile = Value;
    else if (Name == "--for")
      Error = ParseSeconds(Value, O.ForSeconds);
    else if (Name == "--port-file")
      O.PortFile = Value;
    else
      Error = "unknown option \"" + Name + "\"";
    // The first error ends parsing. Options handled before it stay in O, so the caller must not
    // use O after a failure.
    if (!Error.empty()) return Error;
  }
  return {};
}

}  // namespace

int RunHost(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // Help counts only as the first argument; further on, Parse would treat it as an option name
  // that wants a value.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kHostUsage << '\n';
    return kExitSuccess;
  }
  TSessionRunOptions Options;
  const std::string Error = Parse(args, Options);
  if (!Error.empty()) {
    ReportError(err, Error);
    err << kHostUsage << '\n';
    return kExitUsage;
  }
  return RunSession(Options, out, err);
}

}  // namespace quillora
