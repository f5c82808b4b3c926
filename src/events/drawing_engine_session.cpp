/*
 * Merges the participants' streams into the one recording of a session. OpenSessionDocument builds
 * the document and empties the streams, then BeginSessionRecording writes the layout as events and
 * notes in CopiedBytes how far each stream is already covered. MergeSlots moves those marks
 * forward, appending through CopyWholeEvents in slot order on each pass.
 */
#include <algorithm>

#include "events/drawing_engine.h"

namespace quillora {

int32_t CopyWholeEvents(const TMyMemory& Source, int32_t From, int32_t Limit, TEventPacket& Target,
                        bool SkipOfflineOnly) {
  const uint8_t* Data = Source.Memory();
  const int32_t End = std::clamp(Limit, 0, Source.Size());
  int32_t At = std::max(From, 0);
  while (End - At >= 2) {
    const TEventMeasure M = MeasureEvent(Data + At, End - At);
    // The interpreter reads only the opcode of these and goes on after it.
    if (M.Extent == TEventExtent::Unknown || M.Opcode == evNewCanvas2 || M.Opcode == evEnd) {
      At += 2;
      continue;
    }
    // With events of 4 and 8 bytes and a limit of 10, the first is copied and 4 is returned; the
    // next call resumes there.
    if (M.Extent != TEventExtent::Whole) break;
    if (!(SkipOfflineOnly && IsOfflineOnlyEvent(M.Opcode))) Target.Memory().WriteBlock(Data + At, M.Length);
    At += M.Length;
  }
  return At;
}

bool TDrawingEngine::OpenSessionDocument(int32_t Width, int32_t Height, int32_t Members, int32_t LayersPerMember,
                                         int32_t Own, uint32_t Now) {
  if (!CanvasSizeFits(Width, Height) || Members < 2 || Members > kParticipantSlots || LayersPerMember < 1 ||
      LayersPerMember > 4 || Own < 0 || Own >= Members)
    return false;
  if (!Paper.NewDocument("NONAME", Width, Height)) return false;
  TLayerMng& Stack = *Paper.Layers();
  Stack.Flow().SetSlotCount(kParticipantSlots);
  // Layer 0 comes with the new document, so the count starts at 1.
  for (int32_t i = 1; i < Members * LayersPerMember; ++i) Stack.AddLayer(bmMultiply);
  Paper.SetOwnParticipant(Own);
  Paper.SetParticipantCount(Members);
  // With 3 layers per member, Own 2 has layers 6 to 8 and starts on 6.
  Stack.SetActive(Own * LayersPerMember);
  for (TEventPacket& Stream : Streams) Stream.Clear();
  // Must precede BeginSessionRecording: LocalSlot answers 0 until the session is set.
  Paper.SetSession(1);
  LastReplayStep = Now;
  BeginSessionRecording();
  return true;
}

void TDrawingEngine::BeginSessionRecording() {
  Recording.Clear();
  const TLayerMng* Stack = Paper.Layers();
  if (Stack) {
    Recording.WriteNewCanvas(Stack->Width(), Stack->Height());
    Recording.WritePaperColor(Stack->PaperColor());
    for (int32_t i = 1; i <= Stack->LastIndex(); ++i) Recording.WriteNewLayer(Stack->LayerMode(i));
    for (int32_t i = 0; i <= Stack->LastIndex(); ++i) {
      // Layer 0 gets no evNewLayer to carry its mode, so a differing one needs its own event.
      if (i == 0 && Stack->LayerMode(0) != bmMultiply) Recording.WriteLayerBlend(0, Stack->LayerMode(0));
      if (!Stack->LayerVisible(i)) Recording.WriteLayerVisible(i, false);
      if (Stack->LayerOpacity(i) != 255) Recording.WriteLayerOpacity(i, Stack->LayerOpacity(i));
    }
    Recording.WriteSelectLayer(Stack->ActiveIndex());
  }
  // What the streams hold now is already in the document as it stands.
  const int32_t Local = LocalSlot();
  for (int32_t s = 0; s < kParticipantSlots; ++s) {
    const TMyMemory& Memory = Streams[size_t(s)].Memory();
    // These are the limits MergeSlots uses, so the first merge neither repeats nor misses an
    // event.
    CopiedBytes[size_t(s)] = s == Local ? Memory.Size() : Memory.ReadPosition();
  }
}

void TDrawingEngine::MergeSlots(int32_t LocalSlot) {
  for (int32_t s = 0; s < kParticipantSlots; ++s) {
    const TEventPacket& Stream = Streams[size_t(s)];
    // Nothing is lost by skipping: the mark stays, and a later pass takes the events.
    if (Stream.InStroke()) continue;
    const TMyMemory& Memory = Stream.Memory();
    const int32_t Limit = s == LocalSlot ? Memory.Size() : Memory.ReadPosition();
    int32_t& Copied = CopiedBytes[size_t(s)];
    if (Copied >= Limit) continue;
    Copied = CopyWholeEvents(Memory, Copied, Limit, Recording, true);
  }
}

}  // namespace quillora
