#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/cli_command.h"
#include "core/my_memory.h"
#include "events/event_packet.h"

namespace quillora {

namespace {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

TRecordingInput Failed(std::string message) {
  TRecordingInput input;
  input.Message = std::move(message);
  return input;
}

}  // namespace

void ReportError(std::ostream& err, const std::string& message) { err << "quillora-cli: " << message << '\n'; }

TRecordingInput LoadRecordingInput(const std::string& path, TEventPacket& packet) {
  const std::string ext = LowerExtension(path);
  if (ext == ".wpb") return Failed(path + ": picture files (.wpb) are not supported yet");
  if (ext != ".wpe") return Failed(path + ": unknown file type (expected .wpe)");

  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return Failed(path + ": no such file");
  if (std::filesystem::is_directory(status)) return Failed(path + ": is a directory");

  TMyMemory source(65536);
  if (!source.LoadFromFile(path)) return Failed(path + ": cannot read the file");

  TRecordingInput input;
  if (packet.CheckAndLoad(source, &input.Message)) {
    input.Outcome = TRecordingInput::TOutcome::Accepted;
  } else {
    input.Outcome = TRecordingInput::TOutcome::Rejected;
  }
  return input;
}

}  // namespace quillora
