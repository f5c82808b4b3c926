// OpenRaster files of other programs' shape, made here from a layer tree:
// stack.xml, the layer PNGs, and a mergedimage.png that a plain reference
// composer of the public compositing and blending formulas draws from the
// same tree. Each file must open looking as its mergedimage does, keeping
// as layers those the document can hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

// Three tiles and a part across, two bands down: the work is done a tile
// row at a time. Shapes are placed on a 48 x 32 grid scaled by kS.
constexpr int32_t kS = 3, kW = 48 * kS + 2, kH = 32 * kS;

using TPixelFn = std::function<uint32_t(int32_t, int32_t)>;  // 0xAARRGGBB, straight alpha

// A layer (Pixel set) or a group (Children, top first).
struct TNode {
  std::string Op = "svg:src-over";
  double Opacity = 1;
  bool Visible = true;
  // Kept as text so that stack.xml carries the exact spelling, such as "4." or "3.000", while
  // Compose reads the same text with std::stod.
  std::string X = "0", Y = "0";  // as written
  int32_t W = kW, H = kH;
  // Left empty, this marks the node as a group unless Svg is set. Compose and WriteNodes both test
  // for that, so a node without a picture must be one or the other.
  TPixelFn Pixel;
  bool Svg = false;  // an image of another kind, which draws nothing
  std::vector<TNode> Children;
};

// The node keeps the default offset of 0, 0 and the full canvas size; At and Hidden change a
// finished node.
TNode Layer(std::string Op, double Opacity, TPixelFn Pixel) {
  TNode N;
  N.Op = std::move(Op);
  N.Opacity = Opacity;
  N.Pixel = std::move(Pixel);
  return N;
}

TPixelFn Flat(uint32_t Colour) {
  return [Colour](int32_t, int32_t) { return 0xFF000000u | Colour; };
}

// A disc with a soft edge over Feather pixels, Alpha inside.
TPixelFn Disc(double CX, double CY, double R, uint32_t Colour, double Alpha = 1, double Feather = 3) {
  // Captured by value, because the function is called long after the arguments of Disc are gone.
  return [=](int32_t X, int32_t Y) {
    // Distance from the pixel's centre, hence the 0.5. CX, CY and R are in grid units and scaled
    // by kS, but Feather is in pixels.
    const double D = std::hypot(X + 0.5 - CX * kS, Y + 0.5 - CY * kS);
    // With R = 9 the edge lies at 27 pixels. A pixel 25.5 away gets (27 - 25.5) / 3 = 0.5 of
    // Alpha, and from 24 pixels inwards it gets Alpha in full.
    const double A = std::clamp((R * kS - D) / Feather, 0.0, 1.0) * Alpha;
    return uint32_t(std::lround(A * 255)) << 24 | Colour;
  };
}

// Opaque on the left, fading to nothing on the right, colours running down.
TPixelFn Ramp(uint32_t Top, uint32_t Bottom) {
  return [=](int32_t X, int32_t Y) {
    // Runs from 0 on the first row to exactly 1 on the last, so both given colours really occur.
    const double T = double(Y) / (kH - 1);
    uint32_t C = 0;
    for (int32_t S : {16, 8, 0})
      C |= uint32_t(std::lround((Top >> S & 0xFF) * (1 - T) + (Bottom >> S & 0xFF) * T)) << S;
    // With kS = 3 this is 255 - 2 * X: 255 at the left edge, 1 at X = 127 and clamped to 0 from X
    // = 128 on, which leaves the last 18 of the 146 columns fully transparent.
    const uint32_t A = uint32_t(std::clamp(255 - X * 6 / kS, 0, 255));
    return A << 24 | C;
  };
}

// ---- the reference: straight from the formulas, premultiplied doubles ----

struct TColour {
  // Straight colour in the blend functions below, premultiplied when held in a TPixel; Onto
  // converts between the two.
  double R = 0, G = 0, B = 0;
};
struct TPixel {
  TColour C;  // premultiplied
  double A = 0;
};

