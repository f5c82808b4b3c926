#include <cstdint>
#include <ostream>

#include "cli/cli_command.h"
#include "events/event_packet.h"
#include "events/event_table.h"

namespace quillora {

namespace {

struct TRecordingFacts {
  int64_t Bytes = 0;
  int64_t Events = 0;
  int64_t Strokes = 0;
  int64_t Points = 0;
  // The canvas the recording creates; 0 x 0 when it starts with
  // evNewCanvas2, on which a replay stops before any document exists.
  int32_t Width = 0;
  int32_t Height = 0;
};

// Walks an accepted recording event by event, from its start to its evEnd.
TRecordingFacts GatherFacts(TEventPacket& packet) {
  TRecordingFacts facts;
  TMyMemory& memory = packet.Memory();
  facts.Bytes = memory.Size();
  memory.Rewind();
  while (memory.Available() > 0) {
    const TEventMeasure m = MeasureEvent(memory.ReadPointer(), memory.Available());
    if (m.Extent != TEventExtent::Whole) break;
    const int32_t start = memory.ReadPosition();
    ++facts.Events;
    if (IsStrokeOpcode(m.Opcode)) {
      ++facts.Strokes;
      facts.Points += (m.Length - m.Info->Length) / m.Info->ItemLength;
    } else if (m.Opcode == evNewCanvas && start == 0) {
      packet.ReadOpcode();
      packet.ReadNewCanvas(facts.Width, facts.Height);
    }
    memory.Skip(start + m.Length - memory.ReadPosition());
    if (m.Opcode == evEnd) break;
  }
  memory.Rewind();
  return facts;
}

}  // namespace

int RunInfo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    ReportError(err, "usage: quillora-cli info FILE");
    return kExitUsage;
  }
  TEventPacket packet;
  const TRecordingInput input = LoadRecordingInput(args[0], packet);
  if (input.Outcome == TRecordingInput::TOutcome::Failed) {
    ReportError(err, input.Message);
    return kExitUsage;
  }
  if (input.Outcome == TRecordingInput::TOutcome::Rejected) {
    out << "rejected: " << input.Message << '\n';
    return kExitRejected;
  }
  const TRecordingFacts facts = GatherFacts(packet);
  out << "bytes: " << facts.Bytes << '\n'
      << "events: " << facts.Events << '\n'
      << "strokes: " << facts.Strokes << '\n'
      << "points: " << facts.Points << '\n'
      << "width: " << facts.Width << '\n'
      << "height: " << facts.Height << '\n';
  return kExitSuccess;
}

}  // namespace quillora
