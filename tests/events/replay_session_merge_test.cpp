/*
 * Checks that what a drawing session records can be replayed offline into the same picture. The
 * tests build on one another: first which events a session skips, then copying whole events
 * between streams, then the merge of the participants' streams into one recording, and at last two
 * engines that draw and exchange bytes. The rule behind them is that a stream enters the recording
 * in whole events and once only: the local slot up to its write end, a remote slot up to where the
 * interpreter has read. CopiedBytes holds the place reached for each slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "events/drawing_engine.h"
#include "events/stroke_recording.h"

namespace quillora {
namespace {

using TBytes = std::vector<uint8_t>;

using test::Append;
using test::Bytes;
using test::Recorded;

// The document line without the active layer, which is each participant's
// own in a session.
std::string WithoutActive(std::string Text) {
  // Cuts from " active " up to " layers ", which itself stays. If either word is missing the text
  // comes back unchanged.
  const size_t At = Text.find(" active ");
  const size_t End = Text.find(" layers ", At);
  if (At != std::string::npos && End != std::string::npos) Text.erase(At, End - At);
  return Text;
}

// ---- the offline-only rows ----

// A 16 x 12 document: layer 0 with a red block (one undo step), layer 1 with
// a blue block, both multiply and visible; layer 1 active.
std::unique_ptr<TPaper> SmallDocument() {
  auto Doc = std::make_unique<TPaper>();
  TEventPacket P;
  P.WriteNewCanvas(16, 12);
  P.WriteFillRect(0, 1, 1, 5, 4, 0xFF0000);
  P.WriteNewLayer(bmMultiply);
  P.WriteFillRect(1, 8, 6, 4, 3, 0x0000FF);
  P.WriteEnd();
  TStroke Brush;
  TNullPaperView View;
  uint16_t Op;
  bool All;
  // Each call takes the stream one step further; the evEnd written last is what ends the loop.
  while (Doc->Interpret(P, Brush, View, Op, All)) {
  }
  return Doc;
}

// Describes the small document after one event, offline or in a session. The document is built
// anew each time and the session is switched on only afterwards, because a session would skip the
// evNewLayer that builds it.
std::string AfterEvent(const TBytes& Event, bool Session) {
  auto Doc = SmallDocument();
  Doc->SetSession(Session ? 1 : 0);
  TEventPacket P;
  Append(P, Event);
  P.WriteEnd();
  TStroke Brush;
  TNullPaperView View;
  uint16_t Op;
  bool All;
  while (Doc->Interpret(P, Brush, View, Op, All)) {
  }
  // Brings the composite up to date first, so that the description does not depend on what the
  // interpreter happened to redraw.
  Doc->RecompositeAll();
  return DescribeDocument(*Doc);
}

// Compares the table with what the interpreter does. Each event is applied offline, where it must
// change the document, and then in a session; it is offline-only exactly when the session leaves
// the document as it was.
TEST(ReplaySessionMerge, OfflineOnlyEventsAreExactlyThoseASessionLeavesAlone) {
  const TStroke Pen = ExactBrush(btPen, 0, 0x00FF00);
  const std::vector<TIntPoint> Triangle = {{0, 0}, {10, 0}, {0, 8}};
  // The values are picked to have an effect on the small document: undo takes back layer 0's red
  // block, and selecting layer 0 moves away from the active layer 1.
  const std::map<uint16_t, TBytes> Events = {
      {evStroke, Recorded([&](TEventPacket& P) {
         WriteStroke(P, Pen, {{2, 2, 1}, {8, 6, 1}, {12, 9, 1}});
       })},
      {evNewLayer, Recorded([](TEventPacket& P) { P.WriteNewLayer(bmAdd); })},
      {evDeleteLayer, Recorded([](TEventPacket& P) { P.WriteDeleteLayer(1); })},
      {evCombineLayers, Recorded([](TEventPacket& P) { P.WriteCombineLayers(); })},
      {evCopyLayer, Recorded([](TEventPacket& P) { P.WriteCopyLayer(0); })},
      {evMoveLayer, Recorded([](TEventPacket& P) { P.WriteMoveLayer(0, 1); })},
      {evCombineLower, Recorded([](TEventPacket& P) { P.WriteCombineLower(1); })},
      {evUndo, Recorded([](TEventPacket& P) { P.WriteUndo(0); })},
      {evSelectLayer, Recorded([](TEventPacket& P) { P.WriteSelectLayer(0); })},
      {evLayerVisible, Recorded([](TEventPacket& P) { P.WriteLayerVisible(0, false); })},
      {evLayerOpacity, Recorded([](TEventPacket& P) { P.WriteLayerOpacity(0, 100); })},
      {evLayerBlend, Recorded([](TEventPacket& P) { P.WriteLayerBlend(0, bmAdd); })},
      {evLayerSolo, Recorded([](TEventPacket& P) { P.WriteLayerSolo(0); })},
      {evLayerFlipV, Recorded([](TEventPacket& P) { P.WriteLayerFlipV(0); })},
      {evLayerMirror, Recorded([](TEventPacket& P) { P.WriteLayerMirror(0); })},
      {evLayerRotate180, Recorded([](TEventPacket& P) { P.WriteLayerRotate180(0); })},
      {evLayerNegative, Recorded([](TEventPacket& P) { P.WriteLayerNegative(0); })},
      {evClearLayer, Recorded([](TEventPacket& P) { P.WriteClearLayer(0); })},
      {evFillLayer, Recorded([](TEventPacket& P) { P.WriteFillLayer(0, 0x00FF00); })},
      {evOffsetLayer, Recorded([](TEventPacket& P) { P.WriteOffsetLayer(0, 2, 1); })},
      {evClearRect, Recorded([](TEventPacket& P) { P.WriteClearRect(0, 0, 0, 4, 4); })},
      {evFillRect, Recorded([](TEventPacket& P) { P.WriteFillRect(0, 0, 0, 4, 4, 0x00FF00); })},
      {evClearPolygon, Recorded([&](TEventPacket& P) { P.WriteClearPolygon(0, Triangle); })},
      {evFillPolygon, Recorded([&](TEventPacket& P) { P.WriteFillPolygon(0, 0x00FF00, Triangle); })},
      {evLine, Recorded([&](TEventPacket& P) { P.WriteLine(Pen, btPen, 1, 10, 14, 2); })},
      {evNewCanvas, Recorded([](TEventPacket& P) { P.WriteNewCanvas(20, 10); })},
      {evPaperColor, Recorded([](TEventPacket& P) { P.WritePaperColor(0x00FF00); })},
      {evCanvasSize, Recorded([](TEventPacket& P) { P.WriteCanvasSize(20, 12, 0); })},
      {evResolution, Recorded([](TEventPacket& P) { P.WriteResolution(8, 6); })},
      {evRotateRight, Recorded([](TEventPacket& P) { P.WriteRotateRight(); })},
      {evRotateLeft, Recorded([](TEventPacket& P) { P.WriteRotateLeft(); })},
      {evResetUndo, Recorded([](TEventPacket& P) { P.WriteResetUndo(); })},
      {evResetLayerUndo, Recorded([](TEventPacket& P) { P.WriteResetLayerUndo(0); })},
      {evFlipV, Recorded([](TEventPacket& P) { P.WriteFlipV(); })},
      {evMirror, Recorded([](TEventPacket& P) { P.WriteMirror(); })},
      {evRotate180, Recorded([](TEventPacket& P) { P.WriteRotate180(); })},
      {evNegative, Recorded([](TEventPacket& P) { P.WriteNegative(); })},
  };
  // The document after evEnd alone, the state that counts as unchanged.
  const std::string Start = AfterEvent({}, false);
  for (const TEventInfo& Row : EventTable()) {
    if (Row.First == evEnd || Row.First == evNewCanvas2) {
      EXPECT_FALSE(IsOfflineOnlyEvent(Row.First)) << Row.Name << " stops the interpreter in either mode";
      continue;
    }
    SCOPED_TRACE(Row.Name);
    const auto Found = Events.find(Row.First);
    // A new row in the event table fails here until it gets a case above.
    ASSERT_NE(Found, Events.end()) << "every event needs a case";
    // Without an offline effect, an unchanged session document would say nothing about skipping.
    ASSERT_NE(AfterEvent(Found->second, false), Start) << "the case must change an offline document";
    const bool SessionChanged = AfterEvent(Found->second, true) != Start;
    // A session applies evSelectLayer to the participant's working copy
    // only, which no document figure shows; it is not skipped.
    if (Row.First == evSelectLayer) {
      EXPECT_FALSE(IsOfflineOnlyEvent(Row.First));
      continue;
    }
    EXPECT_EQ(IsOfflineOnlyEvent(Row.First), !SessionChanged);
  }
  // The stroke row was tried with one opcode only; this covers the rest of its range.
  for (uint16_t Tool = evStroke; Tool <= kLastStrokeOpcode; ++Tool) EXPECT_FALSE(IsOfflineOnlyEvent(Tool));
}

// ---- copying whole events ----

TEST(ReplaySessionMerge, CopyTakesWholeEventsOnlyAndResumesWhereItStopped) {
  const TBytes Fill = Recorded([](TEventPacket& P) { P.WriteFillRect(0, 1, 2, 3, 4, 0x123456); });
  const std::vector<TIntPoint> Square = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  const TBytes Polygon = Recorded([&](TEventPacket& P) { P.WriteFillPolygon(1, 0x654321, Square); });

  TEventPacket Source, Target;
  Append(Source, Fill);
  // The event is cut before its point count is complete, so its full length cannot be known yet.
  Source.Memory().WriteBlock(Polygon.data(), 7);  // up to the count's first byte
  int32_t At = CopyWholeEvents(Source.Memory(), 0, Source.Memory().Size(), Target, true);
  // The result is the place to resume from: the end of the last whole event, not the end of the
  // data.
  EXPECT_EQ(At, int32_t(Fill.size()));
  EXPECT_EQ(Bytes(Target), Fill);

  // Seven bytes are there already and one is held back, hence the 8. The count can now be read,
  // but the last point is incomplete.
  Source.Memory().WriteBlock(Polygon.data() + 7, int32_t(Polygon.size()) - 8);  // one byte short
  At = CopyWholeEvents(Source.Memory(), At, Source.Memory().Size(), Target, true);
  EXPECT_EQ(At, int32_t(Fill.size())) << "the counted points are not all there";

  Source.Memory().WriteBlock(Polygon.data() + Polygon.size() - 1, 1);
  At = CopyWholeEvents(Source.Memory(), At, Source.Memory().Size(), Target, true);
  EXPECT_EQ(At, Source.Memory().Size());
  // Three calls, each starting where the one before stopped, add up to the source with nothing
  // lost or doubled.
  EXPECT_EQ(Bytes(Target), Bytes(Source));

  EXPECT_EQ(CopyWholeEvents(Source.Memory(), 0, 10, Target, true), 0) << "a limit inside the first event";
  EXPECT_EQ(CopyWholeEvents(Source.Memory(), 0, 1 << 30, Target, false), Source.Memory().Size())
      << "the limit is held to the data";
}

TEST(ReplaySessionMerge, CopyLeavesOutSkippedRowsAndWordsTheInterpreterPassesOver) {
  const TBytes Opacity = Recorded([](TEventPacket& P) { P.WriteLayerOpacity(2, 90); });
  const TBytes Fill = Recorded([](TEventPacket& P) { P.WriteFillRect(3, 0, 0, 2, 2, 0xFF); });
  // A session skips the new layer, the flip and the canvas size. The unknown word and the evEnd in
  // the middle are dropped in either mode, and the fill after them must still be reached.
  const TBytes Source = Recorded([&](TEventPacket& P) {
    P.WriteNewLayer(bmMultiply);
    Append(P, Opacity);
    P.WriteFlipV();
    P.WriteCanvasSize(100, 100, 4);
    P.Memory().WriteWord(0x7777);
    P.WriteEnd();
    Append(P, Fill);
  });
  TEventPacket In;
  Append(In, Source);

  TEventPacket Skipping, Keeping;
  // The result counts bytes read, not bytes copied, so it reaches the end although most of the
  // events were left out.
  EXPECT_EQ(CopyWholeEvents(In.Memory(), 0, In.Memory().Size(), Skipping, true), In.Memory().Size());
  TBytes Expected = Opacity;
  Expected.insert(Expected.end(), Fill.begin(), Fill.end());
  EXPECT_EQ(Bytes(Skipping), Expected);

  // With the last argument false the offline-only events are kept, so the copy is shorter by two
  // words of two bytes each.
  EXPECT_EQ(CopyWholeEvents(In.Memory(), 0, In.Memory().Size(), Keeping, false), In.Memory().Size());
  const size_t Words = 4;  // the unknown word and evEnd
  EXPECT_EQ(Bytes(Keeping).size(), Source.size() - Words);
}

// Whatever a peer sends, the copy walks the stream on the boundaries the
// interpreter reads it by, so "up to the read position" is always whole.
TEST(ReplaySessionMerge, CopyStaysInStepWithTheInterpreterOnAnyStream) {
  uint32_t Seed = 12345;
  // A small generator with wrapping unsigned arithmetic, so each run sees the same streams. The
  // lowest bits repeat soonest and are shifted out. Range must not be 0.
  auto Next = [&](uint32_t Range) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) % Range;
  };
  const auto Table = EventTable();
  for (int Round = 0; Round < 20; ++Round) {
    SCOPED_TRACE(Round);
    TEventPacket Stream;
    TMyMemory& M = Stream.Memory();
    for (int e = 0; e < 60; ++e) {
      // Three picks beyond the table stand for words that are no event.
      const uint32_t Pick = Next(Table.size() + 3);
      if (Pick >= Table.size()) {  // a word that is no event
        M.WriteWord(uint16_t(0x7000 + Next(0x800)));
        continue;
      }
      const TEventInfo& Row = Table[Pick];
      // Drops about half of the evEnd picks, as each one stops the interpreter.
      if (Row.First == evEnd && Next(2) == 0) continue;
      M.WriteWord(uint16_t(Row.First + Next(uint32_t(Row.Last - Row.First) + 1)));
      // Up to three items for events that carry a count, none for the others.
      const int32_t Count = Row.CountOffset >= 0 ? int32_t(Next(4)) : 0;
      for (int32_t b = 2; b < Row.Length; ++b) {
        uint8_t Byte = uint8_t(Next(256));
        // The count is stored low byte first, so the byte after it is 0. For rows without a count
        // CountOffset is negative and neither test matches, because b starts behind the opcode at
        // 2.
        if (b == Row.CountOffset) Byte = uint8_t(Count);
        if (b == Row.CountOffset + 1) Byte = 0;
        if (b == 2 && Row.First != evStroke) Byte = uint8_t(Next(3));  // mostly layers that exist
        M.WriteByte(Byte);
      }
      for (int32_t b = 0; b < Count * Row.ItemLength; ++b) M.WriteByte(uint8_t(Next(24)));
    }
    auto Doc = SmallDocument();
    Doc->SetSession(1);
    TStroke Brush;
    TNullPaperView View;
    uint16_t Op;
    bool All;
    TEventPacket Copy;
    // A stroke takes several calls, so the calls are not one per event. The cap only keeps a stuck
    // interpreter from hanging the test.
    for (int Calls = 0; Calls < 100000; ++Calls) {
      const int32_t Before = M.ReadPosition();
      Doc->Interpret(Stream, Brush, View, Op, All);
      if (!Stream.InStroke()) {
        Copy.Clear();
        // Copies from the start with the read position as the limit. If the two disagreed about
        // the length of any event so far, the limit would fall inside an event and the copy would
        // stop short of it.
        ASSERT_EQ(CopyWholeEvents(M, 0, M.ReadPosition(), Copy, true), M.ReadPosition());
      }
      // A call that reads nothing means that the rest is used up or not whole.
      if (M.ReadPosition() == Before) break;
    }
    // Without this, a round that stuck near the start would pass after hardly any checks.
    EXPECT_GT(M.ReadPosition(), M.Size() - 40) << "the stream was walked to its tail";
  }
}

// ---- the merge of the update step ----

TEST(ReplaySessionMerge, MergeTakesClosedEventsUpToTheWriteEndOrTheReadPosition) {
  TDrawingEngine E;
  ASSERT_TRUE(E.OpenSessionDocument(32, 24, 2, 2, 0, 0));
  // Opening the document already wrote its layout to the recording; merged events go behind it.
  const TBytes Welcome = Bytes(E.Recording);
  TNullPaperView View;

  // The local slot: one closed event, then an open stroke.
  const TBytes LocalFill = Recorded([](TEventPacket& P) { P.WriteFillRect(0, 1, 1, 3, 3, 0xFF0000); });
  Append(E.Streams[0], LocalFill);
  const TStroke Pen = ExactBrush(btPen, 1, 0x00FF00);
  E.Streams[0].WriteStrokeBegin(Pen, 4, 4, 1);
  // No end is written yet, and this holds back the whole slot, even the closed fill before the
  // stroke.
  E.Streams[0].WriteStrokePoint(Pen, 8, 8, 1);

  // The other slot: received, but only partly interpreted.
  const TBytes Opacity = Recorded([](TEventPacket& P) { P.WriteLayerOpacity(2, 100); });
  const TBytes Rest = Recorded([&](TEventPacket& P) {
    P.WriteNewLayer(bmMultiply);
    P.WriteFillRect(3, 0, 0, 4, 4, 0x0000FF);
  });
  Append(E.Streams[1], Opacity);
  Append(E.Streams[1], Rest);
  uint16_t Op;
  bool All;
  // Two calls read the opacity and the new layer, which leaves the fill received but unread.
  E.Paper.Interpret(E.Streams[1], E.Strokes[1], View, Op, All);
  E.Paper.Interpret(E.Streams[1], E.Strokes[1], View, Op, All);  // evNewLayer, skipped by the session

  E.MergeSlots();
  TBytes Expected = Welcome;
  Expected.insert(Expected.end(), Opacity.begin(), Opacity.end());
  EXPECT_EQ(Bytes(E.Recording), Expected) << "the local slot waits for its stroke";
  EXPECT_EQ(E.CopiedBytes[0], 0);
  // The skipped evNewLayer counts as done although it was not copied, or the next merge would look
  // at it again.
  EXPECT_EQ(E.CopiedBytes[1], E.Streams[1].Memory().ReadPosition());

  E.Streams[0].WriteStrokeEnd();
  E.Paper.Interpret(E.Streams[1], E.Strokes[1], View, Op, All);
  E.MergeSlots();
  const TBytes Local = Bytes(E.Streams[0]);
  // Slots are merged in order, the local slot 0 first. Its events are taken up to the write end,
  // although this test never ran them through the interpreter.
  Expected.insert(Expected.end(), Local.begin(), Local.end());
  // evNewLayer takes three bytes, the opcode and the mode, so the fill starts at 3.
  const TBytes RemoteFill(Rest.begin() + 3, Rest.end());
  Expected.insert(Expected.end(), RemoteFill.begin(), RemoteFill.end());
  EXPECT_EQ(Bytes(E.Recording), Expected);

  E.MergeSlots();
  EXPECT_EQ(Bytes(E.Recording), Expected) << "nothing is copied twice";

  // A slot whose stroke the interpreter is still replaying waits too.
  const TStroke Remote = ExactBrush(btPen, 2, 0x0000FF);
  Append(E.Streams[1], Recorded([&](TEventPacket& P) { WriteStroke(P, Remote, {{2, 2, 1}, {6, 6, 1}, {9, 3, 1}}); }));
  // One call starts the stroke without finishing it, so the read position is inside it and the
  // slot has nothing to give.
  E.Paper.Interpret(E.Streams[1], E.Strokes[1], View, Op, All);
  ASSERT_TRUE(E.Streams[1].InStroke());
  E.MergeSlots();
  EXPECT_EQ(Bytes(E.Recording), Expected);
}

TEST(ReplaySessionMerge, SessionDocumentAndItsWelcomeRecording) {
  TDrawingEngine E;
  // Each call breaks one limit: five participants, five layers each, slot 3 where three
  // participants have 0 to 2, and a width of 5001. None may leave a document behind.
  EXPECT_FALSE(E.OpenSessionDocument(600, 600, 5, 2, 0, 0));
  EXPECT_FALSE(E.OpenSessionDocument(600, 600, 3, 5, 0, 0));
  EXPECT_FALSE(E.OpenSessionDocument(600, 600, 3, 2, 3, 0));
  EXPECT_FALSE(E.OpenSessionDocument(5001, 600, 3, 2, 0, 0));
  EXPECT_FALSE(E.Paper.HasDocument());

  // Bytes left over from before; opening the session has to empty the stream.
  E.Streams[2].WriteFillRect(0, 0, 0, 1, 1, 0);
  ASSERT_TRUE(E.OpenSessionDocument(600, 400, 3, 2, 2, 777));
  EXPECT_EQ(E.Paper.Session(), 1);
  EXPECT_EQ(E.LocalSlot(), 2);
  EXPECT_EQ(E.Paper.ParticipantCount(), 3);
  EXPECT_EQ(E.Paper.Layers()->LayerCount(), 6);
  // Slot 2 with two layers each owns layers 4 and 5 and starts on the first of them.
  EXPECT_EQ(E.Paper.Layers()->ActiveIndex(), 4);
  EXPECT_EQ(E.Paper.Layers()->Flow().SlotCount(), 4);
  EXPECT_EQ(E.Streams[2].Memory().Size(), 0);
  EXPECT_EQ(E.LastReplayStep, 777u);
  EXPECT_EQ(E.CopiedBytes, (std::array<int32_t, 4>{}));

  const TBytes Expected = Recorded([](TEventPacket& P) {
    P.WriteNewCanvas(600, 400);
    P.WritePaperColor(0xFFFFFF);
    // The canvas brings one layer with it, so five more make the six of three participants with
    // two each.
    for (int i = 0; i < 5; ++i) P.WriteNewLayer(bmMultiply);
    P.WriteSelectLayer(4);
  });
  EXPECT_EQ(Bytes(E.Recording), Expected);

  // Attributes that differ from a new layer's are part of the layout.
  TLayerMng& Stack = *E.Paper.Layers();
  Stack.SetLayerMode(0, bmSubtract);
  Stack.SetLayerVisible(3, false);
  Stack.SetLayerOpacity(5, 40);
  Stack.SetPaperColor(0x102030);
  E.Streams[2].WriteFillRect(4, 0, 0, 1, 1, 0);
  // Starts the recording afresh from the document as it is now. The fill put into the stream above
  // must therefore count as copied, or the next merge would add it a second time.
  E.BeginSessionRecording();
  EXPECT_EQ(E.CopiedBytes[2], E.Streams[2].Memory().Size()) << "what the stream holds is in the document already";
  EXPECT_EQ(Bytes(E.Recording), Recorded([](TEventPacket& P) {
              P.WriteNewCanvas(600, 400);
              P.WritePaperColor(0x102030);
              for (int i = 0; i < 5; ++i) P.WriteNewLayer(bmMultiply);
              P.WriteLayerBlend(0, bmSubtract);
              P.WriteLayerVisible(3, false);
              P.WriteLayerOpacity(5, 40);
              P.WriteSelectLayer(4);
            }));
}

// ---- a whole session, both sides ----

// One side of a session as the update step drives it: the receive pass
// interprets one step of the other participant, then, unless the local
// stroke is open, the merge and the send.
struct TSide {
  TDrawingEngine E;
  TStroke Brush;  // the frame's brush
  // How much of the own stream the peer has been given; a later update sends only what was added
  // since.
  int32_t Sent = 0;
  TNullPaperView View;

  TEventPacket& Own() { return E.Streams[size_t(E.LocalSlot())]; }
  // Works for two participants only, with slots 0 and 1.
  int32_t Other() const { return 1 - E.LocalSlot(); }

  void Update(TSide& Peer) {
    uint16_t Op;
    bool All;
    E.Paper.Interpret(E.Streams[size_t(Other())], E.Strokes[size_t(Other())], View, Op, All);
    // While the local stroke is open nothing is merged or sent, though the other side's events go
    // on being interpreted.
    if (E.LocalStrokeOpen()) return;
    E.MergeSlots();
    const TMyMemory& M = Own().Memory();
    // The bytes go into the slot that carries the sender's number on the receiving side, so both
    // sides use the same numbering.
    Peer.E.Streams[size_t(E.LocalSlot())].Memory().WriteBlock(M.Memory() + Sent, M.Size() - Sent);
    Sent = M.Size();
  }

  // Keeps the brush for the points that follow. If the paper refuses the stroke, the ASSERT
  // returns before anything is written to the stream.
  void Begin(const TStroke& With, float X, float Y, float P) {
    Brush = With;
    ASSERT_TRUE(E.Paper.BeginStroke(Brush, X, Y, P));
    Own().WriteStrokeBegin(Brush, X, Y, P);
  }
  // Draws and records the same values, so the peer can repeat the stroke from the stream alone.
  void To(float X, float Y, float P) {
    E.Paper.StrokeTo(Brush, View, X, Y, P);
    Own().WriteStrokePoint(Brush, X, Y, P);
  }
  void End(float X, float Y) {
    // The end is first drawn and recorded as a point with pressure 0, like any other point.
    To(X, Y, 0);
    Own().WriteStrokeEnd();
    int32_t RX, RY, RW, RH;
    E.Paper.EndStroke(Brush, View, RX, RY, RW, RH);
    ++E.ChangeCount;
  }
  void FillRect(int32_t Layer, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
    // Has to come before the fill, so that undo can bring back the pixels under it.
    E.Paper.Layers()->SaveUndoRect(Layer, X, Y, W, H);
    E.Paper.Layers()->FillLayerRect(Layer, X, Y, W, H, Colour);
    Own().WriteFillRect(Layer, X, Y, W, H, Colour);
  }
  void Undo(int32_t Layer) {
    int32_t X, Y, W, H;
    E.Paper.Layers()->Undo(Layer, X, Y, W, H);
    Own().WriteUndo(Layer);
  }
  // A member taking over its participant number resets its own layers.
  void ResetOwnLayers(int32_t LayersPerMember) {
    TLayerMng& Stack = *E.Paper.Layers();
    for (int32_t k = 0; k < LayersPerMember; ++k) {
      // Member 1 with two layers each owns layers 2 and 3. Each change below is made locally and
      // written to the stream, so that the other side follows.
      const int32_t j = E.LocalSlot() * LayersPerMember + k;
      Stack.ClearLayer(j);
      Own().WriteClearLayer(j);
      // Follows the clear, so that no undo step is left that could bring the old pixels back.
      Stack.ResetUndo(j);
      Own().WriteResetLayerUndo(j);
      Stack.SetLayerVisible(j, true);
      Own().WriteLayerVisible(j, true);
      Stack.SetLayerMode(j, bmMultiply);
      Own().WriteLayerBlend(j, bmMultiply);
      Stack.SetLayerOpacity(j, 255);
      Own().WriteLayerOpacity(j, 255);
    }
  }
  // Offline: the recording exported and replayed into a window of its own.
  std::string ReplayedOffline() {
    TEventPacket Copy;
    // Works on a copy, because the added evEnd must not get into the recording that is still
    // growing.
    Copy.Memory().WriteBlock(E.Recording.Memory().Memory(), E.Recording.Memory().Size());
    Copy.WriteEnd();
    TDrawingEngine Offline;
    if (!Offline.Streams[0].CheckAndLoad(Copy.Memory())) return "rejected";
    Offline.Replaying = true;
    uint16_t Op;
    bool All;
    // The first step reads evNewCanvas, which the recording starts with, so there is a document
    // before the rest is replayed.
    Offline.Paper.Interpret(Offline.Streams[0], Offline.Strokes[0], View, Op, All);
    if (!Offline.ReplayToEnd(View).Ok) return "stalled";
    Offline.Paper.RecompositeAll();
    return WithoutActive(DescribeDocument(Offline.Paper));
  }
  std::string Document() {
    E.Paper.RecompositeAll();
    return WithoutActive(DescribeDocument(E.Paper));
  }
};

TEST(ReplaySessionMerge, MergedRecordingsReplayOfflineIntoTheSessionsPicture) {
  constexpr int32_t L = 2;
  TSide Host, Member;
  ASSERT_TRUE(Host.E.OpenSessionDocument(96, 64, 2, L, 0, 0));
  ASSERT_TRUE(Member.E.OpenSessionDocument(96, 64, 2, L, 1, 0));
  auto Updates = [&](int N) {
    for (int i = 0; i < N; ++i) {
      Host.Update(Member);
      Member.Update(Host);
    }
  };

  Member.ResetOwnLayers(L);
  for (int32_t i = 0; i < L; ++i) {  // the host announces its own layers
    const TLayerMng& Stack = *Host.E.Paper.Layers();
    // Written without being applied, as the host's document has these values already.
    Host.Own().WriteLayerVisible(i, Stack.LayerVisible(i));
    Host.Own().WriteLayerOpacity(i, Stack.LayerOpacity(i));
    Host.Own().WriteLayerBlend(i, Stack.LayerMode(i));
  }
  Updates(3);

  // Both draw at the same time, point by point, with updates in between.
  Host.Begin(ExactBrush(btPen, 0, 0xC02020), 10, 10, 0.5f);
  Member.Begin(ExactBrush(btWatercolour, 2, 0x2040C0), 80, 10, 1);
  const std::array<std::array<float, 2>, 5> Path = {{{16, 14}, {24, 20}, {30, 30}, {36, 40}, {40, 50}}};
  for (const auto& P : Path) {
    Host.To(P[0], P[1], 1);
    Member.To(96 - P[0], P[1], 0.75f);
    Updates(2);
  }
  Host.End(44, 54);
  // The host's finished stroke reaches the member now and is replayed there while the member's own
  // stroke is still open.
  Updates(4);
  Member.End(50, 54);

  Member.FillRect(3, 20, 30, 30, 20, 0x80C080);
  Member.Own().WriteLayerOpacity(3, 128);
  Member.E.Paper.Layers()->SetLayerOpacity(3, 128);
  // A peer may send what a session skips; no side applies it.
  Member.Own().WriteFlipV();
  Member.Own().WriteNewLayer(bmAdd);
  Host.FillRect(1, 0, 0, 40, 30, 0x404040);
  // Blur works on the pixels already there, so the fill just before it must be replayed first to
  // get the same result.
  Host.Begin(ExactBrush(btBlur, 1, 0), 5, 5, 1);
  Updates(5);
  Host.To(30, 25, 1);
  Host.End(35, 28);
  Host.FillRect(0, 30, 5, 20, 20, 0x202020);
  Updates(3);
  Host.Undo(0);  // the fill, not the stroke under it
  Member.Begin(ExactBrush(btEraser, 3, 0), 25, 35, 1);
  Member.To(40, 45, 1);
  Member.End(45, 48);
  // An update interprets one step of the peer's stream, so the strokes still waiting need many
  // rounds.
  Updates(200);

  for (TSide* S : {&Host, &Member}) {
    const TMyMemory& Other = S->E.Streams[size_t(S->Other())].Memory();
    // Comparing is fair only once both streams are used up; otherwise one side would lag behind.
    ASSERT_EQ(Other.ReadPosition(), Other.Size()) << "every received event was interpreted";
  }
  const std::string HostDocument = Host.Document();
  // Four blank layers would match as well, so each one must hold some pixels.
  for (int32_t i = 0; i < 2 * L; ++i)
    EXPECT_GT(Host.E.Paper.Layers()->LayerPixels(i)->TileCount(), 0) << "layer " << i << " was drawn on";
  EXPECT_EQ(Member.Document(), HostDocument) << "both sides show the same picture";
  // The two recordings may hold the events of the two slots in a different order, yet both must
  // lead to the same picture.
  EXPECT_EQ(Host.ReplayedOffline(), HostDocument);
  EXPECT_EQ(Member.ReplayedOffline(), Member.Document());

  // Past the welcome layout, nothing the session skipped was merged.
  for (TSide* S : {&Host, &Member}) {
    const TMyMemory& R = S->E.Recording.Memory();
    int32_t NewLayers = 0, Skipped = 0;
    for (int32_t At = 0; At < R.Size();) {
      const TEventMeasure M = MeasureEvent(R.Memory() + At, R.Size() - At);
      // A length can be relied on only for a whole event, and the walk needs it to move on.
      ASSERT_EQ(M.Extent, TEventExtent::Whole);
      if (M.Opcode == evNewLayer) ++NewLayers;
      // evNewCanvas at offset 0 and the paper colour come from the welcome layout and are left
      // out; new layers are counted on their own.
      if (At > 0 && IsOfflineOnlyEvent(M.Opcode) && M.Opcode != evNewLayer && M.Opcode != evPaperColor) ++Skipped;
      At += M.Length;
    }
    // Two participants with two layers each need three added layers besides the one the canvas
    // brings. A fourth would be the evNewLayer that the member sent.
    EXPECT_EQ(NewLayers, 2 * L - 1);
    EXPECT_EQ(Skipped, 0);
  }
}

}  // namespace
}  // namespace quillora