// The weights add up to 1, so adding D to all three channels raises the result by exactly D.
// WithLum relies on this.
double Lum(TColour C) { return 0.3 * C.R + 0.59 * C.G + 0.11 * C.B; }
// Brings channels outside 0 to 1 back into range by shrinking their distance from the luminosity
// L, which leaves L unchanged. N and X are measured once, before either correction. Neither
// division can be by zero while L is within 0 to 1, as N < 0 or X > 1 then differs from L.
TColour Clip(TColour C) {
  const double L = Lum(C), N = std::min({C.R, C.G, C.B}), X = std::max({C.R, C.G, C.B});
  auto F = [&](double V) {
    if (N < 0) V = L + (V - L) * L / (L - N);
    if (X > 1) V = L + (V - L) * (1 - L) / (X - L);
    return V;
  };
  return {F(C.R), F(C.G), F(C.B)};
}
// Pure red moved to luminosity 0.6: Lum is 0.3, so D = 0.3 gives {1.3, 0.3, 0.3}, and Clip scales
// the distances from 0.6 by 0.4 / 0.7 to give about {1, 0.43, 0.43}, whose luminosity is again
// 0.6.
TColour WithLum(TColour C, double L) {
  const double D = L - Lum(C);
  return Clip({C.R + D, C.G + D, C.B + D});
}
double SatOf(TColour C) { return std::max({C.R, C.G, C.B}) - std::min({C.R, C.G, C.B}); }
// Stretches the channels so that the smallest becomes 0 and the largest S, the middle one keeping
// its relative place. A grey has no spread to stretch and becomes black, which also avoids
// dividing by zero; WithLum then restores the brightness.
TColour WithSat(TColour C, double S) {
  const double Lo = std::min({C.R, C.G, C.B}), Hi = std::max({C.R, C.G, C.B});
  auto F = [&](double V) { return Hi > Lo ? (V - Lo) * S / (Hi - Lo) : 0.0; };
  return {F(C.R), F(C.G), F(C.B)};
}

// B is the backdrop and S the source. S = 0.5 returns B unchanged, and the two forms of D meet at
// B = 0.25, where both give 0.5, so the curve has no jump.
double SoftLight(double B, double S) {
  if (S <= 0.5) return B - (1 - 2 * S) * B * (1 - B);
  const double D = B <= 0.25 ? ((16 * B - 12) * B + 4) * B : std::sqrt(B);
  return B + (2 * S - 1) * (D - B);
}
// S chooses between multiplying and screening; both branches give B at S = 0.5.
double HardLight(double B, double S) { return S <= 0.5 ? 2 * S * B : 1 - 2 * (1 - S) * (1 - B); }

// Takes straight colours, not premultiplied ones, and ignores coverage, which Onto applies
// afterwards. An operation not listed yields the source colour, which is how svg:src-over is
// handled.
TColour BlendOf(const std::string& Op, TColour B, TColour S) {
  auto Each = [&](auto&& F) { return TColour{F(B.R, S.R), F(B.G, S.G), F(B.B, S.B)}; };
  if (Op == "svg:multiply") return Each([](double b, double s) { return b * s; });
  if (Op == "svg:screen") return Each([](double b, double s) { return b + s - b * s; });
  // Overlay is hard light with the arguments swapped, so that the backdrop chooses the branch:
  // over a backdrop of 0.25, a source of 0.8 gives 2 * 0.25 * 0.8 = 0.4.
  if (Op == "svg:overlay") return Each([](double b, double s) { return HardLight(s, b); });
  if (Op == "svg:darken") return Each([](double b, double s) { return std::min(b, s); });
  if (Op == "svg:soft-light") return Each(SoftLight);
  if (Op == "svg:difference") return Each([](double b, double s) { return std::abs(b - s); });
  if (Op == "krita:subtract") return Each([](double b, double s) { return std::max(0.0, b - s); });
  if (Op == "svg:color") return WithLum(S, Lum(B));
  if (Op == "svg:luminosity") return WithLum(B, Lum(S));
  // The inner call must come first: setting the saturation shifts the luminosity, which the outer
  // call then puts back to the backdrop's.
  if (Op == "svg:hue") return WithLum(WithSat(S, SatOf(B)), Lum(B));
  return S;
}

