// A picture file (.wpb) from anyone: the layout check, the pixel blocks, and
// the load onto a paper with its recording. A file the check refuses builds
// nothing; a file it passes loads, and saving and loading it again gives the
// same document (canvases above 1024 per side are only checked, not loaded,
// to keep each input fast; the save round trip is for 256 per side and less).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "replay.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxLoadSide = fuzz::kMaxFuzzCanvasSide;
constexpr int32_t kMaxRoundTripSide = 256;

// Files of this process, on a memory file system where there is one: the
// save path flushes to the device.
class TScratch {
 public:
  TScratch() {
    std::error_code error;
    fs::path dir = "/dev/shm";
    if (!fs::is_directory(dir, error) || ::access(dir.c_str(), W_OK) != 0) dir = fs::temp_directory_path(error);
    const std::string stem = "quillora_fuzz_picture_" + std::to_string(::getpid());
    Input = (dir / (stem + "_in.wpb")).string();
    Saved = (dir / (stem + "_saved.wpb")).string();
  }
  ~TScratch() {
    std::error_code error;
    fs::remove(Input, error);
    fs::remove(Saved, error);
  }
  std::string Input;
  std::string Saved;
};

bool WriteWhole(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

std::vector<uint8_t> Bytes(const TEventPacket& packet) {
  const uint8_t* data = packet.Memory().Memory();
  return std::vector<uint8_t>(data, data + packet.Memory().Size());
}

void CheckLayout(const uint8_t* data, size_t size, const TPictureLayout& layout) {
  const TPictureHeader& h = layout.Header;
  if (h.Width < 1 || h.Width > kMaxPictureSide || h.Height < 1 || h.Height > kMaxPictureSide) __builtin_trap();
  if (layout.EventOffset > size || h.EventBytes > size - layout.EventOffset) __builtin_trap();
  if (layout.Layers.size() > size_t(kMaxPictureLayers)) __builtin_trap();
  if (!layout.Layers.empty() && (layout.ActiveLayer < 0 || layout.ActiveLayer >= int32_t(layout.Layers.size())))
    __builtin_trap();
  const int64_t count = int64_t(h.Width) * h.Height;
  std::vector<uint32_t> pixels;
  if (h.Width <= kMaxLoadSide && h.Height <= kMaxLoadSide) pixels.resize(size_t(count));
  for (const TPictureLayerRecord& r : layout.Layers) {
    if (r.Mode > 3 || r.PixelOffset > size || r.PixelBytes > size - r.PixelOffset) __builtin_trap();
    if (!CheckPicturePixels(data + r.PixelOffset, r.PixelBytes, count)) __builtin_trap();
    if (!pixels.empty() && !DecodePicturePixels(data + r.PixelOffset, r.PixelBytes, pixels.data(), count))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TScratch scratch;

  // The pixel blocks on their own, as a layer of this many pixels.
  if (size >= 2) {
    const int64_t count = data[0] | data[1] << 8;
    std::vector<uint32_t> pixels(size_t(count) + 1, 0x12345678);
    std::string checkReason, decodeReason;
    const bool checked = CheckPicturePixels(data + 2, size - 2, count, &checkReason);
    const bool decoded = DecodePicturePixels(data + 2, size - 2, pixels.data(), count, &decodeReason);
    if (checked != decoded || checkReason != decodeReason || (!checked && checkReason.empty())) __builtin_trap();
    if (pixels[size_t(count)] != 0x12345678) __builtin_trap();  // written past the layer
    if (decoded) {
      for (int64_t i = 0; i < count; ++i)
        if ((pixels[size_t(i)] >> 24) != 0xFF) __builtin_trap();
      const std::vector<uint8_t> encoded = EncodePicturePixels(pixels.data(), count);
      if (encoded.size() > EncodedPixelBound(count)) __builtin_trap();
      std::vector<uint32_t> again(static_cast<size_t>(count));
      if (!DecodePicturePixels(encoded.data(), encoded.size(), again.data(), count) ||
          (count > 0 && std::memcmp(again.data(), pixels.data(), size_t(count) * 4) != 0))
        __builtin_trap();
    }
  }

  TPictureLayout layout;
  const TPictureResult parsed = ParsePicture(data, size, layout);
  if (!parsed.Ok && (parsed.Message.empty() || parsed.Detail.empty())) __builtin_trap();
  if (parsed.Ok) CheckLayout(data, size, layout);
  if (parsed.Ok && (layout.Header.Width > kMaxLoadSide || layout.Header.Height > kMaxLoadSide)) return 0;
  if (!WriteWhole(scratch.Input, data, size)) return 0;

  // What a refused file must leave alone.
  static constexpr uint8_t kEarlier[] = {0x00, 0x02, 0x08, 0x00, 0x08, 0x00};
  TPaper paper;
  TEventPacket packet;
  packet.Memory().WriteBlock(kEarlier, int32_t(sizeof kEarlier));
  const TPictureResult loaded = LoadPicture(paper, scratch.Input, packet);
  if (loaded.Ok != parsed.Ok) __builtin_trap();
  if (!loaded.Ok) {
    if (paper.HasDocument() || packet.Memory().Size() != int32_t(sizeof kEarlier) ||
        std::memcmp(packet.Memory().Memory(), kEarlier, sizeof kEarlier) != 0)
      __builtin_trap();
    return 0;
  }
  const TPictureHeader& h = layout.Header;
  if (!paper.HasDocument() || paper.Width() != h.Width || paper.Height() != h.Height) __builtin_trap();
  const int32_t layers = layout.Layers.empty() ? 1 : int32_t(layout.Layers.size());
  if (paper.Layers()->LayerCount() != layers) __builtin_trap();
  if (!layout.Layers.empty() && paper.Layers()->ActiveIndex() != layout.ActiveLayer) __builtin_trap();
  fuzz::CheckDocument(paper);
  const bool withRecording = h.EventBytes > 0 && !loaded.RecordingRejected;
  if (h.EventBytes > 0 && !withRecording && (packet.Memory().Size() != 0 || !paper.Converted())) __builtin_trap();
  if (h.EventBytes == 0 && !paper.Converted()) __builtin_trap();

  if (h.Width > kMaxRoundTripSide || h.Height > kMaxRoundTripSide || !withRecording) return 0;
  const TPictureResult saved = SavePicture(paper, scratch.Saved, packet);
  if (!saved.Ok) return 0;  // the scratch folder may be full
  TPaper again;
  TEventPacket againPacket;
  const TPictureResult reloaded = LoadPicture(again, scratch.Saved, againPacket);
  if (!reloaded.Ok || reloaded.RecordingRejected) __builtin_trap();
  if (DescribeDocument(again) != DescribeDocument(paper) || again.Converted() != paper.Converted()) __builtin_trap();
  // The reloaded recording is the saved one with one more evResetUndo.
  std::vector<uint8_t> expected = Bytes(packet);
  expected.push_back(uint8_t(evResetUndo & 0xFF));
  expected.push_back(uint8_t(evResetUndo >> 8));
  if (Bytes(againPacket) != expected) __builtin_trap();
  return 0;
}
