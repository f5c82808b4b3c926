// A recording file from anyone: the recording check decides, and what it
// accepts must read back event by event, through every reader, within the
// bytes it loaded, and replay through the interpreter from an empty
// document as an import does (canvases above 1024 per side are left out to
// keep each input fast).
//
// Input: the file as it stands. The first byte after the first evEnd, which
// the check ignores like the rest of the tail, picks the replay scale.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "event_reading.h"
#include "replay.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"

using namespace quillora;

namespace {

bool SameBytes(const TMyMemory& a, const TMyMemory& b) {
  return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  const int32_t length = int32_t(size);
  TMyMemory source(length);
  source.WriteBlock(data, length);

  // What a rejected file must leave alone.
  static constexpr uint8_t kEarlier[] = {0x00, 0x02, 0x10, 0x00, 0x10, 0x00, 0xFF, 0xFF};
  TEventPacket packet;
  packet.Memory().WriteBlock(kEarlier, int32_t(sizeof kEarlier));
  packet.Memory().Skip(2);

  const TRecordingCheck check = CheckRecording(data, length);
  std::string reason;
  const bool accepted = packet.CheckAndLoad(source, &reason);
  if (accepted != check.Accepted) __builtin_trap();
  if (!accepted) {
    if (reason.empty() || reason != check.Reason) __builtin_trap();
    if (packet.Memory().Size() != int32_t(sizeof kEarlier) || packet.Memory().ReadPosition() != 2 ||
        std::memcmp(packet.Memory().Memory(), kEarlier, sizeof kEarlier) != 0)
      __builtin_trap();
    return 0;
  }
  if (check.Length <= 0 || check.Length > length || check.Events < 2) __builtin_trap();
  if (packet.Memory().Size() != check.Length || packet.Memory().ReadPosition() != 0 || packet.InStroke() ||
      std::memcmp(packet.Memory().Memory(), data, size_t(check.Length)) != 0)
    __builtin_trap();

  // Loading a packet from its own memory must give the same recording.
  TEventPacket self;
  self.Memory().WriteBlock(data, length);
  if (!self.CheckAndLoad(self.Memory()) || !SameBytes(self.Memory(), packet.Memory())) __builtin_trap();

  const float scale = length > check.Length ? fuzz::PickScale(data[check.Length]) : 1.0f;
  packet.SetScale(scale);
  fuzz::TEventFields fields;
  int32_t events = 0;
  for (;;) {
    // Every event of an accepted recording is whole, look-ahead included.
    if (!packet.HasWholeEvent()) __builtin_trap();
    const fuzz::TReadOutcome outcome = fuzz::ReadOneEvent(packet, fields);
    if (outcome == fuzz::TReadOutcome::Unknown) __builtin_trap();
    ++events;
    if (outcome == fuzz::TReadOutcome::End) break;
  }
  if (events != check.Events || packet.Memory().ReadPosition() != packet.Memory().Size()) __builtin_trap();

  // Importers refuse a recording whose canvases do not fit after the scale.
  if (!RecordingCanvasFits(data, check.Length, scale) ||
      !fuzz::CanvasEventsWithin(data, check.Length, scale, fuzz::kMaxFuzzCanvasSide))
    return 0;
  packet.Memory().Rewind();
  TPaper paper;
  TStroke brush;
  fuzz::TReplay replay(paper, packet, brush);
  for (int32_t calls = 0;; ++calls) {
    const fuzz::TReplay::TStep step = replay.Step();
    // Every event of an accepted recording is whole, so the replay never waits.
    if (step == fuzz::TReplay::TStep::Waiting) __builtin_trap();
    if (step == fuzz::TReplay::TStep::Stopped) break;
    if (calls > check.Length) __builtin_trap();  // no progress
  }
  replay.Finish();
  return 0;
}