// Source (straight colour, alpha) onto the backdrop.
TPixel Onto(TPixel Backdrop, TColour S, double As, const std::string& Op) {
  const double Ab = Backdrop.A;
  // Sums premultiplied colour and alpha, each capped at 1 on its own.
  if (Op == "svg:plus")
    return {{std::min(1.0, As * S.R + Backdrop.C.R), std::min(1.0, As * S.G + Backdrop.C.G),
             std::min(1.0, As * S.B + Backdrop.C.B)},
            std::min(1.0, As + Ab)};
  const TColour& D = Backdrop.C;
  // The next two operations use only the source's alpha. For svg:dst-in an alpha of 0 wipes the
  // backdrop, so Compose must call this outside the layer's image too.
  if (Op == "svg:dst-out") return {{D.R * (1 - As), D.G * (1 - As), D.B * (1 - As)}, Ab * (1 - As)};
  if (Op == "svg:dst-in") return {{D.R * As, D.G * As, D.B * As}, Ab * As};
  // The alpha stays Ab, so paint lands only where the backdrop already has some.
  if (Op == "svg:src-atop")
    return {{As * Ab * S.R + (1 - As) * D.R, As * Ab * S.G + (1 - As) * D.G, As * Ab * S.B + (1 - As) * D.B}, Ab};
  // The blend formulas want straight colour, so the premultiplied backdrop is divided by its
  // alpha; an empty backdrop counts as black and has no weight below.
  const TColour B = Ab > 0 ? TColour{Backdrop.C.R / Ab, Backdrop.C.G / Ab, Backdrop.C.B / Ab} : TColour{};
  const TColour Mixed = BlendOf(Op, B, S);
  // Weighs three areas: source alone, both overlapping, backdrop alone. Multiplying s = 0.5 at As
  // = 0.5 over an opaque b = 0.8 gives m = 0.4 and 0.5 * 0.4 + 0.5 * 0.8 = 0.6.
  auto Part = [&](double s, double b, double m) { return As * (1 - Ab) * s + As * Ab * m + (1 - As) * Ab * b; };
  return {{Part(S.R, B.R, Mixed.R), Part(S.G, B.G, Mixed.G), Part(S.B, B.B, Mixed.B)}, As + Ab * (1 - As)};
}

// Draws one canvas pixel, walking the list backwards because the bottom node comes last. DX and DY
// are the summed offsets of the enclosing groups, and a group passes its own sum down to its
// children.
TPixel Compose(const std::vector<TNode>& TopFirst, TPixel Backdrop, int32_t X, int32_t Y, double DX, double DY) {
  for (auto N = TopFirst.rbegin(); N != TopFirst.rend(); ++N) {
    if (!N->Visible) continue;
    const double NX = DX + std::stod(N->X), NY = DY + std::stod(N->Y);
    if (!N->Pixel && !N->Svg) {
      // A plain group is no more than a folder: its children blend with whatever lies beneath the
      // group. Opacity or another operation makes it a picture of its own first.
      const bool Isolated = N->Opacity < 1 || N->Op != "svg:src-over";
      if (!Isolated) {
        Backdrop = Compose(N->Children, Backdrop, X, Y, NX, NY);
        continue;
      }
      // Starting from a transparent pixel keeps the children's operations inside the group: a
      // svg:dst-out there cuts the group and not the layers below it.
      const TPixel Group = Compose(N->Children, {}, X, Y, NX, NY);
      // Avoids dividing by zero in the next step. Skipping an empty group is exact for
      // svg:src-over, the one operation the fixtures give to groups.
      if (Group.A <= 0) continue;
      Backdrop =
          Onto(Backdrop, {Group.C.R / Group.A, Group.C.G / Group.A, Group.C.B / Group.A}, Group.A * N->Opacity, N->Op);
      continue;
    }
    if (N->Svg) continue;
    // Outside its image a layer is transparent, which some operations act on.
    const int32_t PX = X - int32_t(NX), PY = Y - int32_t(NY);
    // Tested before Pixel is called, so a picture function sees coordinates within its own W x H
    // only. Elsewhere the zero pixel still goes through Onto.
    const bool Inside = PX >= 0 && PY >= 0 && PX < N->W && PY < N->H;
    const uint32_t P = Inside ? N->Pixel(PX, PY) : 0u;
    Backdrop = Onto(Backdrop, {(P >> 16 & 0xFF) / 255.0, (P >> 8 & 0xFF) / 255.0, (P & 0xFF) / 255.0},
                    (P >> 24) / 255.0 * N->Opacity, N->Op);
  }
  return Backdrop;
}

// ---- the file ----

