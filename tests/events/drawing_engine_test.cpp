/*
 * Builds event recordings in memory, writes them to a temporary folder and runs them through
 * TDrawingEngine. An import checks the whole recording first, then interprets only the canvas
 * event; after that each ReplayStep call interprets at most one event or stroke point. When replay
 * ends or is stopped, stream 0 is cut back to what was applied, so local drawing can be appended
 * behind it. Export puts the end marker into the file and takes it off the stream again. The last
 * tests cover the idle-time recovery save, which compares ChangeCount with SavedChangeCount.
 */
#include "events/drawing_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "events/picture_file.h"
#include "events/stroke_recording.h"
#include "temp_folder.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadAll;
using test::Recorded;
using test::TempFolder;
using test::WriteAll;
using TBytes = std::vector<uint8_t>;

// A local stroke as the drawing window makes it: applied to the paper and
// written to the local stream at the same time.
void DrawStroke(TDrawingEngine& E, TStroke& Brush, const TPointList& Points) {
  TNullPaperView View;
  // The local slot chooses the stream, so the same helper works wherever the engine places local
  // drawing.
  TEventPacket& P = E.Streams[size_t(E.LocalSlot())];
  // Needs an open document and at least one point, because Points[0] is read without a check.
  ASSERT_TRUE(E.Paper.BeginStroke(Brush, Points[0][0], Points[0][1], Points[0][2]));
  P.WriteStrokeBegin(Brush, Points[0][0], Points[0][1], Points[0][2]);
  // Starts at 1: point 0 already went into the stroke's head.
  for (size_t i = 1; i < Points.size(); ++i) {
    E.Paper.StrokeTo(Brush, View, Points[i][0], Points[i][1], Points[i][2]);
    P.WriteStrokePoint(Brush, Points[i][0], Points[i][1], Points[i][2]);
  }
  P.WriteStrokeEnd();
  // EndStroke hands back a rectangle through these four, which this helper has no use for.
  int32_t X, Y, W, H;
  E.Paper.EndStroke(Brush, View, X, Y, W, H);
  // The recovery save counts strokes through this field, so a stroke made here has to raise it as
  // well.
  ++E.ChangeCount;
}

// The number of points in kStrokeA sets how many steps the stop test below has to make.
const TPointList kStrokeA = {{10, 10, 0.5f}, {20, 12, 1}, {30, 20, 1}, {36, 30, 0.75f}, {40, 32, 0}};
const TPointList kStrokeB = {{50, 8, 1}, {44, 16, 1}, {40, 24, 0.5f}, {38, 30, 0}};
const TPointList kStrokeC = {{4, 40, 1}, {12, 36, 1}, {20, 30, 0.25f}, {26, 28, 0}};

// Every test gets its own folder and engine. That matters because one engine accepts only one
// import.
class Engine : public ::testing::Test {
 protected:
  // Overwrites the same in.wpe each time. Now becomes the start of the replay clock, and the
  // canvas event has already been interpreted when this returns.
  TEngineResult Import(const TBytes& File, float Scale = 1.0f, uint32_t Now = 0) {
    WriteAll(Folder / "in.wpe", File);
    return E.ImportAndReplay(Folder / "in.wpe", Scale, Now, View);
  }

  // Runs replay calls until replay ends, one fake millisecond apart; the
  // number of calls that interpreted.
  int RunReplay(uint32_t& Now, bool EventWait) {
    int Calls = 0;
    // The guard turns a replay that does not finish into a failed count instead of a test that
    // hangs.
    for (int Guard = 0; E.Replaying && Guard < 1000000; ++Guard) {
      // The clock moves before the call, so on return Now holds the time of the last step and the
      // caller can measure how long replay took.
      ++Now;
      if (E.ReplayStep(Now, EventWait, View).Ran) ++Calls;
    }
    return Calls;
  }

  TempFolder Folder;
  TDrawingEngine E;
  TNullPaperView View;
};

// ---- import ----

