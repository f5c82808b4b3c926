#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "event_test_util.h"

namespace quillora {
namespace {

using test::Load;

// The rule as the protocol states it, written out independently of the
// event table: bytes needed for an event whose counts are all n.
int32_t NeededBytes(uint16_t word, int32_t n) {
  if (word <= 4) return 27 + 6 * n;
  static const std::map<uint16_t, int32_t> fixed = {
      {256, 3}, {257, 3}, {259, 3}, {261, 3}, {272, 3}, {277, 3}, {288, 3}, {289, 3}, {290, 3}, {291, 3},
      {292, 3}, {519, 3}, {258, 2}, {516, 2}, {517, 2}, {518, 2}, {528, 2}, {529, 2}, {530, 2}, {531, 2},
      {65535, 2}, {260, 4}, {273, 4}, {274, 4}, {275, 4}, {276, 4}, {293, 6}, {294, 7}, {295, 11}, {296, 14},
      {305, 29}, {512, 8}, {514, 8}, {515, 8}, {520, 8}, {513, 5}};
  if (word == 297) return 5 + 4 * n;
  if (word == 304) return 8 + 4 * n;
  const auto it = fixed.find(word);
  return it == fixed.end() ? 2 : it->second;  // any other word: nothing beyond itself
}

int32_t CountOffset(uint16_t word) {
  if (word <= 4) return 25;
  if (word == 297) return 3;
  if (word == 304) return 6;
  return -1;
}

// Every 16-bit word, each with its count at 0 and at 3: one byte short of
// the requirement is not whole, the requirement itself is.
TEST(WholeEventRule, EveryWordAgainstTheRuleTable) {
  TEventPacket p;
  std::vector<uint8_t> bytes(64, 0);
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const uint16_t word = uint16_t(w);
    for (const int32_t n : {0, 3}) {
      if (n > 0 && CountOffset(word) < 0) continue;
      std::fill(bytes.begin(), bytes.end(), 0);
      bytes[0] = uint8_t(word);
      bytes[1] = uint8_t(word >> 8);
      if (CountOffset(word) >= 0) bytes[size_t(CountOffset(word))] = uint8_t(n);
      const int32_t need = NeededBytes(word, n);
      Load(p, std::vector<uint8_t>(bytes.begin(), bytes.begin() + need - 1));
      ASSERT_FALSE(p.HasWholeEvent()) << "word " << w << " n " << n << " with " << need - 1 << " bytes";
      Load(p, std::vector<uint8_t>(bytes.begin(), bytes.begin() + need));
      ASSERT_TRUE(p.HasWholeEvent()) << "word " << w << " n " << n << " with " << need << " bytes";
    }
  }
}

TEST(WholeEventRule, FewerThanTwoBytesAreNeverWhole) {
  TEventPacket p;
  EXPECT_FALSE(p.HasWholeEvent());
  Load(p, {0xFF});
  EXPECT_FALSE(p.HasWholeEvent());
  Load(p, {0xFF, 0xFF});
  EXPECT_TRUE(p.HasWholeEvent());
}

// Real events arriving a byte at a time become readable exactly when the
// rule says so; the canvas events wait for two (or one) bytes of what follows.
TEST(WholeEventRule, PartialArrivalsOfWrittenEvents) {
  struct Case {
    const char* name;
    void (*write)(TEventPacket&);
    int32_t need;
  };
  const Case cases[] = {
      {"stroke of 3 points",
       [](TEventPacket& p) {
         TStroke b;
         p.WriteStrokeBegin(b, 1, 2, 0.5f);
         for (int i = 0; i < 3; ++i) p.WriteStrokePoint(b, float(i), 0, 1);
         p.WriteStrokeEnd();
       },
       45},
      {"clear polygon of 0 points", [](TEventPacket& p) { p.WriteClearPolygon(1, {}); }, 5},
      {"fill polygon of 2 points",
       [](TEventPacket& p) {
         const TIntPoint pts[] = {{1, 1}, {2, 2}};
         p.WriteFillPolygon(1, 0, pts);
       },
       16},
      {"new canvas", [](TEventPacket& p) { p.WriteNewCanvas(300, 200); }, 8},
      {"canvas size", [](TEventPacket& p) { p.WriteCanvasSize(300, 200, 4); }, 8},
      {"resolution", [](TEventPacket& p) { p.WriteResolution(300, 200); }, 8},
      {"new canvas 2", [](TEventPacket& p) { p.WriteNewCanvas2(300, 200); }, 8},
      {"line", [](TEventPacket& p) { p.WriteLine(TStroke(), 0, 1, 2, 3, 4); }, 29},
      {"paper colour", [](TEventPacket& p) { p.WritePaperColor(0x102030); }, 5},
      {"select layer", [](TEventPacket& p) { p.WriteSelectLayer(3); }, 4},  // one byte beyond itself
      {"layer opacity", [](TEventPacket& p) { p.WriteLayerOpacity(3, 9); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEventPacket whole;
    c.write(whole);
    whole.WriteEnd();  // supplies what follows
    const std::vector<uint8_t> bytes = test::Bytes(whole);
    TEventPacket p;
    for (size_t k = 0; k <= bytes.size(); ++k) {
      Load(p, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(k)));
      EXPECT_EQ(p.HasWholeEvent(), int32_t(k) >= c.need) << k << " bytes";
    }
  }
}

TEST(WholeEventRule, LooksOnlyFromTheReadPosition) {
  TEventPacket p;
  p.WriteUndo(1);
  p.WriteNewCanvas(10, 10);
  p.Memory().Skip(3);
  EXPECT_FALSE(p.HasWholeEvent());  // 6 of the 8 bytes the canvas needs
  p.WriteUndo(2);
  EXPECT_TRUE(p.HasWholeEvent());
  p.Memory().Skip(6);
  EXPECT_TRUE(p.HasWholeEvent());
  p.Memory().Skip(2);
  EXPECT_FALSE(p.HasWholeEvent());  // one byte left
}

}  // namespace
}  // namespace quillora
