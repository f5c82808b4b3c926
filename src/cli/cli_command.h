#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace quillora {

class TEventPacket;

// Exit statuses shared by every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRejected = 1;
inline constexpr int kExitUsage = 2;

// A command gets the arguments after its name and reports on the two streams.
using TCliCommand = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err);

int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// A recording read from a file on the command line.
struct TRecordingInput {
  enum class TOutcome { Accepted, Rejected, Failed };
  TOutcome Outcome = TOutcome::Failed;
  std::string Message;  // the rejection reason, or what failed
};

// Loads a .wpe file into packet through the recording check. A file that
// cannot be read, or is of a kind not handled yet, fails with a message.
TRecordingInput LoadRecordingInput(const std::string& path, TEventPacket& packet);

// "quillora-cli: " + message on err.
void ReportError(std::ostream& err, const std::string& message);

}  // namespace quillora