TEST_F(Engine, ImportAtScaleTwoBuildsTheMagnifiedDocumentAndStartsReplaying) {
  const TEngineResult R = Import(Recorded([](TEventPacket& P) {
                                   P.WriteNewCanvas(400, 300);
                                   P.WriteFillRect(0, 10, 10, 20, 20, 0xFF0000);
                                   P.WriteEnd();
                                 }),
                                 2.0f, 1234);
  ASSERT_TRUE(R.Ok) << R.Detail;
  ASSERT_TRUE(E.Paper.HasDocument());
  EXPECT_EQ(E.Paper.Width(), 800);
  EXPECT_EQ(E.Paper.Height(), 600);
  EXPECT_TRUE(E.Replaying);
  EXPECT_FALSE(E.StopReplay);
  // Both clocks start at the import time, so pacing and elapsed time are measured from the import.
  EXPECT_EQ(E.ReplayStartTime, 1234u);
  EXPECT_EQ(E.LastReplayStep, 1234u);
  EXPECT_EQ(E.Streams[0].Scale(), 2.0f);
  // Six bytes are the two-byte event word and the two canvas sides.
  EXPECT_EQ(E.Streams[0].Memory().ReadPosition(), 6) << "only the first event is interpreted";

  uint32_t Now = 1234;
  EXPECT_EQ(RunReplay(Now, false), 2);  // the fill, then evEnd
  // The recorded rectangle covers 10 to 29, which scale 2 turns into 20 to 59. Pixel (59,59) is
  // therefore its last corner and would stay untouched if the fill were not scaled.
  EXPECT_EQ(E.Paper.Layers()->LayerPixels(0)->GetPixel(59, 59) & 0xFFFFFF, 0xFF0000u) << "the fill is scaled";
}

// One refused import: the recording and scale to try, the text key whose English message must come
// back, and a fragment that the technical detail must contain.
struct TRefusal {
  const char* Name;
  TBytes File;
  float Scale;
  std::string_view Key;
  const char* DetailPart;
};

// The faults may sit behind a valid canvas event, yet no document may appear. The recording is
// therefore checked to its end before anything is interpreted.
TEST_F(Engine, RefusedImportsLeaveNoDocumentAndSayWhy) {
  const std::vector<TRefusal> Cases = {
      {"unknown word", Recorded([](TEventPacket& P) {
         P.WriteNewCanvas(40, 30);
         // The bad word follows a valid canvas, so looking at the first event alone would miss it.
         P.Memory().WriteWord(0x1234);
         P.WriteEnd();
       }),
       1.0f, kTextDangerousData, "unknown event word 0x1234"},
      {"no end marker", Recorded([](TEventPacket& P) { P.WriteNewCanvas(40, 30); }), 1.0f, kTextDangerousData,
       "missing end marker"},
      {"no canvas first", Recorded([](TEventPacket& P) {
         // A known event, but the canvas has to come before it.
         P.WriteRotateRight();
         P.WriteNewCanvas(40, 30);
         P.WriteEnd();
       }),
       1.0f, kTextDangerousData, "first event"},
      {"evNewCanvas2 first", Recorded([](TEventPacket& P) {
         P.WriteNewCanvas2(40, 30);
         P.WriteFillRect(0, 1, 1, 4, 4, 0xFF);
         P.WriteEnd();
       }),
       1.0f, kTextReplayNoCanvas, "evNewCanvas2"},
      {"3000 wide at 2.0", Recorded([](TEventPacket& P) {
         // 3000 x 2.0 is 6000, over the limit, although the recorded width is within it.
         P.WriteNewCanvas(3000, 10);
         P.WriteEnd();
       }),
       2.0f, kTextReplayCanvasTooLarge, "1..5000"},
      {"no pixels high", Recorded([](TEventPacket& P) {
         P.WriteNewCanvas(40, 0);
         P.WriteEnd();
       }),
       1.0f, kTextReplayCanvasTooLarge, "1..5000"},
      {"later canvas size over 5000 at 2.0", Recorded([](TEventPacket& P) {
         P.WriteNewCanvas(400, 300);
         // 2501 x 2.0 is 5002. The canvas event is fine here; a size change further on causes the
         // refusal.
         P.WriteCanvasSize(2501, 300, 0);
         P.WriteEnd();
       }),
       2.0f, kTextReplayCanvasTooLarge, "1..5000"},
      {"later resolution over 5000", Recorded([](TEventPacket& P) {
         P.WriteNewCanvas(400, 300);
         P.WriteResolution(400, 5001);
         P.WriteEnd();
       }),
       1.0f, kTextReplayCanvasTooLarge, "1..5000"},
      {"scale 0", Recorded([](TEventPacket& P) {
         // Scale 0 would reduce both sides to 0, so it is reported as a size problem.
         P.WriteNewCanvas(400, 300);
         P.WriteEnd();
       }),
       0.0f, kTextReplayCanvasTooLarge, "1..5000"},
  };
  for (const TRefusal& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new engine for each case keeps one refusal from affecting the next.
    TDrawingEngine Fresh;
    WriteAll(Folder / "in.wpe", C.File);
    const TEngineResult R = Fresh.ImportAndReplay(Folder / "in.wpe", C.Scale, 0, View);
    EXPECT_FALSE(R.Ok);
    EXPECT_EQ(R.Message, EnglishText(C.Key));
    EXPECT_NE(R.Detail.find(C.DetailPart), std::string::npos) << R.Detail;
    EXPECT_FALSE(Fresh.Paper.HasDocument());
    EXPECT_FALSE(Fresh.Replaying);
    // The refused bytes must not remain in the stream, or later drawing would be appended to them.
    EXPECT_EQ(Fresh.Streams[0].Memory().Size(), 0);
  }
}

