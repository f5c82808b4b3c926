#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "net/session.h"

namespace quillora {

// What `quillora-cli host` and `quillora-cli join` run: one side of a real
// session without a window.
struct TSessionRunOptions {
  bool Host = false;
  THostSettings HostSettings;
  TJoinSettings JoinSettings;
  std::string PlayFile;      // member: a recording drawn onto its own layers
  int32_t WaitForMembers = 0;  // member: play once this many participants are present
  bool UntilPlayed = false;    // member: stop once joined and the whole play is sent
  std::string RecordFile;    // the merged recording, written on stop
  std::string SnapshotFile;  // the composite as BMP, written on stop
  std::string PortFile;      // host: the port listened on, written once listening
  std::optional<double> ForSeconds;  // stop after this long; else on SIGINT or SIGTERM
};

// Runs the session until it stops; the exit status of the command. The
// session's message lines go to out, one per line, as they come.
int RunSession(const TSessionRunOptions& Options, std::ostream& out, std::ostream& err);

// Command-line pieces both commands share. Each returns an empty text on
// success, else what is wrong.
std::string ReadPasswordFile(const std::string& Path, std::string& Password);
std::string ParseSeconds(const std::string& Text, std::optional<double>& Out);
std::string ParseWhole(const std::string& Name, const std::string& Text, int32_t Lo, int32_t Hi, int32_t& Out);
std::string CheckUserName(const std::string& Name);

}  // namespace quillora