void WriteNodes(const std::vector<TNode>& TopFirst, std::string& Xml, std::vector<THandEntry>& Entries) {
  // Written in list order, top first, the order in which Compose understands the list.
  for (const TNode& N : TopFirst) {
    char Opacity[32];
    // Three decimals hold the opacities of the fixtures exactly, so the file states the same value
    // that Compose uses.
    std::snprintf(Opacity, sizeof Opacity, "%.3f", N.Opacity);
    const std::string Common = " x='" + N.X + "' y='" + N.Y + "' opacity='" + Opacity + "' visibility='" +
                               (N.Visible ? "visible" : "hidden") + "' composite-op='" + N.Op + "'";
    if (!N.Pixel && !N.Svg) {
      Xml += "<stack" + Common + ">";
      WriteNodes(N.Children, Xml, Entries);
      Xml += "</stack>";
      continue;
    }
    // Numbered by the entries gathered so far, which is unique as each layer adds one. The vector
    // layer fixture expects "data/1.svg" because one layer precedes it, so Entries must start
    // empty.
    const std::string Src = "data/" + std::to_string(Entries.size()) + (N.Svg ? ".svg" : ".png");
    Xml += "<layer src='" + Src + "'" + Common + "/>";
    Entries.push_back({Src, N.Svg ? test::TextData("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>")
                                  : test::MakePng(N.W, N.H, N.Pixel)});
  }
}

// The file, and the reference picture it holds as mergedimage.png.
std::vector<uint8_t> MakeFile(const std::vector<TNode>& TopFirst, TDecodedImage& Merged) {
  Merged.Width = kW;
  Merged.Height = kH;
  Merged.Pixels.clear();
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Each pixel starts from full transparency, with no paper colour beneath.
      const TPixel P = Compose(TopFirst, {}, x, y, 0, 0);
      auto Byte = [&](double C) { return uint32_t(std::lround(std::clamp(C, 0.0, 1.0) * 255)); };
      // The premultiplied colour is stored as it is, which equals straight colour where alpha is
      // 255; the test asserts that for each pixel it compares.
      Merged.Pixels.push_back(Byte(P.A) << 24 | Byte(P.C.R) << 16 | Byte(P.C.G) << 8 | Byte(P.C.B));
    }
  std::vector<THandEntry> Entries;
  std::string Xml = "<?xml version='1.0' encoding='UTF-8'?>\n<image version='0.0.5' w='" + std::to_string(kW) +
                    "' h='" + std::to_string(kH) + "'><stack>";
  WriteNodes(TopFirst, Xml, Entries);
  Xml += "</stack></image>";
  std::vector<uint8_t> MergedPng;
  EncodePngWithAlpha(Merged, MergedPng);
  // Put in front only after WriteNodes has run: the mimetype has to lead an OpenRaster archive,
  // yet three entries added earlier would shift the numbers in the layer names.
  Entries.insert(Entries.begin(), {{"mimetype", test::TextData("image/openraster")},
                                   {"stack.xml", test::TextData(Xml), true},
                                   {"mergedimage.png", MergedPng}});
  return test::HandZip(Entries);
}

struct TFixture {
  const char* Name;
  std::vector<TNode> TopFirst;
  const char* Layers;   // of ours after opening, bottom first: mode, opacity, h when hidden
  const char* Warning;  // the whole warning
  // The paper colour expected after opening. It is that of the opaque flat layer at the bottom of
  // each fixture, which therefore appears neither in Layers nor in Warning.
  uint32_t Paper = 0xFFFFFF;
};

// Pixel stays empty, which is what makes the node a group.
TNode Group(std::string Op, double Opacity, std::string X, std::string Y, std::vector<TNode> Children) {
  TNode N;
  N.Op = std::move(Op);
  N.Opacity = Opacity;
  N.X = std::move(X);
  N.Y = std::move(Y);
  N.Children = std::move(Children);
  return N;
}

TNode Hidden(TNode N) {
  N.Visible = false;
  return N;
}

// X and Y are text for stack.xml, W and H the size of the image in pixels; none of them is scaled
// by kS here.
TNode At(TNode N, std::string X, std::string Y, int32_t W, int32_t H) {
  N.X = std::move(X);
  N.Y = std::move(Y);
  N.W = W;
  N.H = H;
  return N;
}