TEST_F(Engine, MissingFileAndTheLargestSidesAllowed) {
  TEngineResult R = E.ImportAndReplay(Folder / "absent.wpe", 1.0f, 0, View);
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ(R.Message, "Can not find file!");
  EXPECT_FALSE(E.Paper.HasDocument());
  EXPECT_EQ(EnglishText(kTextDangerousData), "Aborted, because of dangerous data!");

  // The failed attempt above does not use up the engine's one import. 2500 x 2.0 is exactly 5000,
  // the largest side allowed.
  R = Import(Recorded([](TEventPacket& P) {
               P.WriteNewCanvas(2500, 1);
               P.WriteEnd();
             }),
             2.0f);
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_EQ(E.Paper.Width(), 5000);
  EXPECT_EQ(E.Paper.Height(), 2);

  R = Import(Recorded([](TEventPacket& P) {
    P.WriteNewCanvas(20, 20);
    P.WriteEnd();
  }));
  EXPECT_FALSE(R.Ok) << "a window imports once";
  // The refused second import leaves the first document open and unchanged.
  EXPECT_EQ(E.Paper.Width(), 5000);
}

TEST_F(Engine, MessagesComeFromTheLookupWithEnglishWhereItHasNone) {
  // This lookup knows one key and returns an empty string for the others, which makes the engine
  // fall back to its English text.
  E.SetTextLookup([](std::string_view Key) { return Key == kTextFileNotFound ? std::string("[nf]") : std::string(); });
  EXPECT_EQ(E.ImportAndReplay(Folder / "absent.wpe", 1.0f, 0, View).Message, "[nf]");
  EXPECT_EQ(E.Text(kTextReplaying), "Playing imported file");
  EXPECT_EQ(EnglishText("msgNoSuchKey"), "");
}

// ---- replay steps ----

TEST_F(Engine, StepsReportOpcodesRefreshesAndBrushChanges) {
  const TStroke Brush = ExactBrush(btWatercolour, 1, 0x336699);
  ASSERT_TRUE(Import(Recorded([&](TEventPacket& P) {
                P.WriteNewCanvas(64, 48);
                P.WriteNewLayer(bmMultiply);
                P.WriteSelectLayer(0);
                WriteStroke(P, Brush, {{5, 5, 1}, {9, 7, 1}});
                P.WriteEnd();
              })).Ok);

  // The import already consumed the canvas event, so the first step reports the new layer.
  TReplayStep S = E.ReplayStep(1, false, View);
  EXPECT_TRUE(S.Ran);
  EXPECT_TRUE(S.EventStarted);
  EXPECT_EQ(S.Opcode, evNewLayer);
  EXPECT_TRUE(S.RefreshAll);

  S = E.ReplayStep(2, false, View);
  EXPECT_EQ(S.Opcode, evSelectLayer);
  EXPECT_FALSE(S.RefreshAll);
  EXPECT_FALSE(S.BrushChanged);

  // A stroke has no opcode of its own; its head is reported under the brush type.
  S = E.ReplayStep(3, false, View);
  EXPECT_EQ(S.Opcode, uint16_t(btWatercolour));
  EXPECT_TRUE(S.BrushChanged);
  // Replay reads slot 0 and keeps its brush in Strokes[0]. Were the flag left set, every following
  // point would report a brush change again.
  EXPECT_FALSE(E.Strokes[0].Changed) << "the flag is cleared once reported";
  EXPECT_EQ(E.Strokes[0].Colour, 0x336699u);

  S = E.ReplayStep(4, false, View);  // the stroke's one point
  EXPECT_TRUE(S.Ran);
  EXPECT_FALSE(S.EventStarted);
  EXPECT_FALSE(S.BrushChanged);

  // The stroke had two points, one of them in its head. Its end takes no step of its own, so the
  // end marker comes next.
  S = E.ReplayStep(5, false, View);
  EXPECT_TRUE(S.Ended);
  EXPECT_FALSE(E.Replaying);
  S = E.ReplayStep(6, false, View);
  EXPECT_FALSE(S.Ran) << "nothing once replay has ended";
}

