// OpenRaster files of another program's shape, built here: what the
// document can hold comes in, the rest is named in one warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_packet.h"
#include "events/paper.h"
#include "hand_zip.h"
#include "interchange/ora_file.h"
#include "ora_test_support.h"

namespace quillora {
namespace {

using test::THandEntry;

// c with alpha a over the neutral colour n, as the loader flattens it.
uint32_t Over(uint32_t C, uint32_t A, uint32_t N) { return (C * A + N * (255 - A) + 127) / 255; }
uint32_t OverRgb(uint32_t P, uint32_t N) {
  const uint32_t A = P >> 24;
  return Over(P >> 16 & 0xFF, A, N) << 16 | Over(P >> 8 & 0xFF, A, N) << 8 | Over(P & 0xFF, A, N);
}

// A 10 x 8 image whose alpha runs through 0, partial values and 255.
uint32_t Patch(int32_t X, int32_t Y) {
  const uint32_t A = X == 0 ? 0 : X == 9 ? 255 : uint32_t(X * 28);
  return A << 24 | uint32_t(20 * X) << 16 | uint32_t(30 * Y) << 8 | uint32_t(200 - 10 * X);
}

struct TForeignLayer {
  std::string Attributes;  // besides src
  std::vector<uint8_t> Png;
};

std::vector<uint8_t> ForeignFile(int32_t W, int32_t H, const std::vector<TForeignLayer>& BottomFirst,
                                 const std::string& Top = "") {
  std::string Xml = "<?xml version='1.0' encoding='UTF-8'?>\n<image version='0.0.3' w='" + std::to_string(W) + "' h='" +
                    std::to_string(H) + "'><stack>" + Top;
  std::vector<THandEntry> Entries = {{"mimetype", test::TextData("image/openraster")}};
  for (size_t i = BottomFirst.size(); i-- > 0;) {
    const std::string Src = "data/l" + std::to_string(i) + ".png";
    Xml += "<layer src='" + Src + "' " + BottomFirst[i].Attributes + "/>\n";
    Entries.push_back({Src, BottomFirst[i].Png, i % 2 == 0});
  }
  Xml += "</stack></image>";
  Entries.insert(Entries.begin() + 1, THandEntry{"stack.xml", test::TextData(Xml), true});
  return test::HandZip(Entries);
}

TEST(OraForeign, KeepsWhatTheDocumentCanHoldAndNamesTheRestOnce) {
  const int32_t W = 40, H = 30;
  const std::vector<uint8_t> Patch10 = test::MakePng(10, 8, Patch);
  std::vector<TForeignLayer> Layers = {
      {"name='background'", test::MakePng(W, H, [](int32_t, int32_t) { return 0xFFFFFFFFu; })},
      {"name='screen' composite-op='svg:screen' opacity='0.5' x='5' y='3'", Patch10},
      {"name='plus' composite-op='svg:plus' opacity='0.8' x='-2' y='25' visibility='hidden' selected='true'", Patch10},
      {"name='difference' composite-op='svg:difference'", Patch10},
  };
  // 22 multiply layers more: with the two runs 27 layers of ours, so the
  // top three join the run above them.
  for (int32_t i = 0; i < 22; ++i)
    Layers.push_back({"name='plain " + std::to_string(i) + "' composite-op='svg:multiply'",
                      test::MakePng(2, 2, [i](int32_t, int32_t) { return 0xFF000000u | uint32_t(i); })});
  // A group and an element of no layer list, above them all.
  const std::string Top = "<stack opacity='0.5'><layer src='data/l1.png'/></stack><text>hello</text>";
  const std::vector<uint8_t> File = ForeignFile(W, H, Layers, Top);

  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "elsewhere.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning,
            "merged into 3 layers to keep the look: svg:difference (1 layer), svg:multiply (3 layers), svg:screen (1 "
            "layer), svg:src-over (1 layer), 1 group; passed over: text (1)");
  EXPECT_TRUE(Paper.Converted());
  EXPECT_EQ(Paper.Name(), "elsewhere.ora");
  EXPECT_EQ(Packet.Memory().Size(), 6);
  const TLayerMng& Stack = *Paper.Layers();
  // Room is planned for two layers a run; the run of screen and
  // difference only darkens the white, so it needs one.
  ASSERT_EQ(Stack.LayerCount(), 23);
  EXPECT_EQ(Stack.ActiveIndex(), 0);  // the selected layer
  EXPECT_EQ(Stack.PaperColor() & 0xFFFFFF, 0xFFFFFFu);

