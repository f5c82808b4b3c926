#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "events/paper.h"

// Replays recordings through the interpreter and compares a log of the
// document after every event with the files in golden/. After a deliberate
// change of behaviour, regenerate them with QUILLORA_UPDATE_GOLDEN=1 and read
// the diff before committing it.

namespace quillora {
namespace {

std::filesystem::path GoldenDir() { return QUILLORA_GOLDEN_DIR; }

TStroke Brush(uint8_t Tool, int32_t Layer, uint32_t Colour, float Width) {
  TStroke B;
  B.SetBrushTool(Tool);
  B.SetTargetLayer(Layer);
  B.SetColour(Colour);
  B.SetWidth(Width);
  B.SetIfSize(true);
  B.SetIfTransparency(Tool == btWatercolour);
  B.SetMin(30);
  B.SetEffect(60);
  B.SetEnv(40);
  B.SetSpeed(25);
  return B;
}

void Stroke(TEventPacket& P, const TStroke& B, std::initializer_list<std::array<int, 3>> Points) {
  bool First = true;
  for (const auto& Q : Points) {
    const float X = float(Q[0]), Y = float(Q[1]), Pressure = float(Q[2] / 1024.0);
    if (First)
      P.WriteStrokeBegin(B, X, Y, Pressure);
    else
      P.WriteStrokePoint(B, X, Y, Pressure);
    First = false;
  }
  P.WriteStrokeEnd();
}

// One small recording that touches every kind of event the program writes.
void WriteTour(TEventPacket& P) {
  P.WriteNewCanvas(96, 64);
  P.WritePaperColor(0xF0E8D8);
  P.WriteFillRect(0, 8, 8, 40, 30, 0xC04020);
  P.WriteNewLayer(bmMultiply);
  Stroke(P, Brush(btPen, 1, 0x203080, 4), {{10, 50, 256}, {20, 44, 512}, {34, 40, 1024}, {50, 36, 1024}, {70, 30, 768}});
  P.WriteNewLayer(bmAdd);
  Stroke(P, Brush(btWatercolour, 0, 0x30A040, 6), {{30, 12, 1024}, {40, 18, 1024}, {52, 22, 900}, {60, 30, 800}});
  P.WriteSelectLayer(2);
  P.WriteFillPolygon(2, 0x203040, std::vector<TIntPoint>{{60, 4}, {90, 20}, {66, 40}});
  P.WriteLayerOpacity(2, 160);
  Stroke(P, Brush(btBlur, 0, 0, 5), {{20, 20, 1024}, {30, 24, 1024}, {44, 30, 1024}});
  Stroke(P, Brush(btEraser, 1, 0, 3), {{30, 42, 1024}, {40, 40, 1024}});
  Stroke(P, Brush(btBlur2, 0, 0, 6), {{12, 30, 1024}, {24, 34, 1024}, {36, 36, 1024}});
  P.WriteLine(Brush(btPen, 1, 0x802020, 2), btPen, 5, 60, 90, 58);
  P.WriteUndo(1);
  P.WriteLayerVisible(2, false);
  P.WriteLayerVisible(2, true);
  P.WriteLayerBlend(1, bmSubtract);
  P.WriteLayerBlend(1, bmMultiply);
  P.WriteOffsetLayer(0, 3, -2);
  P.WriteLayerMirror(1);
  P.WriteClearRect(0, 0, 0, 12, 12);
  P.WriteFillLayer(2, 0x101010);
  P.WriteLayerNegative(2);
  P.WriteCanvasSize(120, 80, 4);
  P.WriteRotateRight();
  P.WriteResolution(40, 60);
  P.WriteResetUndo();
  P.WriteFlipV();
  P.WriteCopyLayer(2);
  P.WriteCombineLower(3);
  P.WriteMoveLayer(2, 0);
  P.WriteLayerSolo(0);
  P.WriteResetLayerUndo(0);
  P.WriteEnd();
}

// The log: a line per event, then the document as DescribeDocument tells it.
std::string ReplayLog(TPaper& Paper, TEventPacket& Packet) {
  TStroke Slot;
  TNullPaperView View;
  std::ostringstream Log;
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  for (int Event = 1, Calls = 0; Calls < 100000; ++Calls) {
    const bool More = Paper.Interpret(Packet, Slot, View, Opcode, RefreshAll);
    if (Packet.InStroke()) continue;  // a stroke is logged once, after its last point
    if (RefreshAll) Paper.RecompositeAll();  // what the caller does
    const TEventInfo* Info = FindEvent(Opcode);
    Log << "#" << Event++ << " " << (Info ? Info->Name : "?");
    if (IsStrokeOpcode(Opcode)) Log << " tool " << Opcode;
    Log << (RefreshAll ? " (full refresh)" : "") << "\n" << DescribeDocument(Paper);
    if (!More) break;
  }
  return Log.str();
}

void CompareWithGolden(const std::string& Name, const std::string& Log) {
  const std::filesystem::path File = GoldenDir() / (Name + ".txt");
  const char* Update = std::getenv("QUILLORA_UPDATE_GOLDEN");
  if (Update && std::string(Update) == "1") {
    std::filesystem::create_directories(GoldenDir());
    std::ofstream(File, std::ios::binary) << Log;
    GTEST_SKIP() << "wrote " << File;
  }
  std::ifstream In(File, std::ios::binary);
  ASSERT_TRUE(In) << File << " is missing; run with QUILLORA_UPDATE_GOLDEN=1 to write it";
  std::ostringstream Golden;
  Golden << In.rdbuf();
  EXPECT_EQ(Log, Golden.str()) << "replay log differs from " << File;
}

TEST(PaperGolden, TourOffline) {
  TPaper Paper;
  TEventPacket Packet;
  WriteTour(Packet);
  CompareWithGolden("tour_offline", ReplayLog(Paper, Packet));
}

// The same recording replayed as a participant's stream: the offline-only
// rows are read and skipped.
TEST(PaperGolden, TourInASession) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("NONAME", 96, 64));
  Paper.Layers()->AddLayer(bmMultiply);
  Paper.Layers()->AddLayer(bmAdd);
  Paper.Layers()->Flow().SetSlotCount(4);
  Paper.SetSession(1);
  TEventPacket Packet;
  WriteTour(Packet);
  CompareWithGolden("tour_session", ReplayLog(Paper, Packet));
}

TEST(PaperGolden, TourAtHalfScale) {
  TPaper Paper;
  TEventPacket Packet;
  WriteTour(Packet);
  Packet.SetScale(0.5f);
  CompareWithGolden("tour_half", ReplayLog(Paper, Packet));
}

}  // namespace
}  // namespace quillora
