/*
 * Loads a recording from a .wpe file, or from the event data inside a .wpb picture, into a packet.
 * Both routes end in Check, which lets the packet's own check decide between Accepted and
 * Rejected. Failed is kept for input that could not be read or is of the wrong kind, so callers
 * can tell a bad file from an unreachable one.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <vector>

#include "cli/cli_command.h"
#include "core/my_memory.h"
#include "events/event_packet.h"
#include "events/picture_file.h"

namespace quillora {

namespace {

// Leaves Outcome alone, relying on its default of Failed.
TRecordingInput Failed(std::string message) {
  TRecordingInput input;
  input.Message = std::move(message);
  return input;
}

TRecordingInput Rejected(std::string reason) {
  TRecordingInput input;
  input.Outcome = TRecordingInput::TOutcome::Rejected;
  input.Message = std::move(reason);
  return input;
}

TRecordingInput Check(const TMyMemory& source, TEventPacket& packet) {
  TRecordingInput input;
  // On refusal CheckAndLoad is handed input.Message to hold the reason.
  if (packet.CheckAndLoad(source, &input.Message)) {
    input.Outcome = TRecordingInput::TOutcome::Accepted;
  } else {
    input.Outcome = TRecordingInput::TOutcome::Rejected;
  }
  return input;
}

TRecordingInput LoadPictureRecording(const std::string& path, TEventPacket& packet) {
  std::vector<uint8_t> bytes;
  const TPictureResult read = ReadPictureFile(path, bytes);
  if (!read.Ok) return Failed(read.Detail);
  TPictureLayout layout;
  const TPictureResult parsed = ParsePicture(bytes.data(), bytes.size(), layout);
  if (!parsed.Ok) return Rejected(parsed.Detail);

  TRecordingInput input;
  const uint32_t eventBytes = layout.Header.EventBytes;
  // No event data means nothing to check, so packet is left untouched. The result is a rejection
  // that still carries its picture.
  if (eventBytes == 0) {
    input = Rejected(kNoRecordingReason);
  } else {
    // ParsePicture held the event data inside the file, which ReadPictureFile
    // keeps below 2 GiB.
    TMyMemory source(65536);
    source.WriteBlock(bytes.data() + layout.EventOffset, int32_t(eventBytes));
    input = Check(source, packet);
  }
  // Done last, since input is assigned as a whole above and the event offset is read from layout
  // before it is moved away.
  input.Picture = std::move(layout);
  return input;
}

}  // namespace

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

void ReportError(std::ostream& err, const std::string& message) { err << "quillora-cli: " << message << '\n'; }

TRecordingInput LoadRecordingInput(const std::string& path, TEventPacket& packet) {
  const std::string ext = LowerExtension(path);
  if (ext != ".wpe" && ext != ".wpb") return Failed(path + ": unknown file type (expected .wpe or .wpb)");

  std::error_code ec;
  // With ec passed, a failed query does not throw but shows in the returned status.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return Failed(path + ": no such file");
  if (std::filesystem::is_directory(status)) return Failed(path + ": is a directory");
  if (ext == ".wpb") return LoadPictureRecording(path, packet);

  TMyMemory source(65536);
  if (!source.LoadFromFile(path)) return Failed(path + ": cannot read the file");
  return Check(source, packet);
}

}  // namespace quillora