// Expected opacities are bytes: 0.7 becomes 178.5, rounded to 179, and 0.75 becomes 191. Where
// normal paint has to be merged, the expected layers are a multiply and an add, or an add alone
// over a paper of one colour.
std::vector<TFixture> Fixtures() {
  TNode Svg;
  // Without this flag a node that has no Pixel would be taken for an empty group.
  Svg.Svg = true;
  return {
      {"normal light paint over dark",
       {Layer("svg:src-over", 0.85, Disc(30, 14, 9, 0xF8F0B0, 0.9)),
        Layer("svg:src-over", 1, Disc(14, 18, 10, 0xE0E8FF)), Layer("svg:multiply", 1, Ramp(0x8090A0, 0x405060)),
        Layer("svg:src-over", 1, Flat(0x202830))},
       "multiply 255 add 255",
       "merged into 1 layer to keep the look: svg:src-over (2 layers)",
       0x202830},
      {"multiply and add stay layers around a normal one",
       {Layer("svg:plus", 0.6, Disc(34, 16, 10, 0x5030A0)), Layer("svg:src-over", 0.7, Disc(20, 16, 12, 0x30A040, 0.8)),
        Layer("svg:multiply", 0.7, Ramp(0xC08040, 0x4080C0)), Layer("svg:src-over", 1, Flat(0xE0D8C8))},
       "multiply 179 multiply 255 add 255 add 153",
       "merged into 2 layers to keep the look: svg:src-over (1 layer)",
       0xE0D8C8},
      {"screen",
       {Layer("svg:screen", 0.9, Ramp(0x2060F0, 0xF06020)), Layer("svg:src-over", 1, Flat(0x605040))},
       "add 255",
       "merged into 1 layer to keep the look: svg:screen (1 layer)",
       0x605040},
      {"subtract beyond what is there",
       {Layer("krita:subtract", 0.75, Disc(24, 16, 13, 0xD0A060, 0.9)),
        At(Layer("svg:multiply", 1, Flat(0x303030)), "0", "30", kW, 8 * kS), Layer("svg:src-over", 1, Flat(0xD8D0C0))},
       "multiply 255 subtract 191",
       "",
       0xD8D0C0},
      {"hidden layers",
       {Hidden(Layer("svg:src-over", 1, Disc(10, 10, 8, 0xFF0000))),
        Layer("svg:src-over", 0.5, Disc(30, 16, 10, 0x0000FF)), Hidden(Layer("svg:multiply", 0.4, Flat(0x00FF00))),
        Layer("svg:src-over", 1, Flat(0xFFFFFF))},
       "multiply 102 h multiply 255 h multiply 255",
       "merged into 1 layer to keep the look: svg:src-over (1 layer); hidden, kept as multiply: svg:src-over (1 "
       "layer)"},
      {"group with opacity and offset",
       {Group(
            "svg:src-over", 0.6, "6", "4",
            {Layer("svg:src-over", 1, Disc(18, 12, 9, 0xF0F0F0)), Layer("svg:multiply", 1, Ramp(0xA02020, 0x2020A0))}),
        Group("svg:src-over", 1, "0", "0", {Layer("svg:plus", 0.5, Disc(36, 20, 8, 0x404000))}),
        Layer("svg:src-over", 1, Flat(0x7080A0))},
       "add 128 multiply 255 add 255",
       "merged into 2 layers to keep the look: svg:multiply (1 layer), svg:src-over (1 layer), 1 group",
       0x7080A0},
      {"a vector layer",
       {Layer("svg:src-over", 0.8, Disc(24, 16, 10, 0xC0FFC0)), Svg, Layer("svg:src-over", 1, Flat(0x404850))},
       "add 255",
       "1 layer that is not a PNG image was left out: \"data/1.svg\"; merged into 1 layer to keep the look: "
       "svg:src-over (1 layer)",
       0x404850},
      {"decimal offsets",
       {At(Layer("svg:multiply", 1, Disc(8, 8, 7, 0x4060C0)), "10.0", "-3.0", 16 * kS, 16 * kS),
        Group("svg:src-over", 1, "2.0", "3.000",
              {At(Layer("svg:multiply", 0.5, Disc(6, 6, 6, 0xC04000)), "60", "4.", 12 * kS, 12 * kS)}),
        Layer("svg:src-over", 1, Flat(0xF0F0F0))},
       "multiply 128 multiply 255",
       "",
       0xF0F0F0},
      {"a group cut and textured inside",
       {Group("svg:src-over", 0.9, "0", "0",
              {Layer("svg:dst-out", 1, Disc(24, 16, 5, 0)), Layer("svg:src-atop", 0.8, Ramp(0x2040F0, 0xF04020)),
               Layer("svg:src-over", 1, Disc(24, 16, 12, 0xF0A040))}),
        Layer("svg:src-over", 1, Flat(0x304050))},
       "multiply 255 add 255",
       "merged into 2 layers to keep the look: svg:dst-out (1 layer), svg:src-atop (1 layer), svg:src-over (1 layer), "
       "1 group",
       0x304050},
      {"a group kept only inside a small mask",
       {Group("svg:src-over", 0.9, "0", "0",
              {At(Layer("svg:dst-in", 1, Disc(8, 8, 7, 0)), "90", "40", 16 * kS, 16 * kS),
               Layer("svg:src-over", 1, Ramp(0xF0E040, 0x40E0F0))}),
        Layer("svg:src-over", 1, Flat(0x403040))},
       "add 255",
       "merged into 1 layer to keep the look: svg:dst-in (1 layer), svg:src-over (1 layer), 1 group",
       0x403040},
      {"other blend modes",
       {Layer("svg:hue", 0.8, Disc(40, 16, 8, 0x20E040)), Layer("svg:luminosity", 0.7, Disc(8, 24, 8, 0xF0F0F0)),
        Layer("svg:color", 0.9, Disc(24, 8, 9, 0xE02080)), Layer("svg:difference", 1, Ramp(0xFFFFFF, 0x808080)),
        Layer("svg:soft-light", 1, Disc(30, 22, 10, 0x101010)), Layer("svg:overlay", 0.8, Ramp(0xF0C000, 0x0040F0)),
        Layer("svg:darken", 1, Disc(14, 12, 10, 0x205080)), Layer("svg:src-over", 1, Flat(0x90A0B0))},
       "multiply 255 add 255",
       "merged into 2 layers to keep the look: svg:color (1 layer), svg:darken (1 layer), svg:difference (1 layer), "
       "svg:hue (1 layer), svg:luminosity (1 layer), svg:overlay (1 layer), svg:soft-light (1 layer)",
       0x90A0B0},
  };
}