TEST_F(Engine, EventWaitPacesOneCallPerEightMilliseconds) {
  // 100 events and 400 points: 20 strokes of 20 points, 79 other events
  // and the canvas; 500 calls follow the import's first one.
  const TStroke Brush = ExactBrush(btPen, 0, 0x102030);
  const TBytes File = Recorded([&](TEventPacket& P) {
    P.WriteNewCanvas(64, 48);
    for (int s = 0; s < 20; ++s) {
      TPointList Points;
      // This makes 21 points: the first travels in the stroke's head, leaving 20 that take a step
      // each.
      for (int i = 0; i <= 20; ++i) Points.push_back({float(2 + i * 2), float(2 + s * 2), 1});
      WriteStroke(P, Brush, Points);
    }
    for (int i = 0; i < 79; ++i) P.WriteLayerOpacity(0, 100 + i);
    P.WriteEnd();
  });

  uint32_t Now = 0;
  ASSERT_TRUE(Import(File, 1.0f, Now).Ok);
  // 20 heads, 400 points, 79 opacity changes and the end marker make 500.
  EXPECT_EQ(RunReplay(Now, true), 500);
  // 500 steps at 8 ms each take 4000 ms; the small margin above allows for a few late calls.
  EXPECT_GE(Now, 4000u);
  EXPECT_LT(Now, 4010u);

  TDrawingEngine Free;
  WriteAll(Folder / "free.wpe", File);
  ASSERT_TRUE(Free.ImportAndReplay(Folder / "free.wpe", 1.0f, 0, View).Ok);
  // The clock stays at 0 in this loop, so any waiting on time would keep it from finishing.
  int Calls = 0;
  while (Free.Replaying) Calls += Free.ReplayStep(0, false, View).Ran ? 1 : 0;
  EXPECT_EQ(Calls, 500) << "without event wait every call interprets, whatever the clock";
}

TEST_F(Engine, EventWaitComparesTicksAcrossTheWrap) {
  // Starts 4 ms before the 32-bit tick counter wraps. Elapsed time is an unsigned difference: tick
  // 3 is 7 ms later and must wait, tick 4 is 8 ms later and may run.
  ASSERT_TRUE(Import(Recorded([](TEventPacket& P) {
                       P.WriteNewCanvas(8, 8);
                       P.WriteRotateRight();
                       P.WriteRotateLeft();
                       P.WriteEnd();
                     }),
                     1.0f, 0xFFFFFFFCu)
                  .Ok);
  EXPECT_FALSE(E.ReplayStep(0xFFFFFFFFu, true, View).Ran);
  EXPECT_FALSE(E.ReplayStep(3, true, View).Ran) << "7 ms after the import";
  EXPECT_TRUE(E.ReplayStep(4, true, View).Ran);
  // Only a call that interpreted moves this mark; the two refused calls did not postpone the next
  // step.
  EXPECT_EQ(E.LastReplayStep, 4u);
}

TEST_F(Engine, CaptionsWhileReplayingAtTheEndAndAfterAStop) {
  E.SetTextLookup(
      [](std::string_view Key) { return Key == kTextReplayFinished ? std::string("Done") : std::string(); });
  ASSERT_TRUE(Import(Recorded([](TEventPacket& P) {
                       P.WriteNewCanvas(64, 48);
                       P.WriteEnd();
                     }),
                     1.0f, 0xFFFFFF00u)
                  .Ok);
  const std::string Base = E.Paper.CaptionText();
  // The canvas event is 6 of the recording's 8 bytes, which gives 75 percent. From 0xFFFFFF00 to
  // 0x100 is 512 ms across the wrap.
  EXPECT_EQ(E.ReplayingCaption(0x100u), Base + " : <Playing imported file : 75[%] : 512[ms]>");
  const TReplayStep S = E.ReplayStep(0x200u, false, View);
  EXPECT_TRUE(S.Ended);
  // The finished text comes from the lookup, while the texts it lacks stay English. 0x200 is 768
  // ms after the start.
  EXPECT_EQ(S.Caption, Base + " : <Done : 768[ms]>");
  EXPECT_EQ(E.ReplayStoppedCaption(), Base + " <Stopped event playing>");
}

