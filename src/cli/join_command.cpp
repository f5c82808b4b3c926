/*
 * Turns the words after the join command into session options and hands them to the session
 * runner, whose result becomes the exit status. Parsing stops at the first problem, so a session
 * starts only from a command line that passed as a whole. Problems travel back as text, an empty
 * string meaning success, and are printed on the error stream followed by the usage text.
 */
#include <ostream>

#include "cli/cli_command.h"
#include "cli/session_runner.h"

namespace quillora {

namespace {

// Has no newline at its end; RunJoin adds one wherever it prints the text.
constexpr const char* kJoinUsage =
    "usage: quillora-cli join --host ADDR [--port P] [--user NAME] [--password-file F] [--play IN.wpe]\n"
    "                         [--wait-for-members N] [--record OUT.wpe] [--snapshot OUT.bmp] [--for SECONDS]\n"
    "                         [--until-played]\n"
    "  joins a session without a window and prints its session lines. --play draws the\n"
    "  strokes and layer edits of IN.wpe onto this member's own layers (once N participants,\n"
    "  host included, are present with --wait-for-members). On stop (after --for seconds,\n"
    "  with --until-played once joined and the whole play is sent, on SIGINT/SIGTERM, or\n"
    "  when the host ends the session) writes the merged recording and the composite.\n"
    "  Defaults: port 9001, user GUEST, empty password.\n"
    "  --password-file - reads standard input.";

std::string Parse(std::span<const std::string> Args, TSessionRunOptions& O) {
  O.Host = false;
  bool HaveHost = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& Name = Args[i];
    // Handled before the value check below because it takes no value, so it may stand last.
    if (Name == "--until-played") {
      O.UntilPlayed = true;
      continue;
    }
    // Everything from here on comes in pairs. A last word without a partner is reported by its
    // form: "--port" gives "--port needs a value", a bare "x" gives unexpected "x". A bare word
    // with something after it ends up as an unknown option instead.
    if (i + 1 >= Args.size()) return Name.rfind("--", 0) == 0 ? Name + " needs a value" : "unexpected \"" + Name + "\"";
    const std::string& Value = Args[++i];
    std::string Error;
    TJoinSettings& J = O.JoinSettings;
    if (Name == "--host") {
      J.Address = Value;
      HaveHost = !Value.empty();
      if (!HaveHost) Error = "--host needs an address";
    } else if (Name == "--port") {
      Error = ParseWhole(Name, Value, 0, 65535, J.Port);
    } else if (Name == "--user") {
      Error = CheckUserName(J.UserName = Value);
    } else if (Name == "--password-file") {
      Error = ReadPasswordFile(Value, J.Password);
    } else if (Name == "--play") {
      O.PlayFile = Value;
    } else if (Name == "--wait-for-members") {
      Error = ParseWhole(Name, Value, 1, kMaxSessionMembers, O.WaitForMembers);
    } else if (Name == "--record") {
      O.RecordFile = Value;
    } else if (Name == "--snapshot") {
      O.SnapshotFile = Value;
    } else if (Name == "--for") {
      Error = ParseSeconds(Value, O.ForSeconds);
    } else {
      Error = "unknown option \"" + Name + "\"";
    }
    if (!Error.empty()) return Error;
  }
  // Checked after the loop so that --host may stand anywhere among the options.
  if (!HaveHost) return "--host ADDR is required";
  return {};
}

}  // namespace

int RunJoin(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kJoinUsage << '\n';
    return kExitSuccess;
  }
  TSessionRunOptions Options;
  const std::string Error = Parse(args, Options);
  if (!Error.empty()) {
    ReportError(err, Error);
    err << kJoinUsage << '\n';
    return kExitUsage;
  }
  return RunSession(Options, out, err);
}

}  // namespace quillora
