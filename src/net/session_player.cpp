/*
 * Replays a recording as drawing of the local participant. Load cuts the bytes into whole events
 * and keeps those a session accepts; each PlayNext call then moves one event onto the
 * participant's layers, appends it to the local stream and interprets it at once. Next_ goes
 * forward until Load sets it back.
 */
#include "net/session_player.h"

#include "net/session.h"

namespace quillora {

void TSessionPlayer::Load(const TMyMemory& Recording) {
  Events_.clear();
  Next_ = 0;
  const uint8_t* Data = Recording.Memory();
  const int32_t Size = Recording.Size();
  int32_t At = 0;
  while (Size - At >= 2) {
    const TEventMeasure M = MeasureEvent(Data + At, Size - At);
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd) break;
    if (M.Opcode != evNewCanvas2 && !IsOfflineOnlyEvent(M.Opcode)) Events_.emplace_back(Data + At, Data + At + M.Length);
    At += M.Length;
  }
}

bool TSessionPlayer::PlayNext(TDrawingEngine& Engine, int32_t LayersPerMember, TPaperView& View) {
  // A layer count of 0 would divide by zero in the remainder below.
  if (Finished() || LayersPerMember <= 0) return false;
  std::vector<uint8_t>& Event = Events_[Next_++];
  const uint16_t Opcode = uint16_t(Event[0] | (Event[1] << 8));
  const int32_t Own = Engine.Paper.OwnParticipant();
  // Byte 2, after the two-byte opcode, is the layer: with 4 layers each and participant 2, layer 5
  // becomes 2 x 4 + 1 = 9.
  if (EventNamesLayer(Opcode) && Event.size() >= 3)
    Event[2] = uint8_t(Own * LayersPerMember + Event[2] % LayersPerMember);

  TEventPacket& Stream = Engine.Streams[size_t(Engine.LocalSlot())];
  TStroke& Brush = Engine.Strokes[size_t(Engine.LocalSlot())];
  TMyMemory& Memory = Stream.Memory();
  // What the stream holds already was applied when it was written.
  if (!Stream.InStroke()) Memory.Skip(Memory.Available());
  Memory.WriteBlock(Event.data(), int32_t(Event.size()));
  // Applied as the window applies its own edits: through to the last point,
  // so the stream holds no open stroke afterwards.
  for (;;) {
    const int32_t Before = Memory.ReadPosition();
    const bool WasInStroke = Stream.InStroke();
    uint16_t Decoded = 0;
    bool RefreshAll = false;
    Engine.Paper.Interpret(Stream, Brush, View, Decoded, RefreshAll);
    // One call may handle just part of the event; the loop ends when neither the read position nor
    // the stroke state has changed.
    if (Memory.ReadPosition() == Before && WasInStroke == Stream.InStroke()) break;
  }
  if (Opcode <= kLastStrokeOpcode) ++Engine.ChangeCount;
  return true;
}

}  // namespace quillora