TEST_F(Engine, EndOfReplayDropsTheEndMarkerSoDrawingGoesOnAfterIt) {
  const TBytes File = Recorded([](TEventPacket& P) {
    P.WriteNewCanvas(64, 48);
    P.WriteFillRect(0, 1, 1, 5, 5, 0x00FF00);
    P.WriteEnd();
  });
  ASSERT_TRUE(Import(File).Ok);
  uint32_t Now = 0;
  RunReplay(Now, false);
  // The end marker is two bytes. Events appended behind it would not be reached when the recording
  // is played again.
  EXPECT_EQ(Bytes(E.Streams[0]), TBytes(File.begin(), File.end() - 2));
  EXPECT_EQ(E.Streams[0].Memory().ReadPosition(), E.Streams[0].Memory().Size());
}

TEST_F(Engine, AnEvNewCanvas2InsideTheRecordingEndsReplayAndCutsTheRecordingThere) {
  TBytes Kept;
  const TBytes File = Recorded([&](TEventPacket& P) {
    P.WriteNewCanvas(64, 48);
    P.WriteFillRect(0, 1, 1, 5, 5, 0x00FF00);
    // Taken before evNewCanvas2 is written, so the expected cut falls in front of that event's own
    // word.
    Kept = Bytes(P);
    P.WriteNewCanvas2(64, 48);
    P.WriteFillRect(0, 20, 20, 5, 5, 0x0000FF);
    P.WriteEnd();
  });
  ASSERT_TRUE(Import(File).Ok);
  uint32_t Now = 0;
  RunReplay(Now, false);
  EXPECT_EQ(Bytes(E.Streams[0]), Kept) << "the events never applied are not kept as the document's recording";
  EXPECT_EQ(E.Streams[0].Memory().ReadPosition(), int32_t(Kept.size()));
}

TEST_F(Engine, StopInAStrokeTakesEffectAfterItsLastPointAndDrawingIsAppendedThere) {
  const TStroke BrushA = ExactBrush(btPen, 0, 0xAA0000);
  TBytes Replayed;
  const TBytes File = Recorded([&](TEventPacket& P) {
    P.WriteNewCanvas(64, 48);
    WriteStroke(P, BrushA, kStrokeA);
    // Taken right after stroke A, where the stop is expected to take effect.
    Replayed = Bytes(P);
    WriteStroke(P, BrushA, kStrokeB);
    P.WriteFillRect(0, 1, 1, 5, 5, 0x00FF00);
    P.WriteEnd();
  });
  ASSERT_TRUE(Import(File).Ok);

  E.ReplayStep(1, false, View);  // the head of stroke A
  E.ReplayStep(2, false, View);  // its first point
  // Set in the middle of the stroke, when its head and one point have been replayed.
  E.StopReplay = true;
  // kStrokeA has five points; the head carried one and the step above another, so three remain.
  // The first two must go on replaying and the third performs the stop.
  const int PointsLeft = int(kStrokeA.size()) - 2;
  for (int i = 0; i < PointsLeft - 1; ++i) {
    const TReplayStep S = E.ReplayStep(3, false, View);
    EXPECT_FALSE(S.Stopped);
    EXPECT_TRUE(E.Replaying) << "not inside a stroke";
  }
  const TReplayStep Last = E.ReplayStep(4, false, View);
  EXPECT_TRUE(Last.Stopped);
  EXPECT_FALSE(Last.Ended);
  EXPECT_EQ(Last.Caption, E.ReplayStoppedCaption());
  EXPECT_FALSE(E.Replaying);
  // The request is cleared once honoured, so it cannot stop a later replay.
  EXPECT_FALSE(E.StopReplay);
  EXPECT_EQ(Bytes(E.Streams[0]), Replayed) << "cut at the read position";
  EXPECT_EQ(E.Streams[0].Memory().ReadPosition(), int32_t(Replayed.size()));

  TStroke Local = ExactBrush(btPen, 0, 0x0000CC);
  DrawStroke(E, Local, kStrokeC);
  ASSERT_TRUE(E.ExportEvents(Folder / "out.wpe").Ok);

  TEventPacket Expected;
  // Stroke B and the fill are absent from the expected file: the new stroke follows stroke A
  // directly.
  Expected.Memory().WriteBlock(Replayed.data(), int32_t(Replayed.size()));
  WriteStroke(Expected, Local, kStrokeC);
  Expected.WriteEnd();
  EXPECT_EQ(ReadAll(Folder / "out.wpe"), Bytes(Expected));
}