  // The hidden plus layer keeps its place under the run that took the
  // layers around it, flattened onto black at its offset.
  const TLayer& Plus = *Stack.Layer(0);
  EXPECT_EQ(Plus.Mode(), bmAdd);
  EXPECT_EQ(Plus.Opacity(), 204);
  EXPECT_FALSE(Plus.Visible());
  TTC Canvas(W, H, 0);
  Plus.Pixels().RenderToCanvas(Canvas, 0, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t PX = x + 2, PY = y - 25;
      const bool Inside = PX >= 0 && PX < 10 && PY >= 0 && PY < 8;
      ASSERT_EQ(test::CanvasColour(Canvas, x, y), Inside ? OverRgb(Patch(PX, PY), 0) : 0u) << x << ", " << y;
    }
  // Then the run of screen and difference, the 19 multiply layers as they
  // were, and the run of the top three with the group.
  for (int32_t i = 0; i < 19; ++i) {
    const TLayer& L = *Stack.Layer(2 + i);
    EXPECT_EQ(L.Mode(), bmMultiply) << i;
    TTC Dot(W, H, 0);
    L.Pixels().RenderToCanvas(Dot, 0, 0);
    EXPECT_EQ(test::CanvasColour(Dot, 1, 1), uint32_t(i)) << i;
  }
}

// Every later layer over more than a picture holds: the hidden ones from
// the top are left out, and the note counts them as it should.
TEST(OraForeign, LeavesOutHiddenLayersOverTheLimit) {
  struct TCase {
    int32_t Hidden;
    const char* Warning;
  };
  for (const TCase& C : {TCase{24, "1 hidden layer was left out: a picture holds 24 layers"},
                         TCase{25, "2 hidden layers were left out: a picture holds 24 layers"}}) {
    std::vector<TForeignLayer> Layers = {
        {"composite-op='svg:multiply'", test::MakePng(2, 2, [](int32_t, int32_t) { return 0xFF808080u; })}};
    for (int32_t i = 0; i < C.Hidden; ++i)
      Layers.push_back({"composite-op='svg:plus' visibility='hidden'",
                        test::MakePng(1, 1, [i](int32_t, int32_t) { return 0xFF000000u | uint32_t(i); })});
    const std::vector<uint8_t> File = ForeignFile(4, 4, Layers);
    TPaper Paper;
    TEventPacket Packet;
    const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "many.ora", Packet);
    ASSERT_TRUE(R.Ok) << R.Error;
    EXPECT_EQ(R.Warning, C.Warning);
    ASSERT_EQ(Paper.Layers()->LayerCount(), 24);
    TTC Top(4, 4, 0);
    Paper.Layers()->Layer(23)->Pixels().RenderToCanvas(Top, 0, 0);
    EXPECT_EQ(test::CanvasColour(Top, 0, 0), 22u);  // the 23rd hidden one, the last that fits
  }
}

// A group that passes its layers through keeps them as layers; one that
// composes apart (faded here) acts as a whole, and its hidden layers keep
// their own opacity.
TEST(OraForeign, TakesTheLayersOfGroupsInTheirPlace) {
  const std::vector<uint8_t> Dot = test::MakePng(1, 1, [](int32_t, int32_t) { return 0xFF102030u; });
  const std::vector<uint8_t> File = test::HandZip(
      {{"mimetype", test::TextData("image/openraster")},
       {"stack.xml", test::TextData("<image w='9' h='9'><stack>"
                                    "<stack opacity='0.5' x='2' y='1' visibility='hidden'>"
                                    "<layer src='d.png' opacity='0.8' x='1' y='3' composite-op='svg:plus'/></stack>"
                                    "<stack x='4'><stack y='4'><layer src='d.png' composite-op='svg:multiply'/>"
                                    "</stack></stack></stack></image>")},
       {"d.png", Dot}});
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "groups.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning, "");
  const TLayerMng& Stack = *Paper.Layers();
  ASSERT_EQ(Stack.LayerCount(), 2);
  struct TExpect {
    int32_t Index, X, Y;
    uint8_t Opacity;
    bool Visible;
  };
  for (const TExpect& E : {TExpect{0, 4, 4, 255, true}, TExpect{1, 3, 4, 204, false}}) {
    SCOPED_TRACE(E.Index);
    const TLayer& L = *Stack.Layer(E.Index);
    EXPECT_EQ(L.Opacity(), E.Opacity);
    EXPECT_EQ(L.Visible() != 0, E.Visible);
    TTC Canvas(9, 9, 0);
    L.Pixels().RenderToCanvas(Canvas, 0, 0);
    EXPECT_EQ(test::CanvasColour(Canvas, E.X, E.Y), 0x102030u);
    EXPECT_EQ(test::CanvasColour(Canvas, E.X - 1, E.Y), EmptyColor(L.Mode()));
  }
}

TEST(OraForeign, AFileOfOnlyABackgroundOpensAsItsPaper) {
  const std::vector<uint8_t> File =
      ForeignFile(6, 4, {{"", test::MakePng(6, 4, [](int32_t, int32_t) { return 0xFF336699u; })}});
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "flat.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning, "");
  EXPECT_EQ(Paper.Layers()->PaperColor() & 0xFFFFFF, 0x336699u);
  ASSERT_EQ(Paper.Layers()->LayerCount(), 1);
  EXPECT_EQ(Paper.Layers()->Layer(0)->Pixels().TileCount(), 0);
  EXPECT_EQ(test::CanvasColour(Paper.Composite(), 5, 3), 0x336699u);
}

TEST(OraForeign, CutsAnImageWiderThanADocumentCanBe) {
  const std::vector<uint8_t> File = ForeignFile(
      6000, 4, {{"", test::MakePng(6000, 4, [](int32_t X, int32_t) { return 0xFF000000u | uint32_t(X); })}});
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "wide.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning,
            "the 6000 x 4 image was cut to 5000 x 4; merged into 1 layer to keep the look: svg:src-over (1 layer)");
  EXPECT_EQ(Paper.Width(), 5000);
  EXPECT_EQ(Paper.Height(), 4);
  EXPECT_EQ(test::CanvasColour(Paper.Composite(), 4999, 3), uint32_t(4999) & 0xFFFFFF);
}

}  // namespace
}  // namespace quillora
