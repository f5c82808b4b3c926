/*
 * Feeds packets of drawing events to TPaper::Interpret and checks what each does to the document,
 * its undo steps and its composite. The fixture keeps document, packet, brush and output flags
 * together: Apply appends events and an end marker to the packet, and Run calls Interpret until it
 * returns false. As the same packet goes on being used, an event whose fields are not fully read
 * would upset the ones that follow, and several tests rely on this by sending one more event.
 * Sessions, in which some events are skipped, are switched on only after the document has been
 * built. The last test sends generated streams and checks that the document's parts still agree
 * with each other.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/paper.h"

namespace quillora {
namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// A red pen three units wide, the common brush of these tests; callers change only what their case
// needs.
TStroke PenBrush(int32_t Layer) {
  TStroke B;
  B.SetBrushTool(btPen);
  B.SetTargetLayer(Layer);
  B.SetColour(kRed);
  B.SetWidth(3);
  return B;
}

using TPointList = std::vector<std::array<float, 3>>;

// The first point travels in the stroke's head and the others as separate points, so four points
// give one head and three point records. An empty list would write the end alone.
void WriteStroke(TEventPacket& P, const TStroke& B, const TPointList& Points) {
  for (size_t i = 0; i < Points.size(); ++i) {
    if (i == 0)
      P.WriteStrokeBegin(B, Points[i][0], Points[i][1], Points[i][2]);
    else
      P.WriteStrokePoint(B, Points[i][0], Points[i][1], Points[i][2]);
  }
  P.WriteStrokeEnd();
}

// The second point has full pressure and lies at (20, 12), which is where tests sample the
// stroke's colour.
const TPointList kStrokePoints = {{10, 10, 0.5f}, {20, 12, 1}, {30, 20, 1}, {36, 30, 0.75f}};

class Interpreter : public ::testing::Test {
 protected:
  // True means carry on, also when nothing could be read yet; false means the interpreter has
  // stopped.
  bool Step() { return Doc->Interpret(Packet, Brush, View, Opcode, RefreshAll); }

  // Runs until the interpreter stops; the number of calls made. The outputs
  // of the call before the stopping one are kept for the checks.
  int Run(int Limit = 100000) {
    int Calls = 0;
    while (Calls < Limit) {
      // The stopping call is counted too. If the interpreter never stops, the result equals Limit,
      // which is how a caller recognises an endless run.
      ++Calls;
      // The flags are saved before the call because the one that meets the end marker overwrites
      // them, while tests want those of the last real event.
      const bool PreviousRefresh = RefreshAll;
      const uint16_t PreviousOpcode = Opcode;
      if (!Step()) {
        EventRefresh = PreviousRefresh;
        EventOpcode = PreviousOpcode;
        break;
      }
    }
    return Calls;
  }

  // Writes events with Write, ends them and interprets them all.
  void Apply(const std::function<void(TEventPacket&)>& Write) {
    // Events are appended behind those already read, so successive calls continue on the same
    // document and reading resumes after the previous end marker.
    Write(Packet);
    Packet.WriteEnd();
    Run();
  }

  // What a caller sees after a full refresh.
  std::string State() {
    // Without this, two equal documents could differ just because one composite is out of date. It
    // also repairs a composite that an event failed to refresh, so tests of partial refresh must
    // look at Composite() before calling State().
    Doc->RecompositeAll();
    return DescribeDocument(*Doc);
  }

  // 64 x 48: layer 0 with a red block top-left (one undo step), layer 1 with
  // a blue block bottom-right (one undo step), both multiply; active 1.
  void MakeDocument() {
    // Red covers x 2..11 and y 3..10, blue covers x 40..51 and y 30..38. The blocks do not
    // overlap, so merging the layers keeps both colours as they are. Must run outside a session,
    // where the canvas and layer events would be skipped.
    Apply([](TEventPacket& P) {
      P.WriteNewCanvas(64, 48);
      P.WriteFillRect(0, 2, 3, 10, 8, kRed);
      P.WriteNewLayer(bmMultiply);
      P.WriteFillRect(1, 40, 30, 12, 9, kBlue);
    });
    ASSERT_EQ(Doc->Layers()->LayerCount(), 2);
  }

  // The top byte is masked off, so results compare directly with plain 24-bit colours.
  uint32_t Pixel(int32_t Layer, int32_t X, int32_t Y) const {
    return Doc->Layers()->LayerPixels(Layer)->GetPixel(X, Y) & 0xFFFFFF;
  }
  int32_t UndoCount(int32_t Layer) const { return Doc->Layers()->Layer(Layer)->UndoCount(); }

  void Reset() {
    // Lets one test go through many rows, each with a new document, an empty packet and a default
    // brush. The output flags keep their old values until the next run sets them.
    Doc = std::make_unique<TPaper>();
    Packet.Clear();
    Brush = TStroke();
  }

  std::unique_ptr<TPaper> Doc = std::make_unique<TPaper>();
  TEventPacket Packet;
  TStroke Brush;
  TNullPaperView View;
  // A value the tests do not expect from an event, so that an untouched Opcode can be recognised.
  uint16_t Opcode = 0xBEEF;
  bool RefreshAll = false;
  // Copies of the outputs made by Run, describing the last event before the stop; after Apply,
  // look at these and not at Opcode and RefreshAll.
  uint16_t EventOpcode = 0;
  bool EventRefresh = false;
};

// Blends toward a colour with full coverage land within a step of it.
::testing::AssertionResult Near(uint32_t Actual, uint32_t Expected) {
  // Each channel is compared on its own with a tolerance of 2: 0xFD0002 is near 0xFF0000, while
  // 0xFC0000 is not.
  for (int Shift = 0; Shift < 24; Shift += 8) {
    const int A = int((Actual >> Shift) & 0xFF), E = int((Expected >> Shift) & 0xFF);
    if (A < E - 2 || A > E + 2)
      return ::testing::AssertionFailure() << std::hex << Actual << " is not near " << Expected;
  }
  return ::testing::AssertionSuccess();
}

// ---- pacing ----

TEST_F(Interpreter, CallCountOfNewCanvasPaperColourAndAThreePointStroke) {
  TEventPacket Source;
  Source.WriteNewCanvas(300, 200);
  Source.WritePaperColor(0xE0D0C0);
  WriteStroke(Source, PenBrush(0), {{50, 50, 1}, {60, 52, 1}, {70, 56, 1}, {80, 60, 1}});
  Source.WriteEnd();
  // Taken once Source is complete; nothing is written to Source afterwards, so the pointer stays
  // good for both partial copies.
  const uint8_t* Bytes = Source.Memory().Memory();

  // evNewCanvas is decoded only once the start of the next event is there.
  Packet.Memory().WriteBlock(Bytes, 7);
  EXPECT_TRUE(Step());
  // An incomplete event leaves the read position at its start, so it can be tried again as a whole
  // when more bytes arrive.
  EXPECT_EQ(Packet.Memory().ReadPosition(), 0);
  EXPECT_EQ(Opcode, 0xBEEF);
  EXPECT_FALSE(RefreshAll);
  EXPECT_FALSE(Doc->HasDocument());
  Packet.Memory().WriteBlock(Bytes + 7, Source.Memory().Size() - 7);

  EXPECT_TRUE(Step());  // 1: evNewCanvas
  EXPECT_EQ(Opcode, evNewCanvas);
  EXPECT_TRUE(RefreshAll);
  ASSERT_TRUE(Doc->HasDocument());
  EXPECT_EQ(Doc->Width(), 300);
  EXPECT_EQ(Doc->Height(), 200);
  EXPECT_EQ(Doc->Name(), "NONAME");

  EXPECT_TRUE(Step());  // 2: evPaperColor
  EXPECT_EQ(Opcode, evPaperColor);
  EXPECT_EQ(Doc->Layers()->PaperColor(), 0xE0D0C0u);

  EXPECT_TRUE(Step());  // 3: the stroke's head
  EXPECT_EQ(Opcode, evStroke);
  EXPECT_FALSE(RefreshAll);
  EXPECT_TRUE(Packet.InStroke());
  EXPECT_TRUE(Doc->StrokeOpen(Brush));

  for (int i = 0; i < 3; ++i) {  // 4..6: one point each
    // Set back to the marker before each point, since the head left evStroke there.
    Opcode = 0xBEEF;
    EXPECT_TRUE(Step());
    EXPECT_EQ(Opcode, 0xBEEF) << "a point is no new event";
    EXPECT_FALSE(RefreshAll);
    // The call that reads the third and last point also closes the stroke, so the end of a stroke
    // costs no call of its own.
    EXPECT_EQ(Packet.InStroke(), i < 2);
  }
  EXPECT_FALSE(Doc->StrokeOpen(Brush));
  EXPECT_GT(Doc->Layers()->LayerPixels(0)->TileCount(), 0);
  // The whole stroke counts as a single undo step, however many points it has.
  EXPECT_EQ(UndoCount(0), 1);

  EXPECT_FALSE(Step());  // 7: evEnd
  EXPECT_EQ(Opcode, evEnd);
}

TEST_F(Interpreter, EmptyPacketWaitsAndStopsOnlyOnEndOrUnknownWords) {
  // An empty packet is no reason to stop: a caller may be waiting for more events.
  EXPECT_TRUE(Step());
  EXPECT_FALSE(RefreshAll);

  // Each of these words must end interpretation, even evNewCanvas2, which has a name of its own.
  for (const uint16_t Word : {uint16_t(evNewCanvas2), uint16_t(5), uint16_t(262), uint16_t(0x7777)}) {
    SCOPED_TRACE(Word);
    TPaper Fresh;
    TEventPacket P;
    P.Memory().WriteWord(Word);
    // A valid canvas event follows the word, so if the interpreter skipped the word and went on, a
    // document would appear.
    P.WriteNewCanvas(32, 32);  // fields, or look-ahead, for the word
    P.WriteEnd();
    uint16_t Op = 0;
    bool All = false;
    EXPECT_FALSE(Fresh.Interpret(P, Brush, View, Op, All));
    EXPECT_EQ(Op, Word);
    EXPECT_EQ(P.Memory().ReadPosition(), 2) << "only the opcode word is consumed";
    EXPECT_FALSE(Fresh.HasDocument());
  }
}

// ---- session rows ----

TEST_F(Interpreter, SessionSkipsOfflineOnlyRowsButAppliesTheOthers) {
  MakeDocument();
  // Switched on after MakeDocument, whose own canvas and layer events are among those skipped in a
  // session.
  Doc->SetSession(1);
  const uint32_t Paper0 = Doc->Layers()->PaperColor();
  // The two skipped events come first, so the opacity and the stroke apply only if the skipped
  // fields were read to their end.
  Apply([](TEventPacket& P) {
    P.WriteNewLayer(bmAdd);
    P.WritePaperColor(0x123456);
    P.WriteLayerOpacity(0, 100);
    WriteStroke(P, PenBrush(1), kStrokePoints);
  });
  EXPECT_EQ(Doc->Layers()->LayerCount(), 2);
  EXPECT_EQ(Doc->Layers()->PaperColor(), Paper0);
  EXPECT_EQ(Doc->Layers()->LayerOpacity(0), 100);
  EXPECT_TRUE(Near(Pixel(1, 20, 12), kRed)) << "the stroke is painted";
  // One step from the blue block of MakeDocument and one from this stroke.
  EXPECT_EQ(UndoCount(1), 2);
}

// One row for the test below: a label for the failure trace and a function that writes the event.
struct TOfflineOnly {
  const char* Name;
  std::function<void(TEventPacket&)> Write;
};

TEST_F(Interpreter, EveryOfflineOnlyRowChangesOfflineAndIsSkippedWholeInASession) {
  // Each event is chosen to alter what State() describes for the two-layer document. Without that,
  // the session half could pass for an event that does nothing anyway.
  const std::vector<TOfflineOnly> Rows = {
      {"evNewLayer", [](TEventPacket& P) { P.WriteNewLayer(bmSubtract); }},
      {"evDeleteLayer", [](TEventPacket& P) { P.WriteDeleteLayer(1); }},
      {"evCombineLayers", [](TEventPacket& P) { P.WriteCombineLayers(); }},
      {"evCopyLayer", [](TEventPacket& P) { P.WriteCopyLayer(1); }},
      {"evMoveLayer", [](TEventPacket& P) { P.WriteMoveLayer(1, 0); }},
      {"evCombineLower", [](TEventPacket& P) { P.WriteCombineLower(1); }},
      {"evNewCanvas", [](TEventPacket& P) { P.WriteNewCanvas(40, 30); }},
      {"evPaperColor", [](TEventPacket& P) { P.WritePaperColor(0x102030); }},
      {"evCanvasSize", [](TEventPacket& P) { P.WriteCanvasSize(80, 60, 4); }},
      {"evResolution", [](TEventPacket& P) { P.WriteResolution(32, 24); }},
      {"evRotateRight", [](TEventPacket& P) { P.WriteRotateRight(); }},
      {"evRotateLeft", [](TEventPacket& P) { P.WriteRotateLeft(); }},
      {"evResetUndo", [](TEventPacket& P) { P.WriteResetUndo(); }},
      {"evFlipV", [](TEventPacket& P) { P.WriteFlipV(); }},
      {"evMirror", [](TEventPacket& P) { P.WriteMirror(); }},
      {"evRotate180", [](TEventPacket& P) { P.WriteRotate180(); }},
      {"evNegative", [](TEventPacket& P) { P.WriteNegative(); }},
  };
  for (const TOfflineOnly& Row : Rows) {
    // Both halves are needed: offline proves that the event has an effect, and the session run
    // proves that this effect is held back.
    for (const uint8_t Session : {uint8_t(0), uint8_t(1)}) {
      SCOPED_TRACE(std::string(Row.Name) + (Session ? " in a session" : " offline"));
      Reset();
      MakeDocument();
      // Comes after the document is built and before the state is taken, so both states belong to
      // the same mode.
      Doc->SetSession(Session);
      const std::string Before = State();
      Apply([&](TEventPacket& P) { Row.Write(P); });
      const std::string After = State();
      if (Session)
        EXPECT_EQ(After, Before);
      else
        EXPECT_NE(After, Before);
      // The skipped event's fields were read: the next event applies.
      Apply([](TEventPacket& P) { P.WriteLayerOpacity(0, 77); });
      EXPECT_EQ(Doc->Layers()->LayerOpacity(0), 77);
    }
  }
}

TEST_F(Interpreter, SelectLayerOfflineActivatesInASessionOnlyPrepares) {
  MakeDocument();
  Apply([](TEventPacket& P) { P.WriteSelectLayer(0); });
  EXPECT_EQ(Doc->Layers()->ActiveIndex(), 0);
  EXPECT_FALSE(EventRefresh);
  EXPECT_EQ(EventOpcode, evSelectLayer);

  Doc->SetSession(1);
  // The session part needs a slot to put the layer in, so the slots are set up before the event
  // arrives.
  Doc->Layers()->Flow().SetSlotCount(4);
  Apply([](TEventPacket& P) { P.WriteSelectLayer(1); });
  // The active layer stays at 0, as the offline event left it; the session's selection only makes
  // Flow() hold layer 1.
  EXPECT_EQ(Doc->Layers()->ActiveIndex(), 0);
  EXPECT_TRUE(Doc->Layers()->Flow().Holds(1));
}

// ---- each event once ----

TEST_F(Interpreter, LayerStructureEvents) {
  MakeDocument();
  Apply([](TEventPacket& P) { P.WriteNewLayer(bmAdd); });
  EXPECT_EQ(Doc->Layers()->LayerCount(), 3);
  EXPECT_EQ(Doc->Layers()->LayerMode(2), bmAdd);
  EXPECT_EQ(Doc->Layers()->ActiveIndex(), 2);

  Apply([](TEventPacket& P) { P.WriteDeleteLayer(2); });
  EXPECT_EQ(Doc->Layers()->LayerCount(), 2);

  // The copy lands directly above its source, at index 2.
  Apply([](TEventPacket& P) { P.WriteCopyLayer(1); });
  ASSERT_EQ(Doc->Layers()->LayerCount(), 3);
  EXPECT_EQ(Pixel(2, 45, 33), kBlue);

  // The order red, blue, blue copy becomes blue, blue copy, red: moving the bottom layer to index
  // 2 shifts the others down by one.
  Apply([](TEventPacket& P) { P.WriteMoveLayer(0, 2); });
  EXPECT_EQ(Pixel(2, 5, 5), kRed);
  EXPECT_EQ(Pixel(0, 45, 33), kBlue);
  EXPECT_EQ(Doc->Layers()->ActiveIndex(), 2);

  // Red at index 2 is merged into the blue copy at index 1, which then has both blocks, and the
  // plain blue layer stays at 0.
  Apply([](TEventPacket& P) { P.WriteCombineLower(2); });
  ASSERT_EQ(Doc->Layers()->LayerCount(), 2);
  EXPECT_EQ(Pixel(1, 5, 5), kRed);
  EXPECT_EQ(Pixel(1, 45, 33), kBlue);

  Apply([](TEventPacket& P) { P.WriteCombineLayers(); });
  ASSERT_EQ(Doc->Layers()->LayerCount(), 1);
  EXPECT_EQ(Pixel(0, 5, 5), kRed);
  EXPECT_EQ(Pixel(0, 45, 33), kBlue);
}

TEST_F(Interpreter, LayerAttributeEvents) {
  MakeDocument();
  Apply([](TEventPacket& P) {
    P.WriteLayerVisible(0, false);
    P.WriteLayerOpacity(1, 128);
    P.WriteLayerBlend(1, bmAdd);
  });
  EXPECT_FALSE(Doc->Layers()->LayerVisible(0));
  EXPECT_EQ(Doc->Layers()->LayerOpacity(1), 128);
  EXPECT_EQ(Doc->Layers()->LayerMode(1), bmAdd);
  // Attribute changes do not refresh the composite themselves; they ask the caller for a full
  // refresh.
  EXPECT_TRUE(EventRefresh);

  Apply([](TEventPacket& P) { P.WriteLayerSolo(1); });  // visible: all shown, then it hidden
  EXPECT_TRUE(Doc->Layers()->LayerVisible(0));
  EXPECT_FALSE(Doc->Layers()->LayerVisible(1));
}

TEST_F(Interpreter, WholeLayerEditsTakeAnUndoStepFirst) {
  MakeDocument();
  struct TCase {
    const char* Name;
    std::function<void(TEventPacket&)> Write;
    int32_t X, Y;  // where the red block's corner (2, 3) goes
    uint32_t Colour;
  };
  // On a 64 x 48 canvas a flip takes y = 3 to 47 - 3 = 44 and a mirror takes x = 2 to 63 - 2 = 61.
  // The offset (7, -2) moves the corner to (9, 1), and the negative of red is 0x00FFFF.
  const std::vector<TCase> Cases = {
      {"evLayerFlipV", [](TEventPacket& P) { P.WriteLayerFlipV(0); }, 2, 44, kRed},
      {"evLayerMirror", [](TEventPacket& P) { P.WriteLayerMirror(0); }, 61, 3, kRed},
      {"evLayerRotate180", [](TEventPacket& P) { P.WriteLayerRotate180(0); }, 61, 44, kRed},
      {"evLayerNegative", [](TEventPacket& P) { P.WriteLayerNegative(0); }, 2, 3, 0x00FFFF},
      {"evOffsetLayer", [](TEventPacket& P) { P.WriteOffsetLayer(0, 7, -2); }, 9, 1, kRed},
      {"evFillLayer", [](TEventPacket& P) { P.WriteFillLayer(0, 0x00FF00); }, 2, 3, 0x00FF00},
      {"evClearLayer", [](TEventPacket& P) { P.WriteClearLayer(0); }, 2, 3, 0xFFFFFF},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Reset();
    MakeDocument();
    // A separate copy of the pixels, made before the edit, to hold against the result of the undo.
    const TBlockImage Before = [&] {
      TBlockImage Copy;
      // The copy gets the layer's size before it receives the pixels.
      Copy.SetSize(64, 48);
      Doc->Layers()->LayerPixels(0)->CloneTo(Copy);
      return Copy;
    }();
    Apply(C.Write);
    EXPECT_EQ(Pixel(0, C.X, C.Y), C.Colour);
    // The fill in MakeDocument took the first step and the edit adds the second.
    EXPECT_EQ(UndoCount(0), 2);
    // The snapshot is of the layer before the edit.
    int32_t X, Y, W, H;
    // The four outputs are not checked here; comparing the entire layer shows whether the snapshot
    // was taken before the edit and covers all of it.
    Doc->Layers()->Undo(0, X, Y, W, H);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        ASSERT_EQ(Pixel(0, x, y), Before.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
}

TEST_F(Interpreter, RectangleEventsRefreshTheirRectangleThemselves) {
  MakeDocument();
  // The filled area is x 20..24 and y 20..23, so (24, 23) is its last pixel and (25, 23) lies just
  // outside.
  Apply([](TEventPacket& P) { P.WriteFillRect(1, 20, 20, 5, 4, 0x00FF00); });
  EXPECT_FALSE(EventRefresh);
  EXPECT_EQ(Pixel(1, 20, 20), 0x00FF00u);
  EXPECT_EQ(Pixel(1, 24, 23), 0x00FF00u);
  EXPECT_EQ(Pixel(1, 25, 23), 0xFFFFFFu);
  EXPECT_EQ(UndoCount(1), 2);
  // Read directly and without State(), which would rebuild the composite and hide a missing
  // refresh.
  EXPECT_EQ(Doc->Composite().GetPixel(22, 22) & 0xFFFFFF, 0x00FF00u) << "composited without a full refresh";

  // Clears x and y 0..5, which cuts into the red block: (5, 5) turns white while (6, 6) stays red.
  Apply([](TEventPacket& P) { P.WriteClearRect(0, 0, 0, 6, 6); });
  EXPECT_FALSE(EventRefresh);
  EXPECT_EQ(Pixel(0, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(0, 6, 6), kRed);
  EXPECT_EQ(UndoCount(0), 2);
  EXPECT_EQ(Doc->Composite().GetPixel(4, 4) & 0xFFFFFF, 0xFFFFFFu);

  // Undo also refreshes its own area, and it uses up the step, so the count falls from 2 to 1.
  Apply([](TEventPacket& P) { P.WriteUndo(0); });
  EXPECT_FALSE(EventRefresh);
  EXPECT_EQ(Pixel(0, 5, 5), kRed);
  EXPECT_EQ(Doc->Composite().GetPixel(4, 4) & 0xFFFFFF, kRed);
  EXPECT_EQ(UndoCount(0), 1);
}

TEST_F(Interpreter, PolygonEventsFillThroughTheSelectionAndSnapshotTheirBounds) {
  MakeDocument();
  const std::vector<TIntPoint> Square = {{20, 10}, {40, 10}, {40, 30}, {20, 30}};
  // The centre is compared with Near because the fill blends through a mask and need not hit the
  // exact colour.
  Apply([&](TEventPacket& P) { P.WriteFillPolygon(0, 0x00FF00, Square); });
  EXPECT_FALSE(EventRefresh);
  EXPECT_TRUE(Near(Pixel(0, 30, 20), 0x00FF00u));
  EXPECT_EQ(Pixel(0, 45, 20), 0xFFFFFFu);
  EXPECT_EQ(UndoCount(0), 2);
  EXPECT_TRUE(Doc->Selection()->IsEmpty(0)) << "the mask was only a temporary";
  EXPECT_TRUE(Near(Doc->Composite().GetPixel(30, 20) & 0xFFFFFF, 0x00FF00u));
  // The snapshot is PolygonBounds: x 18..41, y 8..31.
  const TLayer& L = *Doc->Layers()->Layer(0);
  const TBlockImage& Snap = L.UndoBlock(L.UndoTop());
  EXPECT_EQ(L.UndoOrigin(L.UndoTop()), (TUndoOrigin{18, 8}));
  // The inclusive range x 18..41 is 24 columns and y 8..31 is 24 rows, two pixels more than the
  // square's lowest corner coordinates on the left and top and one more on the right and bottom.
  EXPECT_EQ(Snap.Width(), 24);
  EXPECT_EQ(Snap.Height(), 24);

  // Clearing the same area gives exact white and takes a third step.
  Apply([&](TEventPacket& P) { P.WriteClearPolygon(0, Square); });
  EXPECT_EQ(Pixel(0, 30, 20), 0xFFFFFFu);
  EXPECT_EQ(UndoCount(0), 3);
}

TEST_F(Interpreter, PolygonWithoutPointsDrawsNothingAndTakesNoSnapshot) {
  MakeDocument();
  // The comparison covers both layers, as one event is a fill on layer 0 and the other a clear on
  // layer 1.
  const std::string Before = State();
  Apply([](TEventPacket& P) {
    P.WriteFillPolygon(0, 0x00FF00, {});
    P.WriteClearPolygon(1, {});
  });
  EXPECT_EQ(State(), Before);
}

TEST_F(Interpreter, LineEventDrawsAStraightStrokeWithTheLinesBrush) {
  MakeDocument();
  // Green sets the line apart from the red block already on layer 0.
  TStroke Line = PenBrush(0);
  Line.SetColour(0x00FF00);
  Apply([&](TEventPacket& P) { P.WriteLine(Line, btPen, 10, 40, 50, 40); });
  EXPECT_FALSE(EventRefresh);
  // The brush passed to Interpret takes on the tool and colour that came with the line event.
  EXPECT_EQ(Brush.BrushTool, btPen);
  EXPECT_EQ(Brush.Colour & 0xFFFFFF, 0x00FF00u);
  for (const int32_t X : {10, 30, 50}) EXPECT_TRUE(Near(Pixel(0, X, 40), 0x00FF00u)) << X;
  // The line runs along y = 40 with a width of 3, so a pixel six rows above it must still be
  // white.
  EXPECT_EQ(Pixel(0, 30, 34), 0xFFFFFFu);
  EXPECT_EQ(UndoCount(0), 2);
  // A line is begun and ended within one event, so no stroke may remain open.
  EXPECT_FALSE(Doc->StrokeOpen(Brush));
  EXPECT_TRUE(Near(Doc->Composite().GetPixel(30, 40) & 0xFFFFFF, 0x00FF00u));
}

TEST_F(Interpreter, DocumentEvents) {
  MakeDocument();
  Apply([](TEventPacket& P) { P.WritePaperColor(0x203040); });
  EXPECT_EQ(Doc->Layers()->PaperColor(), 0x203040u);

  // The last argument chooses where the old picture goes on the new canvas; 8 puts it at the
  // bottom right.
  Apply([](TEventPacket& P) { P.WriteCanvasSize(80, 60, 8); });
  EXPECT_EQ(Doc->Width(), 80);
  // The canvas grew by 80 - 64 = 16 columns and 60 - 48 = 12 rows, so the block's corner moves
  // from (2, 3) to (18, 15).
  EXPECT_EQ(Pixel(0, 2 + 16, 3 + 12), kRed);

  Apply([](TEventPacket& P) { P.WriteResolution(40, 30); });
  EXPECT_EQ(Doc->Width(), 40);
  EXPECT_EQ(Doc->Height(), 30);

  // A quarter turn swaps the sides, 40 x 30 to 30 x 40, and the turn back restores them.
  Apply([](TEventPacket& P) { P.WriteRotateRight(); });
  EXPECT_EQ(Doc->Width(), 30);
  EXPECT_EQ(Doc->Height(), 40);
  Apply([](TEventPacket& P) { P.WriteRotateLeft(); });
  EXPECT_EQ(Doc->Width(), 40);

  // A new canvas replaces the document: one layer is left and the paper is white again, though the
  // colour was changed above.
  Apply([](TEventPacket& P) { P.WriteNewCanvas(20, 10); });
  EXPECT_EQ(Doc->Width(), 20);
  EXPECT_EQ(Doc->Layers()->LayerCount(), 1);
  EXPECT_EQ(Doc->Layers()->PaperColor(), 0xFFFFFFu);
}

TEST_F(Interpreter, UndoResetEvents) {
  MakeDocument();
  // The first event empties layer 1 alone; the step on layer 0 must survive until the second one
  // clears the rest.
  Apply([](TEventPacket& P) { P.WriteResetLayerUndo(1); });
  EXPECT_EQ(UndoCount(0), 1);
  EXPECT_EQ(UndoCount(1), 0);
  Apply([](TEventPacket& P) { P.WriteResetUndo(); });
  EXPECT_EQ(UndoCount(0), 0);
}

TEST_F(Interpreter, WholePictureEventsChangeOnlyVisibleLayers) {
  MakeDocument();
  // Layer 1 is hidden so that its blue block shows whether an event touches layers that cannot be
  // seen.
  Apply([](TEventPacket& P) { P.WriteLayerVisible(1, false); });
  // The cases build on one another. The corner starts at (2, 3), the flip takes it to (2, 44), the
  // mirror to (61, 44), and the half turn brings it back to (2, 3).
  const std::vector<std::pair<std::function<void(TEventPacket&)>, std::array<int32_t, 2>>> Cases = {
      {[](TEventPacket& P) { P.WriteFlipV(); }, {2, 44}},
      {[](TEventPacket& P) { P.WriteMirror(); }, {61, 44}},
      {[](TEventPacket& P) { P.WriteRotate180(); }, {2, 3}},
  };
  for (const auto& [Write, At] : Cases) {
    Apply(Write);
    EXPECT_EQ(Pixel(0, At[0], At[1]), kRed);
    EXPECT_EQ(Pixel(1, 45, 33), kBlue) << "hidden layer untouched";
  }
  Apply([](TEventPacket& P) { P.WriteNegative(); });
  EXPECT_EQ(Pixel(0, 2, 3), 0x00FFFFu);
  EXPECT_EQ(Pixel(1, 45, 33), kBlue);
}

// ---- refusals ----

TEST_F(Interpreter, LayerEventsNamingNoLayerChangeNothing) {
  struct TRow {
    const char* Name;
    std::function<void(TEventPacket&, int32_t)> Write;
  };
  // Each writer takes the layer number from the loop below. Moving has two rows, since its source
  // and its target can each name a missing layer.
  const std::vector<TRow> Rows = {
      {"evDeleteLayer", [](TEventPacket& P, int32_t L) { P.WriteDeleteLayer(L); }},
      {"evCopyLayer", [](TEventPacket& P, int32_t L) { P.WriteCopyLayer(L); }},
      {"evMoveLayer from", [](TEventPacket& P, int32_t L) { P.WriteMoveLayer(L, 0); }},
      {"evMoveLayer to", [](TEventPacket& P, int32_t L) { P.WriteMoveLayer(0, L); }},
      {"evCombineLower", [](TEventPacket& P, int32_t L) { P.WriteCombineLower(L); }},
      {"evUndo", [](TEventPacket& P, int32_t L) { P.WriteUndo(L); }},
      {"evSelectLayer", [](TEventPacket& P, int32_t L) { P.WriteSelectLayer(L); }},
      {"evLayerVisible", [](TEventPacket& P, int32_t L) { P.WriteLayerVisible(L, false); }},
      {"evLayerOpacity", [](TEventPacket& P, int32_t L) { P.WriteLayerOpacity(L, 3); }},
      {"evLayerBlend", [](TEventPacket& P, int32_t L) { P.WriteLayerBlend(L, bmAdd); }},
      {"evLayerSolo", [](TEventPacket& P, int32_t L) { P.WriteLayerSolo(L); }},
      {"evLayerFlipV", [](TEventPacket& P, int32_t L) { P.WriteLayerFlipV(L); }},
      {"evLayerMirror", [](TEventPacket& P, int32_t L) { P.WriteLayerMirror(L); }},
      {"evLayerRotate180", [](TEventPacket& P, int32_t L) { P.WriteLayerRotate180(L); }},
      {"evLayerNegative", [](TEventPacket& P, int32_t L) { P.WriteLayerNegative(L); }},
      {"evClearLayer", [](TEventPacket& P, int32_t L) { P.WriteClearLayer(L); }},
      {"evFillLayer", [](TEventPacket& P, int32_t L) { P.WriteFillLayer(L, 0x00FF00); }},
      {"evOffsetLayer", [](TEventPacket& P, int32_t L) { P.WriteOffsetLayer(L, 3, 3); }},
      {"evClearRect", [](TEventPacket& P, int32_t L) { P.WriteClearRect(L, 0, 0, 30, 30); }},
      {"evFillRect", [](TEventPacket& P, int32_t L) { P.WriteFillRect(L, 0, 0, 30, 30, 0x00FF00); }},
      {"evClearPolygon",
       [](TEventPacket& P, int32_t L) { P.WriteClearPolygon(L, std::vector<TIntPoint>{{0, 0}, {30, 0}, {0, 30}}); }},
      {"evFillPolygon",
       [](TEventPacket& P, int32_t L) {
         P.WriteFillPolygon(L, 0x00FF00, std::vector<TIntPoint>{{0, 0}, {30, 0}, {0, 30}});
       }},
      {"evResetLayerUndo", [](TEventPacket& P, int32_t L) { P.WriteResetLayerUndo(L); }},
      {"evStroke", [](TEventPacket& P, int32_t L) { WriteStroke(P, PenBrush(L), kStrokePoints); }},
      {"evLine", [](TEventPacket& P, int32_t L) { P.WriteLine(PenBrush(L), btPen, 5, 5, 40, 40); }},
  };
  for (const TRow& Row : Rows) {
    // The document has layers 0 and 1, so both numbers are out of range.
    for (const int32_t Layer : {2, 255}) {  // LastIndex + 1, and the largest byte
      SCOPED_TRACE(std::string(Row.Name) + " layer " + std::to_string(Layer));
      // A fresh document for each pair, so that a change made by one row cannot disturb the next.
      Reset();
      MakeDocument();
      const std::string Before = State();
      Apply([&](TEventPacket& P) { Row.Write(P, Layer); });
      EXPECT_EQ(State(), Before);
      // A stroke that names no layer must not stay open, or its remaining points would be painted
      // by later events.
      EXPECT_FALSE(Doc->StrokeOpen(Brush));
      Apply([](TEventPacket& P) { P.WriteLayerOpacity(0, 77); });
      EXPECT_EQ(Doc->Layers()->LayerOpacity(0), 77) << "the event's fields were consumed";
    }
  }
}

TEST_F(Interpreter, BlendModesOutsideTheTableChangeNothing) {
  MakeDocument();
  const std::string Before = State();
  Apply([](TEventPacket& P) {
    // Written byte by byte to put mode numbers into the packet that lie beyond the table: 4 is the
    // first after the last storable mode, 3.
    P.Memory().WriteWord(evNewLayer);
    P.Memory().WriteByte(4);
    P.Memory().WriteWord(evLayerBlend);
    P.Memory().WriteByte(0);
    P.Memory().WriteByte(200);
  });
  EXPECT_EQ(State(), Before);
  // The refused event added no layer, so this one becomes index 2.
  Apply([](TEventPacket& P) { P.WriteNewLayer(bmReserved); });
  EXPECT_EQ(Doc->Layers()->LayerMode(2), bmReserved) << "3 is a storable mode";
}

TEST_F(Interpreter, EventsBeforeADocumentChangeNothing) {
  std::vector<std::function<void(TEventPacket&)>> Writes = {
      [](TEventPacket& P) { P.WriteNewLayer(bmAdd); },
      [](TEventPacket& P) { P.WriteDeleteLayer(0); },
      [](TEventPacket& P) { P.WriteCombineLayers(); },
      [](TEventPacket& P) { P.WriteCopyLayer(0); },
      [](TEventPacket& P) { P.WriteMoveLayer(0, 0); },
      [](TEventPacket& P) { P.WriteCombineLower(0); },
      [](TEventPacket& P) { P.WriteUndo(0); },
      [](TEventPacket& P) { P.WriteSelectLayer(0); },
      [](TEventPacket& P) { P.WriteLayerVisible(0, false); },
      [](TEventPacket& P) { P.WriteLayerOpacity(0, 5); },
      [](TEventPacket& P) { P.WriteLayerBlend(0, 1); },
      [](TEventPacket& P) { P.WriteLayerSolo(0); },
      [](TEventPacket& P) { P.WriteLayerFlipV(0); },
      [](TEventPacket& P) { P.WriteLayerMirror(0); },
      [](TEventPacket& P) { P.WriteLayerRotate180(0); },
      [](TEventPacket& P) { P.WriteLayerNegative(0); },
      [](TEventPacket& P) { P.WriteClearLayer(0); },
      [](TEventPacket& P) { P.WriteFillLayer(0, 1); },
      [](TEventPacket& P) { P.WriteOffsetLayer(0, 1, 1); },
      [](TEventPacket& P) { P.WriteClearRect(0, 0, 0, 5, 5); },
      [](TEventPacket& P) { P.WriteFillRect(0, 0, 0, 5, 5, 1); },
      [](TEventPacket& P) { P.WriteClearPolygon(0, std::vector<TIntPoint>{{0, 0}, {9, 0}, {0, 9}}); },
      [](TEventPacket& P) { P.WriteFillPolygon(0, 1, std::vector<TIntPoint>{{0, 0}, {9, 0}, {0, 9}}); },
      [](TEventPacket& P) { P.WriteLine(PenBrush(0), btPen, 1, 1, 9, 9); },
      [](TEventPacket& P) { WriteStroke(P, PenBrush(0), kStrokePoints); },
      [](TEventPacket& P) { P.WritePaperColor(0x112233); },
      [](TEventPacket& P) { P.WriteCanvasSize(50, 50, 4); },
      [](TEventPacket& P) { P.WriteResolution(50, 50); },
      [](TEventPacket& P) { P.WriteRotateRight(); },
      [](TEventPacket& P) { P.WriteRotateLeft(); },
      [](TEventPacket& P) { P.WriteResetUndo(); },
      [](TEventPacket& P) { P.WriteResetLayerUndo(0); },
      [](TEventPacket& P) { P.WriteFlipV(); },
      [](TEventPacket& P) { P.WriteMirror(); },
      [](TEventPacket& P) { P.WriteRotate180(); },
      [](TEventPacket& P) { P.WriteNegative(); },
  };
  // All events go into one packet before any is interpreted, so each must read exactly its own
  // fields for the next to be recognised.
  for (const auto& Write : Writes) Write(Packet);
  Packet.WriteEnd();
  // The limit turns an interpreter that no longer advances into a failure instead of a hang.
  int Calls = 0;
  while (Step()) ASSERT_LT(++Calls, 1000);
  // Stopping at evEnd, and not at an unknown word, shows that the stream was followed to its end.
  EXPECT_EQ(Opcode, evEnd);
  EXPECT_FALSE(Doc->HasDocument());
  EXPECT_EQ(DescribeDocument(*Doc), "no document\n");
  EXPECT_EQ(Doc->Width(), 0);
}

TEST_F(Interpreter, CanvasSidesOutsideOneToFiveThousandAreRefused) {
  MakeDocument();
  const std::string Before = State();
  // Zero and values above 5000 are tried for a new canvas, a changed canvas size and a changed
  // resolution. A refused new canvas must leave the old document in place.
  Apply([](TEventPacket& P) {
    P.WriteNewCanvas(0, 10);
    P.WriteNewCanvas(10, 5001);
    P.WriteCanvasSize(5001, 48, 0);
    P.WriteCanvasSize(64, 0, 0);
    P.WriteResolution(0, 0);
    P.WriteResolution(6000, 20);
  });
  EXPECT_EQ(State(), Before);

  // The limit holds after the replay scale.
  Packet.SetScale(2.0f);
  Apply([](TEventPacket& P) {
    // Within the limit as written, but doubled by the scale: 2501 becomes 5002 and 2600 becomes
    // 5200, so both are refused.
    P.WriteNewCanvas(2501, 100);
    P.WriteResolution(100, 2600);
  });
  EXPECT_EQ(State(), Before);
  // Doubled to 5000 x 40, which is exactly the largest side allowed.
  Apply([](TEventPacket& P) { P.WriteNewCanvas(2500, 20); });
  EXPECT_EQ(Doc->Width(), 5000);
  EXPECT_EQ(Doc->Height(), 40);
}

TEST_F(Interpreter, StrokeWithoutPointsEndsAtItsHead) {
  MakeDocument();
  const std::string Before = State();
  Apply([](TEventPacket& P) {
    // The head is followed at once by the end, so there is no last point whose call could close
    // the stroke.
    P.WriteStrokeBegin(PenBrush(1), 20, 20, 1);
    P.WriteStrokeEnd();
  });
  EXPECT_FALSE(Packet.InStroke());
  EXPECT_FALSE(Doc->StrokeOpen(Brush));
  // A slot that stayed busy would block the strokes that come later.
  EXPECT_FALSE(Doc->Layers()->Flow().SlotBusy(0));
  EXPECT_EQ(UndoCount(1), 2) << "as the window's pen-up takes a step";
  EXPECT_EQ(Pixel(1, 45, 33), kBlue);
  // Still the single tile of the blue block: the empty stroke takes an undo step but paints
  // nothing.
  EXPECT_EQ(Doc->Layers()->LayerPixels(1)->TileCount(), 1);

  // The slot is free for the next stroke.
  Apply([](TEventPacket& P) { WriteStroke(P, PenBrush(1), kStrokePoints); });
  EXPECT_TRUE(Near(Pixel(1, 20, 12), kRed));
}

// Streams of any events with any fields (layer bytes, coordinates across the
// whole 16-bit range, sizes, modes and tools) must leave a sound document.
TEST_F(Interpreter, ArbitraryEventStreamsLeaveASoundDocument) {
  // A fixed seed, so that a failing round can be repeated with the same build; the trace names the
  // round.
  uint32_t Seed = 12345;
  auto Next = [&](uint32_t Range) {
    // The multiplication wraps at 32 bits, as unsigned arithmetic allows. The low eight bits are
    // dropped because they repeat after short periods in such a generator. Range must not be zero.
    Seed = Seed * 1664525u + 1013904223u;
    return (Seed >> 8) % Range;
  };
  // One in four spans -32768..32767 and the others -10..79, so most shapes meet the small canvas
  // while some lie far outside.
  auto Coordinate = [&] { return Next(4) == 0 ? int32_t(Next(65536)) - 32768 : int32_t(Next(90)) - 10; };
  // One in five may be any byte value; the others are 0..3, which often names an existing layer.
  auto Layer = [&] { return Next(5) == 0 ? int32_t(Next(256)) : int32_t(Next(4)); };
  for (int Round = 0; Round < 120; ++Round) {
    SCOPED_TRACE(Round);
    Reset();
    Doc->SetSession(uint8_t(Next(3) == 0));
    // In a session the canvas event below is skipped, so the document has to be created directly
    // or the round would run without one.
    if (Doc->Session()) Doc->NewDocument("S", 60, 40);
    // Both sides are 1..70, so offline rounds start with a valid canvas.
    Packet.WriteNewCanvas(int32_t(Next(70)) + 1, int32_t(Next(70)) + 1);
    for (int i = 0; i < 30; ++i) {
      TStroke B = PenBrush(Layer());
      // Widths run from 0 to 9.75 in quarter steps, so a brush without any width occurs too.
      B.SetWidth(float(Next(40)) / 4);
      B.SetColour(Next(0x1000000));
      const uint32_t Kind = Next(14);
      switch (Kind) {
        case 0: {
          B.SetBrushTool(uint8_t(Next(5)));
          // Zero to four points, which includes the stroke that ends at its head. The pressures
          // below are 0 to 1, both ends included.
          const int32_t Points = int32_t(Next(5));
          Packet.WriteStrokeBegin(B, float(Coordinate()), float(Coordinate()), float(Next(1025)) / 1024);
          for (int32_t k = 0; k < Points; ++k)
            Packet.WriteStrokePoint(B, float(Coordinate()), float(Coordinate()), float(Next(1025)) / 1024);
          Packet.WriteStrokeEnd();
          break;
        }
        case 1: Packet.WriteLine(B, int32_t(Next(5)), Coordinate(), Coordinate(), Coordinate(), Coordinate()); break;
        case 2: Packet.WriteNewLayer(int32_t(Next(4))); break;
        case 3: Packet.WriteDeleteLayer(Layer()); break;
        case 4: Packet.WriteMoveLayer(Layer(), Layer()); break;
        case 5: Packet.WriteCombineLower(Layer()); break;
        case 6: Packet.WriteUndo(Layer()); break;
        case 7: Packet.WriteOffsetLayer(Layer(), Coordinate(), Coordinate()); break;
        case 8: Packet.WriteFillRect(Layer(), Coordinate(), Coordinate(), Coordinate(), Coordinate(), 0x808080); break;
        case 9: {
          // Zero to five corners, so the fills include empty and degenerate polygons.
          std::vector<TIntPoint> Corners(Next(6));
          for (TIntPoint& C : Corners) C = {Coordinate(), Coordinate()};
          Packet.WriteFillPolygon(Layer(), 0x405060, Corners);
          break;
        }
        // Sides of zero can come up here and in the next case, so refused sizes are mixed in with
        // valid ones.
        case 10: Packet.WriteCanvasSize(int32_t(Next(80)), int32_t(Next(80)), int32_t(Next(12))); break;
        case 11: Packet.WriteResolution(int32_t(Next(80)), int32_t(Next(80))); break;
        case 12: Next(2) ? Packet.WriteRotateRight() : Packet.WriteRotateLeft(); break;
        default: Next(2) ? Packet.WriteCopyLayer(Layer()) : Packet.WriteCombineLayers(); break;
      }
    }
    Packet.WriteEnd();
    // Run returns its full limit when the interpreter does not stop, so a smaller number proves
    // that it did.
    ASSERT_LT(Run(), 100000);
    EXPECT_EQ(Opcode, evEnd);
    ASSERT_TRUE(Doc->HasDocument());
    const TLayerMng& S = *Doc->Layers();
    // The document may have been resized, turned or refused a change many times; composite,
    // selection and each layer must still have its size.
    EXPECT_TRUE(CanvasSizeFits(Doc->Width(), Doc->Height()));
    EXPECT_EQ(Doc->Composite().Width(), Doc->Width());
    EXPECT_EQ(Doc->Composite().Height(), Doc->Height());
    EXPECT_EQ(Doc->Selection()->Width(), Doc->Width());
    // Deleting, moving and merging layers must leave the active index on a layer that exists.
    EXPECT_TRUE(S.HasLayer(S.ActiveIndex()));
    for (int32_t L = 0; L <= S.LastIndex(); ++L) {
      EXPECT_EQ(S.Layer(L)->Width(), Doc->Width());
      EXPECT_EQ(S.Layer(L)->Height(), Doc->Height());
    }
    // With the packet read to its end, no stroke may still occupy a slot or count as open.
    for (int32_t Slot = 0; Slot < 4; ++Slot) EXPECT_FALSE(S.Flow().SlotBusy(Slot));
    EXPECT_FALSE(Doc->StrokeOpen(Brush));
  }
}

}  // namespace
}  // namespace quillora
