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
      {"name='plus' composite-op='svg:plus' opacity='0.8' x='-2' y='25' visibility='hidden'", Patch10},
      {"name='difference' composite-op='svg:difference' selected='true'", Patch10},
  };
  // 22 ordinary layers more: 26 in all, of which the top 2 cannot come in.
  for (int32_t i = 0; i < 22; ++i)
    Layers.push_back({"name='plain " + std::to_string(i) + "'",
                      test::MakePng(2, 2, [i](int32_t, int32_t) { return 0xFF000000u | uint32_t(i); })});
  // A group and an element of no layer list, above them all.
  const std::string Top = "<stack opacity='0.5'><layer src='data/l0.png'/></stack><text>hello</text>";
  const std::vector<uint8_t> File = ForeignFile(W, H, Layers, Top);

  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "elsewhere.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning,
            "3 layers above the 24th were left out; shown as multiply: svg:screen (1 layer), svg:src-over (21 "
            "layers); shown as subtract: svg:difference (1 layer); passed over: group (1), text (1)");
  EXPECT_TRUE(Paper.Converted());
  EXPECT_EQ(Paper.Name(), "elsewhere.ora");
  EXPECT_EQ(Packet.Memory().Size(), 6);
  const TLayerMng& Stack = *Paper.Layers();
  ASSERT_EQ(Stack.LayerCount(), 24);
  EXPECT_EQ(Stack.ActiveIndex(), 3);  // the selected layer
  EXPECT_EQ(Stack.PaperColor() & 0xFFFFFF, 0xFFFFFFu);

  struct TExpect {
    TBlendMode Mode;
    uint8_t Opacity;
    bool Visible;
    int32_t X, Y;
  };
  const TExpect Expect[] = {{bmMultiply, 255, true, 0, 0},
                            {bmMultiply, 128, true, 5, 3},
                            {bmAdd, 204, false, -2, 25},
                            {bmSubtract, 255, true, 0, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TLayer& L = *Stack.Layer(i);
    EXPECT_EQ(L.Mode(), Expect[i].Mode);
    EXPECT_EQ(L.Opacity(), Expect[i].Opacity);
    EXPECT_EQ(L.Visible() != 0, Expect[i].Visible);
    TTC Canvas(W, H, 0);
    L.Pixels().RenderToCanvas(Canvas, 0, 0);
    const uint32_t N = EmptyColor(L.Mode());
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t PX = x - Expect[i].X, PY = y - Expect[i].Y;
        const bool Inside = i > 0 && PX >= 0 && PX < 10 && PY >= 0 && PY < 8;
        const uint32_t Want = Inside ? OverRgb(Patch(PX, PY), N & 0xFF) : N;
        ASSERT_EQ(test::CanvasColour(Canvas, x, y), Want) << x << ", " << y;
      }
  }
  EXPECT_EQ(Stack.Layer(0)->Pixels().TileCount(), 0);  // white on multiply: nothing painted
  TTC Top23(W, H, 0);
  Stack.Layer(23)->Pixels().RenderToCanvas(Top23, 0, 0);
  EXPECT_EQ(test::CanvasColour(Top23, 1, 1), 19u);  // plain 19, the last that fits
}

// A group's visibility, opacity and offset pass to its layers.
TEST(OraForeign, TakesTheLayersOfGroupsInTheirPlace) {
  const std::vector<uint8_t> Dot = test::MakePng(1, 1, [](int32_t, int32_t) { return 0xFF102030u; });
  const std::vector<uint8_t> File = test::HandZip(
      {{"mimetype", test::TextData("image/openraster")},
       {"stack.xml", test::TextData("<image w='9' h='9'><stack>"
                                    "<stack opacity='0.5' x='2' y='1' visibility='hidden'>"
                                    "<layer src='d.png' opacity='0.8' x='1' y='3' composite-op='svg:plus'/></stack>"
                                    "<stack x='4'><stack y='4'><layer src='d.png'/></stack></stack>"
                                    "</stack></image>")},
       {"d.png", Dot}});
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "groups.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning, "shown as multiply: svg:src-over (1 layer); passed over: group (3)");
  const TLayerMng& Stack = *Paper.Layers();
  ASSERT_EQ(Stack.LayerCount(), 2);
  struct TExpect {
    int32_t Index, X, Y;
    uint8_t Opacity;
    bool Visible;
  };
  for (const TExpect& E : {TExpect{0, 4, 4, 255, true}, TExpect{1, 3, 4, 102, false}}) {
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

TEST(OraForeign, CutsAnImageWiderThanADocumentCanBe) {
  const std::vector<uint8_t> File = ForeignFile(
      6000, 4, {{"", test::MakePng(6000, 4, [](int32_t X, int32_t) { return 0xFF000000u | uint32_t(X); })}});
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "wide.ora", Packet);
  ASSERT_TRUE(R.Ok) << R.Error;
  EXPECT_EQ(R.Warning, "the 6000 x 4 image was cut to 5000 x 4; shown as multiply: svg:src-over (1 layer)");
  EXPECT_EQ(Paper.Width(), 5000);
  EXPECT_EQ(Paper.Height(), 4);
  EXPECT_EQ(test::CanvasColour(Paper.Composite(), 4999, 3), uint32_t(4999) & 0xFFFFFF);
}

}  // namespace
}  // namespace quillora
