#include <cstdint>
#include <cstdio>
#include <ostream>

#include "cli/cli_command.h"
#include "document/layer_stack.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/picture_file.h"
#include "events/replay_index.h"

namespace quillora {

namespace {

struct TRecordingFacts {
  int64_t Bytes = 0;
  int64_t Events = 0;
  int64_t Strokes = 0;
  int64_t Points = 0;
  // The events a replay applies, which render --until counts.
  int64_t ReplayEvents = 0;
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
  facts.ReplayEvents = TRecordingIndex(memory).EventCount();
  return facts;
}

void PrintRecordingFacts(std::ostream& out, const TRecordingFacts& facts) {
  out << "bytes: " << facts.Bytes << '\n'
      << "events: " << facts.Events << '\n'
      << "strokes: " << facts.Strokes << '\n'
      << "points: " << facts.Points << '\n'
      << "width: " << facts.Width << '\n'
      << "height: " << facts.Height << '\n'
      << "replay_events: " << facts.ReplayEvents << '\n';
}

void PrintLayer(std::ostream& out, int32_t index, int mode, int opacity, int visible) {
  out << "layer " << index << ": mode " << mode << " opacity " << opacity << " visible " << visible << '\n';
}

// The picture as opening it would build it: a visible byte other than 0
// leaves a layer visible, omitted layer data leave the one default layer,
// and a picture without a recording is converted.
void PrintPictureFacts(std::ostream& out, const TPictureLayout& picture) {
  const TPictureHeader& header = picture.Header;
  char paper[16];
  std::snprintf(paper, sizeof paper, "%06X", unsigned(header.PaperColor & 0xFFFFFFu));
  const bool converted = header.Converted != 0 || header.EventBytes == 0;
  const size_t layers = picture.Layers.empty() ? 1 : picture.Layers.size();
  out << "paper: " << paper << '\n'
      << "layers: " << layers << '\n'
      << "active: " << (picture.Layers.empty() ? 0 : picture.ActiveLayer) << '\n'
      << "converted: " << (converted ? 1 : 0) << '\n'
      << "event_bytes: " << header.EventBytes << '\n';
  if (picture.Layers.empty()) {
    const TLayerMng fresh(1, 1);
    const TLayer& layer = *fresh.Layer(0);
    PrintLayer(out, 0, int(layer.Mode()), int(layer.Opacity()), layer.Visible() ? 1 : 0);
    return;
  }
  for (size_t i = 0; i < picture.Layers.size(); ++i) {
    const TPictureLayerRecord& record = picture.Layers[i];
    PrintLayer(out, int32_t(i), int(record.Mode), int(record.Opacity), record.Visible == 0 ? 0 : 1);
  }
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
  // A picture without a recording is still a picture: its recording facts
  // are all zero. Any other rejection is the verdict.
  const bool noRecording = input.Outcome == TRecordingInput::TOutcome::Rejected && input.Picture &&
                           input.Picture->Header.EventBytes == 0;
  if (input.Outcome == TRecordingInput::TOutcome::Rejected && !noRecording) {
    out << "rejected: " << input.Message << '\n';
    return kExitRejected;
  }
  PrintRecordingFacts(out, noRecording ? TRecordingFacts{} : GatherFacts(packet));
  if (input.Picture) PrintPictureFacts(out, *input.Picture);
  return kExitSuccess;
}

}  // namespace quillora
