/*
 * Checks transfers between canvases: rectangle clipping, copying, blending, adding, subtracting,
 * multiplying, tinting through a mask and keyed drawing. For the arithmetic operations, EveryBlit
 * wraps the public member and the available kernel sets in one call shape, and CheckAllPairs
 * compares their results with plain formulas. Source and target patterns are functions of the
 * position, so expected values can be computed again after the target has been overwritten. The
 * tint test does the same job with random input and a simple pixel loop as its reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/blend_rows.h"
#include "core/channel.h"
#include "core/true_canvas.h"

namespace quillora {
namespace {

// ---- ClipBlit ----------------------------------------------------------

struct TClipCase {
  const char* Name;
  BlitRect In;
  bool Ok;
  BlitRect Out;  // only when Ok
};

// In the case with SX = 7 and DX = -2, the source leaves 10 - 7 = 3 columns, and skipping two that
// fall left of the target leaves one, at SX 9. In the far-off case W + DX is 4, which looks like
// an overlap, but the source has only 10 columns and they all end far to the left.
TEST(ClipBlit, FollowsItsStepsInOrder) {
  // Source 10 x 8, destination 6 x 5. Rect fields: W, H, SX, SY, DX, DY.
  const std::vector<TClipCase> cases = {
      {"inside", {3, 2, 1, 1, 2, 2}, true, {3, 2, 1, 1, 2, 2}},
      {"negative SX moves DX right", {5, 2, -3, 0, 1, 0}, true, {2, 2, 0, 0, 4, 0}},
      {"negative SY moves DY down", {2, 4, 0, -1, 0, 0}, true, {2, 3, 0, 0, 0, 1}},
      {"negative DX and DY", {4, 3, 2, 1, -1, -2}, true, {3, 1, 3, 3, 0, 0}},
      {"past the destination", {5, 4, 0, 0, 3, 3}, true, {3, 2, 0, 0, 3, 3}},
      {"past the source", {8, 8, 5, 4, 0, 0}, true, {5, 4, 5, 4, 0, 0}},
      {"source end equal to its width", {5, 1, 5, 0, 0, 0}, true, {5, 1, 5, 0, 0, 0}},
      {"source clip before destination clip", {9, 1, 7, 0, -2, 0}, true, {1, 1, 9, 0, 0, 0}},
      {"W + DX = 0", {3, 1, 0, 0, -3, 0}, false, {}},
      {"H + DY = 0", {1, 2, 0, 0, 0, -2}, false, {}},
      {"DX = destination width", {1, 1, 0, 0, 6, 0}, false, {}},
      {"DY = destination height", {1, 1, 0, 0, 0, 5}, false, {}},
      {"SX = source width", {1, 1, 10, 0, 0, 0}, false, {}},
      {"SY = source height", {1, 1, 0, 8, 0, 0}, false, {}},
      {"SX + W < 0", {3, 1, -4, 0, 0, 0}, false, {}},
      {"SY + H < 0", {1, 2, 0, -3, 0, 0}, false, {}},
      {"nothing left after SX < 0", {3, 1, -3, 0, 0, 0}, false, {}},
      {"zero width", {0, 3, 0, 0, 0, 0}, false, {}},
      {"far-off values do not wrap", {2147483647, 1, 0, 0, -2147483643, 0}, false, {}},
  };
  TChannel src, dst;
  src.SetSize(10, 8);
  dst.SetSize(6, 5);
  for (const auto& k : cases) {
    // ClipBlit changes the rectangle in place, so it works on a copy of the case's input.
    BlitRect r = k.In;
    const bool ok = src.ClipBlit(dst, r);
    EXPECT_EQ(ok, k.Ok) << k.Name;
    // A refused rectangle's fields are not compared, since the case gives no expected values for
    // them.
    if (!ok || !k.Ok) continue;
    EXPECT_EQ(std::vector<int>({r.W, r.H, r.SX, r.SY, r.DX, r.DY}),
              std::vector<int>({k.Out.W, k.Out.H, k.Out.SX, k.Out.SY, k.Out.DX, k.Out.DY}))
        << k.Name;
  }
}

// ---- helpers -------------------------------------------------------------

uint32_t Blended(uint32_t o, uint32_t t, int a) {
  uint32_t out = o & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int ob = int((o >> (8 * k)) & 0xFF), tb = int((t >> (8 * k)) & 0xFF);
    // The halves are subtracted, so the lowest bits do not count. From 48 to 208 at alpha 77: 104
    // - 24 = 80, trunc(2 * 77 * 80 / 255) = 48, and the result is 96.
    out |= uint32_t(ob + int(std::trunc(2.0 * a * (tb / 2 - ob / 2) / 255.0))) << (8 * k);
  }
  return out;
}

// Cuts each part to its low byte, so patterns such as x * 3 + y may run past 255 and simply wrap.
uint32_t Pack(int m, int r, int g, int b) {
  return uint32_t(m & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}
// Byte 0 is blue, 1 green, 2 red and 3 the marker.
int Byte(uint32_t v, int k) { return int((v >> (8 * k)) & 0xFF); }

// Calls f once per pixel, along the rows from the top. The random tint test passes a function that
// draws numbers, so this order affects its data.
void Paint(TTC& c, const std::function<uint32_t(int, int)>& f) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) c.SetPixel(x, y, f(x, y));
}

// ---- copies and blends ------------------------------------------------------

TEST(TTCBlit, CopyMovesWholeValuesOfTheClippedRectangle) {
  TTC src, dst;
  src.SetSize(4, 3);
  Paint(src, [](int x, int y) { return Pack(x, y, 0xAB, 0xCD); });
  dst.SetSize(3, 3);
  dst.Fill(0xFF000000);
  src.CopyTo(dst, 2, 1, 5, 5, -1, 0);  // SX 2..3 clipped to one column by DX = -1
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // The target's column 0 receives source column 3, and its rows 0 and 1 receive source rows 1
      // and 2.
      const uint32_t want = x == 0 && y < 2 ? Pack(3, y + 1, 0xAB, 0xCD) : 0xFF000000u;
      EXPECT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
    }
  dst.Fill(0);
  // Placed at (1, 1), the 4 x 3 source is cut to the 2 x 2 pixels that fit, and column 0 and row 0
  // stay as they were.
  src.CopyAllTo(dst, 1, 1);
  EXPECT_EQ(dst.GetPixel(1, 1), Pack(0, 0, 0xAB, 0xCD));
  EXPECT_EQ(dst.GetPixel(2, 2), Pack(1, 1, 0xAB, 0xCD));
  EXPECT_EQ(dst.GetPixel(0, 0), 0u);
}

TEST(TTCBlit, BlendHandlesItsThreeAlphaCases) {
  TTC src, dst;
  src.SetSize(2, 1);
  src.Fill(0x12F0E0D0);
  dst.SetSize(2, 1);
  dst.Fill(0x34102030);
  // Alpha 0 must leave the target alone, marker included.
  src.BlendAllTo(dst, 0, 0, 0);
  EXPECT_EQ(dst.GetPixel(0, 0), 0x34102030u);
  src.BlendTo(dst, 0, 0, 1, 1, 0, 0, 255);
  EXPECT_EQ(dst.GetPixel(0, 0), 0x12F0E0D0u);  // whole value, marker included
  src.BlendTo(dst, 0, 0, 1, 1, 1, 0, 77);
  EXPECT_EQ(dst.GetPixel(1, 0), Blended(0x34102030, 0x12F0E0D0, 77));
}

// ---- add, subtract, multiply: every (d, s) pair ---------------------------------

// Byte 0 holds every (d, s) pair once: d = x, s = y. Bytes 1 and 2 carry
// other pairings, the markers differ between source and destination.
uint32_t DstAt(int x, int y) { return Pack(x * 3 + y, (x + 2 * y) * 5, y, x); }
// Byte 1 is x here and y in DstAt, so it also meets every pair once, with the roles of x and y
// swapped.
uint32_t SrcAt(int x, int y) { return Pack(x ^ y, x * 7 + y, x, y); }

using TFormula = std::function<int(int d, int s, int a)>;

// Scales v by alpha and rounds down: a = 128, v = 200 gives floor(100.39) = 100.
int ScaleF(int a, int v) { return int(std::floor(a * v / 255.0)); }
// Moves v toward 255 as alpha falls, so a weak multiply darkens less: a = 128, v = 100 gives 255 -
// floor(77.8) = 178. Alpha 0 gives 255, except for v = 0, where it gives 0.
int WhitenF(int a, int v) { return a == 0 && v == 0 ? 0 : 255 - int(std::floor(a * (255 - v) / 255.0)); }

// Saturates at the top: d = 200, s = 200, a = 128 is 200 + 100, held at 255.
const TFormula kAdd = [](int d, int s, int a) { return std::min(255, d + (a == 255 ? s : ScaleF(a, s))); };
// Saturates at the bottom: d = 60, s = 200, a = 128 is 60 - 100, held at 0.
const TFormula kSub = [](int d, int s, int a) { return std::max(0, d - (a == 255 ? s : ScaleF(a, s))); };
// Multiplies by the whitened source: d = 200, s = 100, a = 128 is floor(200 * 178 / 255) = 139.
const TFormula kMul = [](int d, int s, int a) {
  return int(std::floor(d * (a == 255 ? s : WhitenF(a, s)) / 255.0));
};

// One of the ways to run a blit over a vertical strip (X, W) of a 256 x 256 canvas.
using TStripBlit = std::function<void(const TTC& Src, TTC& Dst, int32_t X, int32_t W, uint8_t Alpha)>;
// Pairs a way of running the operation with the name printed when it fails.
struct TNamedBlit {
  std::string Name;
  TStripBlit Run;
};

using TBlit = void (TTC::*)(TTC&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t) const;

// The public operation (which uses the chosen kernel set) and every kernel
// set this processor runs.
std::vector<TNamedBlit> EveryBlit(TBlit Member, TBlendOp Op) {
  std::vector<TNamedBlit> Out;
  // The strip has the same X in source and target, so pixel (x, y) always meets pixel (x, y).
  // CheckAllPairs depends on that when it computes the expected value.
  Out.push_back({"public", [Member](const TTC& Src, TTC& Dst, int32_t X, int32_t W, uint8_t Alpha) {
                   (Src.*Member)(Dst, X, 0, W, 256, X, 0, Alpha);
                 }});
  // Calling a kernel set directly tests it even when the public operation would choose another
  // one.
  for (const TBlendKernels* K : AvailableBlendKernels())
    Out.push_back({K->Name, [K, Op](const TTC& Src, TTC& Dst, int32_t X, int32_t W, uint8_t Alpha) {
                     BlendCanvasRect(*K, Op, Src, Dst, X, 0, W, 256, X, 0, Alpha);
                   }});
  return Out;
}

// Runs the blit in vertical strips of assorted widths so both whole blocks
// and leftover pixels of a row are exercised, then checks every byte.
std::string CheckAllPairs(const TStripBlit& blit, const TFormula& f, int a) {
  // Both canvases are painted anew for each call, because a blit overwrites the target that the
  // next alpha would need.
  TTC src, dst;
  src.SetSize(256, 256);
  dst.SetSize(256, 256);
  Paint(src, SrcAt);
  Paint(dst, DstAt);
  int x = 0;
  // The widths add up to 256, so the strips cover the canvas without overlap; a change must keep
  // that sum. The strips begin at 0, 1, 3, 6, 11, 27, 44, 75, 139 and 239, so rows also start at
  // odd positions.
  for (int w : {1, 2, 3, 5, 16, 17, 31, 64, 100, 17}) {
    blit(src, dst, x, w, uint8_t(a));
    x += w;
  }
  for (int y = 0; y < 256; ++y)
    for (int x2 = 0; x2 < 256; ++x2) {
      // The old target value comes from the pattern, since the canvas now holds the result.
      const uint32_t d = DstAt(x2, y), s = SrcAt(x2, y), got = dst.GetPixel(x2, y);
      // The expected marker is the target's own; the source's marker must not leak in.
      uint32_t want = d & 0xFF000000u;
      for (int k = 0; k < 3; ++k) want |= uint32_t(f(Byte(d, k), Byte(s, k), a)) << (8 * k);
      // Returns text at the first mismatch, and an empty string means success. This keeps one
      // assertion per call in place of one for each of the 65536 pixels.
      if (got != want)
        return "alpha " + std::to_string(a) + " at " + std::to_string(x2) + "," + std::to_string(y) + ": got " +
               std::to_string(got) + " want " + std::to_string(want);
    }
  return {};
}

TEST(TTCBlit, AddMatchesItsFormulaForEveryPairAndAlpha) {
  for (const TNamedBlit& b : EveryBlit(&TTC::AddTo, TBlendOp::Add))
    for (int a = 0; a < 256; ++a) ASSERT_EQ(CheckAllPairs(b.Run, kAdd, a), "") << b.Name;
}

TEST(TTCBlit, SubtractMatchesItsFormulaForEveryPairAndAlpha) {
  for (const TNamedBlit& b : EveryBlit(&TTC::SubtractTo, TBlendOp::Subtract))
    for (int a = 0; a < 256; ++a) ASSERT_EQ(CheckAllPairs(b.Run, kSub, a), "") << b.Name;
}

TEST(TTCBlit, MultiplyMatchesItsFormulaForEveryPairAndAlpha) {
  for (const TNamedBlit& b : EveryBlit(&TTC::MultiplyTo, TBlendOp::Multiply)) {
    // Alpha 0 changes nothing (the formula would whiten to 0 through WhitenTable[0][0]).
    for (int a = 1; a < 256; ++a) ASSERT_EQ(CheckAllPairs(b.Run, kMul, a), "") << b.Name;
    // The formula is replaced by one that returns d, so alpha 0 is still checked over the whole
    // canvas.
    ASSERT_EQ(CheckAllPairs(b.Run, [](int d, int, int) { return d; }, 0), "") << b.Name;
  }
}

// Below 255 (where the public operation copies whole values) the blend is
// the rule itself, through every kernel set.
TEST(TTCBlit, BlendMatchesItsFormulaForEveryPairAndAlphaBelowFull) {
  // Passes one channel through Blended as byte 0, with the other bytes zero, and takes that byte
  // back out.
  const TFormula Rule = [](int d, int s, int a) { return Byte(Blended(uint32_t(d), uint32_t(s), a), 0); };
  // Stops at 254, because a whole-value copy at 255 also replaces the marker, which CheckAllPairs
  // would report.
  for (const TNamedBlit& b : EveryBlit(&TTC::BlendTo, TBlendOp::Blend))
    for (int a = 0; a < 255; ++a) ASSERT_EQ(CheckAllPairs(b.Run, Rule, a), "") << b.Name;
}

TEST(TTCBlit, MultiplyByWhiteKeepsAndByBlackClears) {
  TTC white, black, dst;
  white.Fill(0x00FFFFFF);
  black.Fill(0xFF000000);
  dst.Fill(0x5A8040C0);
  // Multiplying by 255 and dividing by 255 gives the old value back. The target keeps its marker
  // 0x5A although the white source has 0x00 and the black one 0xFF.
  white.MultiplyTo(dst, 0, 0, 4, 4, 0, 0, 255);
  EXPECT_EQ(dst.GetPixel(1, 2), 0x5A8040C0u);
  black.MultiplyTo(dst, 0, 0, 4, 4, 0, 0, 255);
  EXPECT_EQ(dst.GetPixel(1, 2), 0x5A000000u);
}

TEST(TTCBlit, OffsetRectanglesReadAndWriteTheirOwnRows) {
  TTC src, dst;
  src.SetSize(40, 5);
  dst.SetSize(50, 7);
  Paint(src, [](int x, int y) { return Pack(0, 0, y * 40, x * 3); });
  dst.Fill(0xFF010101);
  // Nothing is clipped: 3 + 37 = 40 is the source's width, and 4 + 3 = 7 is the target's height.
  src.AddTo(dst, 3, 1, 37, 3, 11, 4, 255);  // rows 4..6, columns 11..47 of dst
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 50; ++x) {
      const bool inside = x >= 11 && x < 48 && y >= 4;
      // Green tells the source row and blue the source column, so a shift in either direction
      // shows. Target (11, 4) takes source (3, 1): green 1 + 40 = 41 and blue 1 + 9 = 10.
      const uint32_t want =
          inside ? Pack(0xFF, 1, 1 + (y - 4 + 1) * 40, 1 + (x - 11 + 3) * 3) : 0xFF010101u;
      ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
    }
}

TEST(TTCBlit, TransferOntoItselfReadsTheOldContents) {
  TTC c;
  c.SetSize(5, 1);
  Paint(c, [](int x, int) { return uint32_t(x + 1); });
  // Shifts the row 1 2 3 4 5 right by one and adds it to itself. Working in place from left to
  // right would read pixels already changed and give 1 3 6 10 15.
  c.AddTo(c, 0, 0, 4, 1, 1, 0, 255);
  std::vector<uint32_t> got;
  for (int x = 0; x < 5; ++x) got.push_back(c.GetPixel(x, 0));
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 3, 5, 7, 9}));
}

// ---- tint through a mask --------------------------------------------------

TEST(TTCTint, MaskBytesAreAlphasWithNoFullAlphaShortcut) {
  TTC c;
  c.SetSize(4, 1);
  c.Fill(0x7E01FF80);
  TChannel mask;
  mask.SetSize(4, 1);
  const uint8_t m[4] = {0, 255, 100, 1};
  // One pixel for each situation: skipped, full, partial and the smallest nonzero alpha.
  for (int x = 0; x < 4; ++x) mask.Row(0)[x] = m[x];
  const uint32_t colour = 0x00FE00FF;
  c.TintThroughMask(mask, 0, 0, 4, 1, 0, 0, colour);
  EXPECT_EQ(c.GetPixel(0, 0), 0x7E01FF80u);
  // 255: the target with the old lowest bits: FE|1 = FF, 00|1 = 01, FF&~1|0 = FE.
  EXPECT_EQ(c.GetPixel(1, 0), 0x7EFF01FEu);
  EXPECT_EQ(c.GetPixel(2, 0), Blended(0x7E01FF80, colour, 100));
  // At alpha 1 even the largest half-difference, 127, gives 254 / 255, which truncates to 0, so
  // this pixel keeps its value.
  EXPECT_EQ(c.GetPixel(3, 0), Blended(0x7E01FF80, colour, 1));
}

TEST(TTCTint, ClipsWithTheCanvasSizeAndNeverReadsPastASmallerMask) {
  TTC c;
  c.SetSize(4, 4);
  c.Fill(0);
  TChannel mask;
  mask.SetSize(6, 6);
  mask.Fill(255);
  // The 6 x 6 mask could supply 3 x 3 pixels from (3, 3), but the canvas's own size limits the
  // source too.
  c.TintThroughMask(mask, 3, 3, 3, 3, 0, 0, 0x00FFFFFF);  // source clipped to 4 x 4: one pixel
  int tinted = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) tinted += c.GetPixel(x, y) != 0;
  EXPECT_EQ(tinted, 1);
  // Each colour byte reaches 0xFE, not 0xFF: the halved difference is 127 and twice that is 254.
  EXPECT_EQ(c.GetPixel(0, 0), 0x00FEFEFEu);

  TChannel small;
  small.SetSize(2, 2);
  small.Fill(255);
  c.Fill(0);
  // Here the mask is the smaller one, so its 2 x 2 pixels set the limit.
  c.TintThroughMask(small, 0, 0, 4, 4, 0, 0, 0x00FFFFFF);
  tinted = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) tinted += c.GetPixel(x, y) != 0;
  EXPECT_EQ(tinted, 4);
}

// Random canvases, masks and rectangles (clipped on every side, masks smaller
// and larger than the canvas) against a pixel-by-pixel tint, through the
// public operation and every kernel set. Mask rows mix runs of 0 and 255
// with random bytes, so blocks that are skipped, full and mixed all occur.
TEST(TTCTint, MatchesAPixelByPixelTintForRandomMasksAndRectangles) {
  using TTint = std::function<void(TTC&, const TChannel&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   uint32_t)>;
  // Collects the public operation and the kernel sets behind one signature, so that a trial runs
  // them all on the same input.
  std::vector<std::pair<std::string, TTint>> Ways;
  Ways.push_back({"public", [](TTC& c, const TChannel& m, int32_t MX, int32_t MY, int32_t W, int32_t H, int32_t DX,
                               int32_t DY, uint32_t Colour) { c.TintThroughMask(m, MX, MY, W, H, DX, DY, Colour); }});
  for (const TBlendKernels* K : AvailableBlendKernels())
    Ways.push_back({K->Name, [K](TTC& c, const TChannel& m, int32_t MX, int32_t MY, int32_t W, int32_t H,
                                 int32_t DX, int32_t DY, uint32_t Colour) {
                      TintCanvasRect(*K, c, m, MX, MY, W, H, DX, DY, Colour);
                    }});
  // The fixed seed makes the trials repeat with the same build, so a failure can be found again by
  // its trial number.
  std::mt19937 Rng(20240611);
  const auto Uniform = [&Rng](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Rng); };
  for (int Trial = 0; Trial < 400; ++Trial) {
    // One trial in eight uses a 64 x 64 canvas; the others vary in width and height.
    const int cw = Trial % 8 == 0 ? 64 : Uniform(2, 90), ch = Trial % 8 == 0 ? 64 : Uniform(2, 40);
    // About one mask in four is no wider than the canvas, and the rest reach up to 8 columns
    // beyond it. The height is drawn separately in the same way.
    const int mw = Uniform(0, 3) == 0 ? Uniform(1, cw) : cw + Uniform(0, 8);
    const int mh = Uniform(0, 3) == 0 ? Uniform(1, ch) : ch + Uniform(0, 8);
    TChannel Mask;
    Mask.SetSize(mw, mh);
    for (int y = 0; y < mh; ++y)
      for (int x = 0; x < mw;) {
        // Kind 0 writes a run of zeros and 1 a run of 255. Kinds 2 and 3 write mixed bytes, about
        // a quarter of them zero and the others 1..254.
        const int Kind = Uniform(0, 3), Run = Uniform(1, 20);
        for (int k = 0; k < Run && x < mw; ++k, ++x)
          Mask.Row(y)[x] = uint8_t(Kind == 0 ? 0 : Kind == 1 ? 255 : Uniform(0, 3) == 0 ? 0 : Uniform(1, 254));
      }
    TTC Start;
    Start.SetSize(cw, ch);
    // The generator returns a signed int, which covers 31 bits. Doubling the number and adding one
    // more random bit fills all 32.
    Paint(Start, [&](int, int) { return uint32_t(Uniform(0, 0x7FFFFFFF)) * 2 + uint32_t(Uniform(0, 1)); });
    const uint32_t Colour = uint32_t(Uniform(0, 0x7FFFFFFF)) * 2 + uint32_t(Uniform(0, 1));
    // Positions run from 12 before the near edge to 2 past the far one, and sizes may be zero or
    // negative. Many rectangles are therefore clipped, and some are empty.
    const int32_t MX = Uniform(-12, mw + 2), MY = Uniform(-12, mh + 2), DX = Uniform(-12, cw + 2),
                  DY = Uniform(-12, ch + 2), W = Uniform(-2, cw + 24), H = Uniform(-2, ch + 24);
    // Rows of the transfer pair up mask and canvas pixels inside both; the
    // mask counts only within the canvas's size.
    std::vector<uint32_t> Want(size_t(cw) * size_t(ch));
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) Want[size_t(y * cw + x)] = Start.GetPixel(x, y);
    // A zero or negative size runs no iteration, so the expected canvas stays equal to Start.
    for (int i = 0; i < H; ++i)
      for (int j = 0; j < W; ++j) {
        const int mx = MX + j, my = MY + i, x = DX + j, y = DY + i;
        if (mx < 0 || my < 0 || mx >= std::min(mw, cw) || my >= std::min(mh, ch)) continue;
        if (x < 0 || y < 0 || x >= cw || y >= ch) continue;
        const int m = Mask.GetPixel(mx, my);
        uint32_t& p = Want[size_t(y * cw + x)];
        if (m != 0) p = Blended(p, Colour, m);
      }
    for (const auto& [Name, Tint] : Ways) {
      // A tint changes the canvas in place, so each way gets a fresh copy of Start.
      TTC c(Start);
      Tint(c, Mask, MX, MY, W, H, DX, DY, Colour);
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          ASSERT_EQ(c.GetPixel(x, y), Want[size_t(y * cw + x)])
              << Name << " trial " << Trial << " at " << x << "," << y << " canvas " << cw << "x" << ch << " mask "
              << mw << "x" << mh << " rect " << W << "x" << H << " from " << MX << "," << MY << " to " << DX << ","
              << DY;
    }
  }
}

// ---- keyed drawing --------------------------------------------------------------

struct TKeyedCase {
  const char* Name;
  // D is the target pixel before the draw and S the source pixel. Their top bytes act as opacity
  // in these cases.
  uint32_t D, S;
  int Alpha;
  uint32_t Want;
};

TEST(TTCKeyed, FollowsTheOpacityFormulas) {
  // The key is given with a zero top byte, yet it matches the source 0xFFFF00FF, because it is
  // compared with its top byte set to FF.
  const uint32_t key = 0x00FF00FF;
  const std::vector<TKeyedCase> cases = {
      {"key colour is skipped", 0xFF102030, 0xFFFF00FF, 255, 0xFF102030},
      {"key matches whatever its marker", 0xFF102030, 0xFFFF00FF, 128, 0xFF102030},
      {"opaque, alpha 255: whole value", 0xFF102030, 0x40A0B0C0, 255, 0x40A0B0C0},
      {"opaque, transparent source", 0xFF102030, 0x00A0B0C0, 128, 0xFF102030},
      // f = 128 * 255 = 32640; 0x10 + floor((0xA0 - 0x10) * 32640 / 65536) = 16 + 71 = 87 (0x57);
      // 0x20 + floor(144 * f / 65536) = 32 + 71 = 103 (0x67); 0x30 + floor(144 * f / 65536) = 119 (0x77).
      {"opaque, partial", 0xFF102030, 0xFFA0B0C0, 128, 0xFF576777},
      // d above s: 0xC0 + floor(-160 * 32640 / 65536) = 192 - 80 = 112 (0x70), floor of -79.69.
      {"opaque, floor on a negative product", 0xFFC0C0C0, 0xFF202020, 128, 0xFF707070},
      {"translucent, transparent source", 0x80102030, 0x00A0B0C0, 255, 0x80102030},
      {"translucent, opaque source at 255", 0x80102030, 0xFFA0B0C0, 255, 0xFFA0B0C0},
      // da = 0: colour of s, marker floor(f / 256) = floor(200 * 255 / 256) = 199.
      {"empty destination", 0x00102030, 0xFFA0B0C0, 200, 0xC7A0B0C0},
      // da = 128, f = 255 * 100 = 25500: u = 32768 + 25500 - 12750 = 45518,
      // t = floor(40035 * 128 / 256) = 20017; byte = floor((d * 20017 + s * 25500) / 45518);
      // blue 0x30: (48 * 20017 + 192 * 25500) / 45518 = 5856816 / 45518 = 128 (0x80);
      // green 0x20: (32 * 20017 + 176 * 25500) / 45518 = 5128544 / 45518 = 112 (0x70);
      // red 0x10: (16 * 20017 + 160 * 25500) / 45518 = 4400272 / 45518 = 96 (0x60);
      // marker floor(45518 / 256) = 177 (0xB1).
      {"translucent, partial", 0x80102030, 0x64A0B0C0, 255, 0xB1607080},
  };
  for (const auto& k : cases) {
    // A 1 x 1 source and target isolate one pair of pixels per case.
    TTC src, dst;
    src.SetSize(1, 1);
    dst.SetSize(1, 1);
    src.Fill(k.S);
    dst.Fill(k.D);
    src.KeyedDrawTo(dst, 0, 0, key, uint8_t(k.Alpha));
    EXPECT_EQ(dst.GetPixel(0, 0), k.Want) << k.Name;
  }
}

TEST(TTCKeyed, DrawsTheWholeSourceAtItsPositionAndAlphaZeroDoesNothing) {
  TTC src, dst;
  src.SetSize(2, 2);
  src.Fill(0xFF112233);
  src.SetPixel(0, 1, 0x00000000);  // not the key: the key gets the marker byte
  src.SetPixel(1, 1, 0xFF000000);  // the key
  dst.SetSize(4, 4);
  dst.Fill(0xFF405060);
  // At alpha 0 nothing is drawn, not even the pixels that differ from the key.
  src.KeyedDrawTo(dst, 0, 0, 0, 0);
  EXPECT_EQ(dst.GetPixel(0, 0), 0xFF405060u);
  // Source row 1 lands on target row 0. Its left pixel, all zero, is stored whole because the
  // target is opaque and alpha is 255; its right pixel is the key and is skipped.
  src.KeyedDrawTo(dst, 2, -1, 0, 255);  // the top source row falls off
  EXPECT_EQ(dst.GetPixel(2, 0), 0x00000000u);
  EXPECT_EQ(dst.GetPixel(3, 0), 0xFF405060u);
  // Target row 1 would need a third source row, so it stays unchanged.
  EXPECT_EQ(dst.GetPixel(2, 1), 0xFF405060u);
  EXPECT_EQ(dst.GetPixel(1, 0), 0xFF405060u);
}

}  // namespace
}  // namespace quillora
