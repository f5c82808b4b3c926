#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "events/picture_file.h"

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
int RunRender(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunHost(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunJoin(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunTimelapse(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// A recording read from a file on the command line.
struct TRecordingInput {
  enum class TOutcome { Accepted, Rejected, Failed };
  TOutcome Outcome = TOutcome::Failed;
  std::string Message;  // the rejection reason, or what failed
  // For a .wpb whose layout passed the check: the picture around the
  // recording (its recording may still have been rejected).
  std::optional<TPictureLayout> Picture;
};

// The reason given for a picture file whose event data are empty.
inline constexpr const char* kNoRecordingReason = "no recording";

// Loads the recording of a .wpe file, or the event data of a .wpb file,
// into packet through the recording check. A damaged picture file is
// rejected with what is wrong with it, one without event data with
// kNoRecordingReason. A file that cannot be read, or of another kind, fails
// with a message.
TRecordingInput LoadRecordingInput(const std::string& path, TEventPacket& packet);

// The extension of path in lower case, with its dot.
std::string LowerExtension(const std::string& path);

// "quillora-cli: " + message on err.
void ReportError(std::ostream& err, const std::string& message);

}  // namespace quillora
