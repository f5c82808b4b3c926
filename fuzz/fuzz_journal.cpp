// A crash journal as a crash, a full disk or a damaged device may leave it:
// the reader takes the records up to the first that is cut or fails its
// checksum, and what it hands out replays onto an empty window or is
// refused without a change.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "events/drawing_engine.h"
#include "events/paper_view.h"
#include "events/recovery_journal.h"
#include "replay.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

// The journal is read by name; a memory file system keeps that fast.
class TScratch {
 public:
  TScratch() {
    std::error_code error;
    fs::path dir = "/dev/shm";
    if (!fs::is_directory(dir, error) || ::access(dir.c_str(), W_OK) != 0) dir = fs::temp_directory_path(error);
    Path = (dir / ("quillora_fuzz_journal_" + std::to_string(::getpid()) + ".wpj")).string();
  }
  ~TScratch() {
    std::error_code error;
    fs::remove(Path, error);
  }
  std::string Path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TScratch scratch;
  std::FILE* file = std::fopen(scratch.Path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return 0;

  std::string reason;
  const auto contents = ReadJournal(scratch.Path, &reason);
  if (!contents) {
    if (reason.empty()) __builtin_trap();
    return 0;
  }
  const TJournalHeader& h = contents->Header;
  if (!CanvasSizeFits(h.Width, h.Height) || h.BaseLength < 0) __builtin_trap();
  if (h.Origin == TJournalOrigin::FreshDocument && h.BaseLength != 0) __builtin_trap();
  if (contents->Damaged && !contents->TornTail) __builtin_trap();
  if (contents->Events.size() > size) __builtin_trap();

  const int32_t events = int32_t(contents->Events.size());
  if (h.Origin != TJournalOrigin::FreshDocument ||
      !fuzz::CanvasEventsWithin(contents->Events.data(), events, 1.0f, fuzz::kMaxFuzzCanvasSide))
    return 0;
  TDrawingEngine engine;
  TNullPaperView view;
  if (!JournalMatches(engine, h)) __builtin_trap();
  const TEngineResult replayed = ReplayJournal(engine, contents->Events, view);
  const TMyMemory& local = engine.Streams[0].Memory();
  if (!replayed.Ok) {
    // Refused: the window is as it was.
    if (engine.Paper.HasDocument() || local.Size() != 0) __builtin_trap();
    return 0;
  }
  if (local.Size() != events) __builtin_trap();
  fuzz::CheckDocument(engine.Paper);
  return 0;
}