TEST_F(Engine, StopBetweenStrokesIsHonouredAtOnce) {
  ASSERT_TRUE(Import(Recorded([](TEventPacket& P) {
                P.WriteNewCanvas(64, 48);
                P.WriteRotateRight();
                P.WriteRotateLeft();
                P.WriteEnd();
              })).Ok);
  E.StopReplay = true;
  const TReplayStep S = E.ReplayStep(1, false, View);
  EXPECT_TRUE(S.Stopped);
  // The canvas takes 6 bytes and the rotation 2, so the stream is cut after the event that was
  // still carried out.
  EXPECT_EQ(E.Streams[0].Memory().Size(), 8);
  EXPECT_EQ(E.Paper.Width(), 48) << "the call that stops still interprets";
}

// ---- replay to the end ----

TBytes MixedRecording() {
  // A recording that mixes brushes, layers, fills, an undo, a line and a resize, so replay and
  // export are tested on more than one kind of event. Its last event leaves a canvas 100 wide,
  // which the picture test relies on.
  const TStroke Pen = ExactBrush(btPen, 0, 0xC02020);
  const TStroke Water = ExactBrush(btWatercolour, 1, 0x2040C0);
  const TStroke Eraser = ExactBrush(btEraser, 0, 0);
  return Recorded([&](TEventPacket& P) {
    P.WriteNewCanvas(96, 64);
    P.WritePaperColor(0xF0E8D8);
    P.WriteFillRect(0, 4, 4, 30, 20, 0x80C080);
    WriteStroke(P, Pen, kStrokeA);
    P.WriteNewLayer(bmMultiply);
    WriteStroke(P, Water, kStrokeB);
    P.WriteLayerOpacity(1, 180);
    WriteStroke(P, Eraser, kStrokeC);
    P.WriteUndo(0);
    P.WriteSelectLayer(0);
    const std::vector<TIntPoint> Triangle = {{50, 10}, {90, 20}, {60, 60}};
    P.WriteFillPolygon(1, 0x404040, Triangle);
    P.WriteLine(Pen, btPen, 5, 60, 90, 5);
    P.WriteCanvasSize(100, 70, 4);
    P.WriteEnd();
  });
}

TEST_F(Engine, ReplayToTheEndGivesTheDocumentOfADirectInterpreterLoop) {
  const TBytes File = MixedRecording();
  for (const float Scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(Scale);
    // The reference result: the same bytes go straight to TPaper::Interpret, with no pacing, stops
    // or checks by the engine.
    TPaper Direct;
    TEventPacket Packet;
    TStroke Brush;
    Packet.Memory().WriteBlock(File.data(), int32_t(File.size()));
    // Set before the loop, because even the first event, the canvas size, has to be scaled.
    Packet.SetScale(Scale);
    uint16_t Opcode;
    bool RefreshAll;
    while (Direct.Interpret(Packet, Brush, View, Opcode, RefreshAll)) {
    }
    // Both papers are recomposited in full before they are described, so a difference in partial
    // refreshing does not count.
    Direct.RecompositeAll();

    TDrawingEngine Replayed;
    WriteAll(Folder / "mixed.wpe", File);
    std::vector<int32_t> Percents;
    const TEngineResult R =
        Replayed.OpenToEnd(Folder / "mixed.wpe", Scale, View, [&](int32_t P) { Percents.push_back(P); });
    ASSERT_TRUE(R.Ok) << R.Detail;
    EXPECT_FALSE(Replayed.Replaying);
    Replayed.Paper.RecompositeAll();
    EXPECT_EQ(DescribeDocument(Replayed.Paper), DescribeDocument(Direct));

    ASSERT_GE(Percents.size(), 3u);
    EXPECT_EQ(Percents.back(), 100);
    // Progress must rise with every report; a repeated percentage fails as well.
    for (size_t i = 1; i < Percents.size(); ++i) EXPECT_LT(Percents[i - 1], Percents[i]);
  }
}

