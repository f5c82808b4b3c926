// A peer's event stream as the receive pump sees it: bytes arriving in
// pieces cut anywhere, appended to the participant's slot of a session's
// drawing engine and taken event by event as soon as the whole-event rule
// allows, with no check beforehand: events the sender may not apply are
// screened out, a word that is no event stops the stream for good, the rest
// is interpreted into the shared document, and the update step merges what
// was interpreted into the session's recording. The same pieces also go to a
// bare packet read through the packet's readers alone.
//
// Input: byte 0 holds the number of piece sizes (low four bits) and the
// replay scale (high four bits); then that many bytes, each a piece size
// minus one, used in turn; then the stream. No piece sizes: one piece.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "event_reading.h"
#include "events/drawing_engine.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "net/session.h"
#include "replay.h"

using namespace quillora;

namespace {

// Three participants with two layers each; this side is participant 0, the
// stream is participant 1's.
constexpr int32_t kMembers = 3;
constexpr int32_t kLayersPerMember = 2;
constexpr int32_t kPeer = 1;

// What the merge took from the peer must be whole events of the table that
// a session keeps, and the merged recording must pass the recording check.
void CheckMerged(const TEventPacket& recording, int32_t layoutBytes) {
  const uint8_t* data = recording.Memory().Memory();
  const int32_t size = recording.Memory().Size();
  for (int32_t at = layoutBytes; at < size;) {
    const TEventMeasure m = MeasureEvent(data + at, size - at);
    if (m.Extent != TEventExtent::Whole) __builtin_trap();
    if (m.Opcode == evEnd || m.Opcode == evNewCanvas2 || IsOfflineOnlyEvent(m.Opcode)) __builtin_trap();
    at += m.Length;
  }
  std::vector<uint8_t> ended(data, data + size);
  ended.push_back(uint8_t(evEnd & 0xFF));
  ended.push_back(uint8_t(evEnd >> 8));
  if (!CheckRecording(ended.data(), int32_t(ended.size())).Accepted) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  const size_t pieceCount = data[0] & 15;
  if (size < 1 + pieceCount) return 0;
  const uint8_t* pieces = data + 1;
  const uint8_t* stream = data + 1 + pieceCount;
  const size_t streamSize = size - 1 - pieceCount;
  const float scale = fuzz::PickScale(data[0] >> 4);

  TEventPacket read;
  read.SetScale(scale);
  fuzz::TEventFields fields;
  bool lost = false;  // a word that is no event: the readers cannot go past it

  TDrawingEngine engine;
  if (!engine.OpenSessionDocument(160, 120, kMembers, kLayersPerMember, 0, 0)) __builtin_trap();
  const int32_t layoutBytes = engine.Recording.Memory().Size();
  TEventPacket& slot = engine.Streams[size_t(kPeer)];
  slot.SetScale(scale);
  fuzz::TReplay replay(engine.Paper, slot, engine.Strokes[size_t(kPeer)]);
  bool stopped = false;

  size_t fed = 0;
  for (size_t piece = 0; fed < streamSize; ++piece) {
    const size_t want = pieceCount == 0 ? streamSize : size_t(pieces[piece % pieceCount]) + 1;
    const size_t n = std::min(want, streamSize - fed);
    read.Memory().WriteBlock(stream + fed, int32_t(n));
    slot.Memory().WriteBlock(stream + fed, int32_t(n));
    fed += n;

    while (!lost && read.HasWholeEvent()) {
      const int32_t before = read.Memory().ReadPosition();
      if (fuzz::ReadOneEvent(read, fields) == fuzz::TReadOutcome::Unknown) {
        if (read.Memory().ReadPosition() != before) __builtin_trap();
        lost = true;
      }
    }
    if (read.Memory().ReadPosition() > read.Memory().Size()) __builtin_trap();

    // The receive passes while this piece lasts, then the update step's merge.
    while (ScreenPeerEvents(slot, kPeer, kLayersPerMember, stopped) && replay.Step() != fuzz::TReplay::TStep::Waiting) {
    }
    engine.MergeSlots();
    CheckMerged(engine.Recording, layoutBytes);
  }
  replay.Finish();
  return 0;
}
