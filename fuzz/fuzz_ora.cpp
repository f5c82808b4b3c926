// An OpenRaster file (.ora) from anyone: the archive, stack.xml and the
// layer images, through the loader. A refused file builds nothing and
// leaves the recording alone; an accepted one is a converted document
// within the document's limits, whose recording is its canvas alone; and
// saving it and loading it again gives the same document without a word of
// warning (for 256 pixels a side and less, to keep each input fast).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "events/event_packet.h"
#include "events/paper.h"
#include "interchange/ora_file.h"
#include "replay.h"
#include "zip_entries.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxRoundTripSide = 256;

// The saved file, on a memory file system where there is one.
std::string ScratchName() {
  std::error_code error;
  fs::path dir = "/dev/shm";
  if (!fs::is_directory(dir, error) || ::access(dir.c_str(), W_OK) != 0) dir = fs::temp_directory_path(error);
  return (dir / ("quillora_fuzz_ora_" + std::to_string(::getpid()) + ".ora")).string();
}

struct TScratch {
  std::string Name = ScratchName();
  ~TScratch() {
    std::error_code error;
    fs::remove(Name, error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TScratch scratch;
  const std::vector<uint8_t> archive =
      fuzz::IsZip(data, size) ? std::vector<uint8_t>(data, data + size) : fuzz::StoredZip(data, size);

  static constexpr uint8_t kEarlier[] = {0x00, 0x02, 0x08, 0x00, 0x08, 0x00};
  TPaper paper;
  TEventPacket packet;
  packet.Memory().WriteBlock(kEarlier, int32_t(sizeof kEarlier));
  const TOraResult loaded = LoadOraFromMemory(paper, archive.data(), archive.size(), "fuzz.ora", packet);
  if (!loaded.Ok) {
    if (loaded.Error.empty() || paper.HasDocument() || packet.Memory().Size() != int32_t(sizeof kEarlier) ||
        std::memcmp(packet.Memory().Memory(), kEarlier, sizeof kEarlier) != 0)
      __builtin_trap();
    return 0;
  }
  if (!loaded.Error.empty() || !paper.HasDocument() || !paper.Converted()) __builtin_trap();
  fuzz::CheckDocument(paper);
  TEventPacket canvas;
  canvas.Memory().WriteBlock(kEarlier, int32_t(sizeof kEarlier));
  canvas.WriteNewCanvas(paper.Width(), paper.Height());
  if (packet.Memory().Size() != canvas.Memory().Size() ||
      std::memcmp(packet.Memory().Memory(), canvas.Memory().Memory(), size_t(canvas.Memory().Size())) != 0)
    __builtin_trap();

  if (paper.Width() > kMaxRoundTripSide || paper.Height() > kMaxRoundTripSide) return 0;
  if (!SaveOra(paper, scratch.Name).Ok) return 0;  // the scratch folder may be full
  TPaper again;
  TEventPacket againPacket;
  const TOraResult reloaded = LoadOra(again, scratch.Name, againPacket);
  if (!reloaded.Ok || !reloaded.Warning.empty() || DescribeDocument(again) != DescribeDocument(paper)) __builtin_trap();
  return 0;
}