class OraLook : public ::testing::TestWithParam<TFixture> {};

TEST_P(OraLook, OpensLookingAsItsMergedImage) {
  const TFixture& F = GetParam();
  TDecodedImage Merged;
  const std::vector<uint8_t> File = MakeFile(F.TopFirst, Merged);
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "look.ora", Packet);
  // Stops here on failure, since the checks below need the opened document.
  ASSERT_TRUE(R.Ok) << R.Error;
  // Compared whole, so an empty expectation also demands that nothing was merged or left out.
  EXPECT_EQ(R.Warning, F.Warning);
  std::string Layers;
  // Index 0 is the bottom layer, the reverse of TopFirst.
  for (int32_t i = 0; i < Paper.Layers()->LayerCount(); ++i) {
    const TLayer& L = *Paper.Layers()->Layer(i);
    Layers += (i == 0 ? "" : " ") +
              std::string(L.Mode() == bmMultiply ? "multiply"
                          : L.Mode() == bmAdd    ? "add"
                                                 : "subtract") +
              " " + std::to_string(L.Opacity()) + (L.Visible() ? "" : " h");
  }
  EXPECT_EQ(Layers, F.Layers);
  EXPECT_EQ(Paper.Layers()->PaperColor() & 0xFFFFFF, F.Paper);
  int32_t Worst = 0;
  double Total = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t Want = Merged.Pixels[size_t(y * kW + x)];
      // CanvasColour drops the alpha, so the comparison has meaning only where the reference is
      // opaque. The flat bottom layer ensures this, as the operations that cut are confined to
      // isolated groups.
      ASSERT_EQ(Want >> 24, 255u);
      const uint32_t Got = test::CanvasColour(Paper.Composite(), x, y);
      for (const int32_t S : {16, 8, 0}) {
        // Converted to signed before subtracting, as an unsigned difference below zero would wrap
        // round to a huge value.
        const int32_t D = std::abs(int32_t(Got >> S & 0xFF) - int32_t(Want >> S & 0xFF));
        Worst = std::max(Worst, D);
        Total += D;
      }
    }
  std::printf("%s: max %d, mean %.3f levels from mergedimage.png\n", F.Name, Worst, Total / (kW * kH * 3));
  // Measures the worst single channel, not the mean, so one wrong pixel is enough to fail; two
  // levels of 255 are left for rounding to bytes.
  EXPECT_LE(Worst, 2);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OraLook, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<TFixture>& Info) {
                           // GoogleTest takes letters, digits and underscores in these names and
                           // needs them unique, so "a vector layer" becomes "a_vector_layer". Two
                           // fixture names that differ only in punctuation would collide.
                           std::string Name = Info.param.Name;
                           for (char& C : Name)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return Name;
                         });

}  // namespace
}  // namespace quillora