TEST_F(Engine, OpenToTheEndOpensPicturesAndPassesRefusalsOn) {
  TDrawingEngine Source;
  WriteAll(Folder / "mixed.wpe", MixedRecording());
  ASSERT_TRUE(Source.OpenToEnd(Folder / "mixed.wpe", 1.0f, View).Ok);
  // The picture is saved together with the stream that recorded it.
  ASSERT_TRUE(SavePicture(Source.Paper, Folder / "mixed.wpb", Source.Streams[0]).Ok);

  TDrawingEngine Opened;
  int32_t Last = -1;
  // The scale of 3.0 must have no effect here: a picture holds finished pixels and opens 100 wide,
  // not 300.
  ASSERT_TRUE(Opened.OpenToEnd(Folder / "mixed.wpb", 3.0f, View, [&](int32_t P) { Last = P; }).Ok);
  EXPECT_EQ(Last, 100);
  EXPECT_EQ(Opened.Paper.Width(), 100) << "a picture is not scaled";
  EXPECT_FALSE(Opened.Replaying);

  TDrawingEngine Refused;
  WriteAll(Folder / "bad.wpe", {0x34, 0x12});
  const TEngineResult R = Refused.OpenToEnd(Folder / "bad.wpe", 1.0f, View);
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ(R.Message, "Aborted, because of dangerous data!");
  EXPECT_FALSE(R.Detail.empty());
}

// ---- export ----

TEST_F(Engine, ExportingTwiceGivesIdenticalFilesAndLeavesTheRecordingAsItWas) {
  const TBytes File = MixedRecording();
  WriteAll(Folder / "mixed.wpe", File);
  ASSERT_TRUE(E.OpenToEnd(Folder / "mixed.wpe", 1.0f, View).Ok);
  // Replay has already dropped the end marker, so this copy is two bytes shorter than the imported
  // file.
  const TBytes Before = Bytes(E.Streams[0]);

  TEngineResult R = E.ExportEvents(Folder / "a.wpe");
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_EQ(R.Message, "Exported event file.");
  ASSERT_TRUE(E.ExportEvents(Folder / "b.wpe").Ok);
  EXPECT_EQ(ReadAll(Folder / "a.wpe"), ReadAll(Folder / "b.wpe"));
  // The export puts the marker back, making the file identical to the one that was opened.
  EXPECT_EQ(ReadAll(Folder / "a.wpe"), File);
  EXPECT_EQ(Bytes(E.Streams[0]), Before);
}

TEST_F(Engine, ExportRefusalsAndFailures) {
  EXPECT_FALSE(E.ExportEvents(Folder / "none.wpe").Ok) << "no document";

  WriteAll(Folder / "mixed.wpe", MixedRecording());
  ASSERT_TRUE(E.OpenToEnd(Folder / "mixed.wpe", 1.0f, View).Ok);
  const TBytes Before = Bytes(E.Streams[0]);

  // The parent folder does not exist, so the file cannot be created.
  const TEngineResult Failed = E.ExportEvents(Folder / "no-such-folder/out.wpe");
  EXPECT_FALSE(Failed.Ok);
  EXPECT_EQ(Failed.Message, "Could not write the event file.");
  EXPECT_EQ(Bytes(E.Streams[0]), Before) << "the end marker is dropped on failure too";

  TStroke Brush = ExactBrush(btPen, 0, 0);
  // Leaves a stroke open in the stream. An end marker written now would fall inside the stroke, so
  // the export is refused before any file is created.
  E.Streams[0].WriteStrokeBegin(Brush, 3, 3, 1);
  TEngineResult R = E.ExportEvents(Folder / "open.wpe");
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Detail.find("stroke"), std::string::npos);
  EXPECT_FALSE(fs::exists(Folder / "open.wpe"));
  // Closes the stroke again, so that the next refusal can only be due to the converted flag.
  E.Streams[0].WriteStrokeEnd();

  E.Paper.SetConverted(true);
  R = E.ExportEvents(Folder / "converted.wpe");
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Detail.find("image"), std::string::npos);
  EXPECT_FALSE(fs::exists(Folder / "converted.wpe"));
}

TEST_F(Engine, SessionExportWritesTheMergedRecording) {
  ASSERT_TRUE(E.OpenSessionDocument(64, 48, 2, 2, 0, 0));
  E.Streams[0].WriteFillRect(0, 1, 1, 4, 4, 0xFF);
  // In a session the slots' streams are merged into Recording, and the export writes that instead
  // of a single slot's stream.
  E.MergeSlots();
  const TBytes Merged = Bytes(E.Recording);
  ASSERT_TRUE(E.ExportEvents(Folder / "session.wpe").Ok);
  TBytes Expected = Merged;
  // These two bytes are the end marker. It belongs to the file only, and Recording must be the
  // same afterwards.
  Expected.insert(Expected.end(), {0xFF, 0xFF});
  EXPECT_EQ(ReadAll(Folder / "session.wpe"), Expected);
  EXPECT_EQ(Bytes(E.Recording), Merged);
}

// ---- recovery save ----

TEST_F(Engine, RecoverySaveIsDueOnlyWhenEveryConditionHolds) {
  // Each case starts from a state in which the save is due and changes one thing, so a wrong
  // answer points to a single condition.
  struct TCase {
    const char* Name;
    std::function<void(TDrawingEngine&, uint32_t& Now, bool& Hotkey)> Change;
    bool Due;
  };
  const std::vector<TCase> Cases = {
      {"all conditions", [](TDrawingEngine&, uint32_t&, bool&) {}, true},
      {"exactly 5000 ms idle", [](TDrawingEngine& D, uint32_t& Now, bool&) { Now = D.LastInputTime + 5000; }, false},
      {"idle across the tick wrap",
       [](TDrawingEngine& D, uint32_t& Now, bool&) {
         // From 0xFFFFF000 to 0x800 is 0x1800, or 6144 ms of idle time. A signed or plain
         // comparison of the two ticks would get this wrong.
         D.LastInputTime = 0xFFFFF000u;
         Now = 0x00000800u;
       },
       true},
      {"input just now", [](TDrawingEngine& D, uint32_t& Now, bool&) { Now = D.LastInputTime + 10; }, false},
      {"hotkey held", [](TDrawingEngine&, uint32_t&, bool& Hotkey) { Hotkey = true; }, false},
      {"exactly 50 new strokes", [](TDrawingEngine& D, uint32_t&, bool&) { D.ChangeCount = D.SavedChangeCount + 50; },
       false},
      {"stroke open", [](TDrawingEngine& D, uint32_t&, bool&) { D.Streams[0].WriteStrokeBegin(TStroke(), 1, 1, 1); },
       false},
      {"in a session", [](TDrawingEngine& D, uint32_t&, bool&) { D.Paper.SetSession(1); }, false},
      {"replaying", [](TDrawingEngine& D, uint32_t&, bool&) { D.Replaying = true; }, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDrawingEngine D;
    ASSERT_TRUE(D.Paper.NewDocument("NONAME", 32, 32));
    // The starting state is just past both limits: 6001 - 1000 is 5001 ms idle, and 58 - 7 is 51
    // new strokes. The limits themselves, 5000 and 50, are not enough.
    D.LastInputTime = 1000;
    D.SavedChangeCount = 7;
    D.ChangeCount = 58;
    uint32_t Now = 6001;
    bool Hotkey = false;
    C.Change(D, Now, Hotkey);
    EXPECT_EQ(D.RecoverySaveDue(Now, Hotkey), C.Due);
  }
  TDrawingEngine Empty;
  // Enough strokes and idle time for a save, so only the lack of a document can prevent it.
  Empty.ChangeCount = 100;
  EXPECT_FALSE(Empty.RecoverySaveDue(100000, false)) << "no document";
}

TEST_F(Engine, RecoverySaveWritesThePictureAndMarksTheCount) {
  WriteAll(Folder / "mixed.wpe", MixedRecording());
  ASSERT_TRUE(E.OpenToEnd(Folder / "mixed.wpe", 1.0f, View).Ok);
  // Set by hand to get past the 50-stroke limit without drawing.
  E.ChangeCount = 60;
  ASSERT_TRUE(E.SaveRecovery(Folder / "$$$tmp.wpb").Ok);
  EXPECT_EQ(E.SavedChangeCount, 60);
  // Saving brings the two counts level, so a long idle time alone does not cause another save.
  EXPECT_FALSE(E.RecoverySaveDue(100000, false));

  // Reopened in a new engine, since E has already used its one import.
  TDrawingEngine Reopened;
  ASSERT_TRUE(Reopened.OpenToEnd(Folder / "$$$tmp.wpb", 1.0f, View).Ok);
  Reopened.Paper.RecompositeAll();
  E.Paper.RecompositeAll();
  const std::string Saved = DescribeDocument(E.Paper), Loaded = DescribeDocument(Reopened.Paper);
  // Only the first line of each description is compared, so differences in the later lines do not
  // fail this test.
  EXPECT_EQ(Saved.substr(0, Saved.find('\n')), Loaded.substr(0, Loaded.find('\n')));
}

}  // namespace
}  // namespace quillora
