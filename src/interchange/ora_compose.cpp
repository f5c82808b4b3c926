/*
 * Composes layer steps pixel by pixel while keeping two results side by side: the exact one in
 * premultiplied doubles on a stack of groups, and the one our byte modes show. ComposeOnto does
 * the exact arithmetic and OurMode the byte arithmetic. At the end of a run RunComposeSteps writes
 * a multiply and an add pixel that bring the bytes to the rounded exact result. The work is split
 * into bands one tile high, each made on its own and then loaded into the outputs.
 */
#include "interchange/ora_compose.h"

#include <algorithm>
#include <cmath>

#include "core/true_canvas.h"
#include "core/workers.h"

namespace quillora {

namespace {

struct TOpName {
  const char* Name;
  TOraOp Op;
};

// Names are compared exactly; one that is not listed makes OraOpByName return nullopt.
constexpr TOpName kOps[] = {
    {"svg:src-over", TOraOp::SrcOver},
    {"svg:multiply", TOraOp::Multiply},
    {"svg:screen", TOraOp::Screen},
    {"svg:overlay", TOraOp::Overlay},
    {"svg:darken", TOraOp::Darken},
    {"svg:lighten", TOraOp::Lighten},
    {"svg:color-dodge", TOraOp::ColorDodge},
    {"svg:color-burn", TOraOp::ColorBurn},
    {"svg:hard-light", TOraOp::HardLight},
    {"svg:soft-light", TOraOp::SoftLight},
    {"svg:difference", TOraOp::Difference},
    {"svg:exclusion", TOraOp::Exclusion},
    {"svg:hue", TOraOp::Hue},
    {"svg:saturation", TOraOp::Saturation},
    {"svg:color", TOraOp::Color},
    {"svg:luminosity", TOraOp::Luminosity},
    {"svg:plus", TOraOp::Plus},
    {"krita:subtract", TOraOp::Subtract},
    {"svg:dst-in", TOraOp::DstIn},
    {"svg:dst-out", TOraOp::DstOut},
    {"svg:src-atop", TOraOp::SrcAtop},
    {"svg:dst-atop", TOraOp::DstAtop},
    {"svg:src-in", TOraOp::SrcIn},
    {"svg:src-out", TOraOp::SrcOut},
    {"svg:dst-over", TOraOp::DstOver},
    {"svg:xor", TOraOp::Xor},
    {"svg:clear", TOraOp::Clear},
    {"svg:src", TOraOp::Src},
    {"svg:dst", TOraOp::Dst},
};

struct TRgb {
  double R, G, B;
};

// The weights add up to 1, so adding the same amount to each channel raises the result by just
// that amount, which SetLum relies on.
double Lum(const TRgb& C) { return 0.3 * C.R + 0.59 * C.G + 0.11 * C.B; }

// Pulls channels that left 0..1 towards the grey of the same luminosity, which keeps Lum
// unchanged. {1.5, 0.5, 0.5} has a luminosity of 0.8 and becomes about {1, 0.714, 0.714}. With a
// luminosity within 0..1 neither divisor can be zero.
TRgb ClipColor(TRgb C) {
  const double L = Lum(C);
  const double N = std::min({C.R, C.G, C.B}), X = std::max({C.R, C.G, C.B});
  auto Each = [&](auto&& F) { C = {F(C.R), F(C.G), F(C.B)}; };
  if (N < 0) Each([&](double V) { return L + (V - L) * L / (L - N); });
  if (X > 1) Each([&](double V) { return L + (V - L) * (1 - L) / (X - L); });
  return C;
}

TRgb SetLum(const TRgb& C, double L) {
  const double D = L - Lum(C);
  return ClipColor({C.R + D, C.G + D, C.B + D});
}

double Sat(const TRgb& C) { return std::max({C.R, C.G, C.B}) - std::min({C.R, C.G, C.B}); }

// Sorts pointers to the channels, so each is changed in place whatever its rank. The lowest
// becomes 0, the highest S, and the middle keeps its relative position: {0.2, 0.6, 0.4} with S =
// 0.8 gives {0, 0.8, 0.4}.
TRgb SetSat(TRgb C, double S) {
  double* V[3] = {&C.R, &C.G, &C.B};
  std::sort(V, V + 3, [](const double* A, const double* B) { return *A < *B; });
  // A grey has no spread to divide by; it becomes black, and SetLum then lifts it back to a grey.
  if (*V[2] > *V[0]) {
    *V[1] = (*V[1] - *V[0]) * S / (*V[2] - *V[0]);
    *V[2] = S;
  } else {
    *V[1] = *V[2] = 0;
  }
  *V[0] = 0;
  return C;
}

// Multiplies by the doubled source up to 0.5 and screens above it: on a backdrop of 0.5, a source
// of 0.25 gives 0.25 and one of 0.75 gives 0.75.
double HardLight(double Cb, double Cs) { return Cs <= 0.5 ? Cb * 2 * Cs : Cb + (2 * Cs - 1) - Cb * (2 * Cs - 1); }

double Separable(TOraOp Op, double Cb, double Cs) {
  switch (Op) {
    case TOraOp::Multiply:
      return Cb * Cs;
    case TOraOp::Screen:
      return Cb + Cs - Cb * Cs;
    case TOraOp::Overlay:
      // Overlay is hard light with the roles swapped, so the backdrop picks the branch.
      return HardLight(Cs, Cb);
    case TOraOp::Darken:
      return std::min(Cb, Cs);
    case TOraOp::Lighten:
      return std::max(Cb, Cs);
    case TOraOp::ColorDodge:
      // The order of the tests matters: a black backdrop stays black even under a full source, and
      // the second test keeps the divisor above zero.
      return Cb == 0 ? 0 : Cs >= 1 ? 1 : std::min(1.0, Cb / (1 - Cs));
    case TOraOp::ColorBurn:
      return Cb >= 1 ? 1 : Cs == 0 ? 0 : 1 - std::min(1.0, (1 - Cb) / Cs);
    case TOraOp::HardLight:
      return HardLight(Cb, Cs);
    case TOraOp::SoftLight: {
      if (Cs <= 0.5) return Cb - (1 - 2 * Cs) * Cb * (1 - Cb);
      // Both formulas give 0.5 at 0.25, so the curve has no jump there.
      const double D = Cb <= 0.25 ? ((16 * Cb - 12) * Cb + 4) * Cb : std::sqrt(Cb);
      return Cb + (2 * Cs - 1) * (D - Cb);
    }
    case TOraOp::Difference:
      return std::abs(Cb - Cs);
    case TOraOp::Exclusion:
      return Cb + Cs - 2 * Cb * Cs;
    case TOraOp::Subtract:
      return std::max(0.0, Cb - Cs);
    // SrcOver ends up here: its blended colour is simply the source.
    default:
      return Cs;
  }
}

TRgb Blend(TOraOp Op, const TRgb& Cb, const TRgb& Cs) {
  switch (Op) {
    case TOraOp::Hue:
      // Saturation is set before luminosity, because changing it shifts the luminosity that the
      // result must take from the backdrop.
      return SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb));
    case TOraOp::Saturation:
      return SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb));
    case TOraOp::Color:
      return SetLum(Cs, Lum(Cb));
    case TOraOp::Luminosity:
      return SetLum(Cb, Lum(Cs));
    default:
      return {Separable(Op, Cb.R, Cs.R), Separable(Op, Cb.G, Cs.G), Separable(Op, Cb.B, Cs.B)};
  }
}

// The Porter-Duff fractions of source and backdrop; false for the blend modes.
bool PorterDuff(TOraOp Op, double As, double Ab, double& Fa, double& Fb) {
  // The source counts with As * Fa and the premultiplied backdrop with Fb. Xor with As = 0.5 over
  // Ab = 1 gives Fa = 0 and Fb = 0.5, leaving an alpha of 0.5.
  switch (Op) {
    case TOraOp::DstIn:
      Fa = 0, Fb = As;
      return true;
    case TOraOp::DstOut:
      Fa = 0, Fb = 1 - As;
      return true;
    case TOraOp::SrcAtop:
      Fa = Ab, Fb = 1 - As;
      return true;
    case TOraOp::DstAtop:
      Fa = 1 - Ab, Fb = As;
      return true;
    case TOraOp::SrcIn:
      Fa = Ab, Fb = 0;
      return true;
    case TOraOp::SrcOut:
      Fa = 1 - Ab, Fb = 0;
      return true;
    case TOraOp::DstOver:
      Fa = 1 - Ab, Fb = 1;
      return true;
    case TOraOp::Xor:
      Fa = 1 - Ab, Fb = 1 - As;
      return true;
    case TOraOp::Clear:
      Fa = 0, Fb = 0;
      return true;
    case TOraOp::Src:
      Fa = 1, Fb = 0;
      return true;
    case TOraOp::Dst:
      Fa = 0, Fb = 1;
      return true;
    default:
      return false;
  }
}

// Our modes on one byte, with the document's own truncations.
int32_t OurMode(TBlendMode Mode, int32_t D, int32_t S, int32_t A) {
  if (A == 0) return D;
  switch (Mode) {
    case bmMultiply:
      // The source is first faded towards 255, then multiplied, each division truncating: D = 200,
      // S = 100, A = 128 gives 255 - 77 = 178, then 139.
      return D * (A == 255 ? S : 255 - A * (255 - S) / 255) / 255;
    case bmAdd:
      return std::min(255, D + (A == 255 ? S : A * S / 255));
    case bmSubtract:
      return std::max(0, D - (A == 255 ? S : A * S / 255));
    default:
      return D;
  }
}

int32_t Channel(uint32_t P, int32_t C) { return int32_t(P >> (16 - 8 * C) & 0xFF); }
// Each value must lie within 0..255, or it would spill into its neighbour's bits.
uint32_t Pack(const int32_t V[3]) { return 0xFF000000u | uint32_t(V[0]) << 16 | uint32_t(V[1]) << 8 | uint32_t(V[2]); }

// Whether a transparent source leaves the backdrop as it is.
bool ClearChangesNothing(TOraOp Op) {
  // With As = 0 these have a backdrop fraction of 0 and wipe what lies below, so their steps must
  // run even where the image has no tile.
  switch (Op) {
    case TOraOp::DstIn:
    case TOraOp::DstAtop:
    case TOraOp::SrcIn:
    case TOraOp::SrcOut:
    case TOraOp::Clear:
    case TOraOp::Src:
      return false;
    default:
      return true;
  }
}

// The result holds straight colour despite its type, as ComposeOnto expects of a source. Zero
// alpha has no colour to recover and would divide by zero.
TPremultiplied Unpremultiplied(const TPremultiplied& P) {
  if (P.A <= 0) return {};
  return {P.R / P.A, P.G / P.A, P.B / P.A, P.A};
}

}  // namespace

std::optional<TOraOp> OraOpByName(const std::string& Name) {
  for (const TOpName& N : kOps)
    if (Name == N.Name) return N.Op;
  return std::nullopt;
}

// Takes the source as straight colour with alpha As and the backdrop premultiplied, and returns
// premultiplied. Plus adds and caps at 1, the Porter-Duff operators use their two fractions, and
// the rest blend.
TPremultiplied ComposeOnto(const TPremultiplied& Backdrop, double R, double G, double B, double As, TOraOp Op) {
  const double Ab = Backdrop.A;
  if (Op == TOraOp::Plus)
    return {std::min(1.0, As * R + Backdrop.R), std::min(1.0, As * G + Backdrop.G), std::min(1.0, As * B + Backdrop.B),
            std::min(1.0, As + Ab)};
  double Fa = 0, Fb = 0;
  if (PorterDuff(Op, As, Ab, Fa, Fb)) {
    return {As * Fa * R + Fb * Backdrop.R, As * Fa * G + Fb * Backdrop.G, As * Fa * B + Fb * Backdrop.B,
            As * Fa + Ab * Fb};
  }
  const TPremultiplied Cb = Unpremultiplied(Backdrop);
  const TRgb Mixed = Blend(Op, {Cb.R, Cb.G, Cb.B}, {R, G, B});
  // The blended colour counts only where the backdrop covers, the plain source elsewhere. Multiply
  // with Cs = 0.5 and As = 0.5 over an opaque 0.4 blends to 0.2 and gives 0.1 + 0.2 = 0.3.
  auto Part = [&](double Cs, double Bl, double CbPre) { return As * ((1 - Ab) * Cs + Ab * Bl) + (1 - As) * CbPre; };
  return {Part(R, Mixed.R, Backdrop.R), Part(G, Mixed.G, Backdrop.G), Part(B, Mixed.B, Backdrop.B), As + Ab * (1 - As)};
}

// Replaces earlier contents with Image placed at X, Y, which may be negative or partly outside;
// only the overlap is kept. An image 100 wide at X = -10 fills a width of 50 from its columns 10
// to 59.
void TStraightImage::Load(const TDecodedImage& Image, int64_t X, int64_t Y, int32_t Width, int32_t Height) {
  Columns_ = (Width + kTileSize - 1) / kTileSize;
  const int32_t Rows = (Height + kTileSize - 1) / kTileSize;
  Tiles_.clear();
  Tiles_.resize(size_t(Columns_) * size_t(Rows));
  const int64_t X0 = std::max<int64_t>(0, X), Y0 = std::max<int64_t>(0, Y);
  const int64_t X1 = std::min<int64_t>(Width, X + Image.Width), Y1 = std::min<int64_t>(Height, Y + Image.Height);
  for (int64_t y = Y0; y < Y1; ++y) {
    const uint32_t* In = Image.Pixels.data() + size_t(y - Y) * size_t(Image.Width);
    for (int64_t x = X0; x < X1; ++x) {
      const uint32_t P = In[x - X];
      // A tile is allocated at its first pixel that is not fully transparent, so empty areas take
      // no pixel memory.
      if (P >> 24 == 0) continue;
      auto& Tile = Tiles_[size_t(TileOf(int32_t(y)) * Columns_ + TileOf(int32_t(x)))];
      if (!Tile) Tile = std::make_unique<TTile>(size_t(kTileSize * kTileSize), 0u);
      (*Tile)[size_t(OffsetInTile(int32_t(y)) * kTileSize + OffsetInTile(int32_t(x)))] = P;
    }
  }
}

int64_t TStraightImage::MemoryBytes() const {
  int64_t Bytes = int64_t(Tiles_.size() * sizeof(Tiles_[0]));
  for (const auto& Tile : Tiles_)
    if (Tile) Bytes += int64_t(Tile->size() * sizeof(uint32_t));
  return Bytes;
}

void RunComposeSteps(const std::vector<TComposeStep>& Steps, uint32_t PaperColour, int32_t Width, int32_t Height,
                     std::vector<TBlockImage>& Outputs) {
  const int32_t Bands = (Height + kTileSize - 1) / kTileSize;
  const int32_t Paper[3] = {Channel(PaperColour, 0), Channel(PaperColour, 1), Channel(PaperColour, 2)};
  // Each band fills its own slot, so bands made at the same time share no canvas.
  std::vector<std::vector<TTC>> Made(static_cast<size_t>(Bands));

  auto Make = [&](int64_t Band) {
    const int32_t TY = int32_t(Band), Top = TY * kTileSize, Rows = std::min(kTileSize, Height - Top);
    std::vector<TTC>& Out = Made[size_t(Band)];
    // Pixels that no step writes keep the output's background.
    for (const TBlockImage& O : Outputs) Out.emplace_back(Width, Rows, 0xFF000000u | O.Background());
    std::vector<TPremultiplied> Stack;
    std::vector<const TComposeStep*> Here;
    for (int32_t TX = 0; TX * kTileSize < Width; ++TX) {
      // A layer with nothing in this tile leaves it as it is (mostly): its
      // step is passed over, so many small layers cost little.
      Here.clear();
      for (const TComposeStep& S : Steps)
        if (!(S.Image != nullptr && !S.Image->HasTile(TX, TY) &&
              (S.Kind == TComposeStep::KeptSubtract || ClearChangesNothing(S.Op))))
          Here.push_back(&S);
      const int32_t Left = TX * kTileSize, Right = std::min(Width, Left + kTileSize);
      for (int32_t j = 0; j < Rows; ++j) {
        const int32_t y = Top + j;
        for (int32_t x = Left; x < Right; ++x) {
          // Shown follows our byte modes and Stack the exact result; both start from the opaque
          // paper.
          int32_t Shown[3] = {Paper[0], Paper[1], Paper[2]};
          Stack.assign(1, {Paper[0] / 255.0, Paper[1] / 255.0, Paper[2] / 255.0, 1.0});
          for (const TComposeStep* Step : Here) {
            const TComposeStep& S = *Step;
            // Handled before Into is taken, since push_back may move the stack's storage and leave
            // the reference dangling. The new group starts transparent, so its layers do not see
            // what lies below until Close.
            if (S.Kind == TComposeStep::Open) {
              Stack.push_back({});
              continue;
            }
            TPremultiplied& Into = Stack.back();
            switch (S.Kind) {
              case TComposeStep::Open:
                break;
              case TComposeStep::Close: {
                // Copied before the pop destroys it. Each Close needs an earlier Open, or the
                // paper's own entry would be popped.
                const TPremultiplied Group = Unpremultiplied(Stack.back());
                Stack.pop_back();
                Stack.back() = ComposeOnto(Stack.back(), Group.R, Group.G, Group.B, Group.A * S.Opacity, S.Op);
                break;
              }
              case TComposeStep::Paint: {
                const uint32_t P = S.Image->Pixel(x, y);
                Into = ComposeOnto(Into, Channel(P, 0) / 255.0, Channel(P, 1) / 255.0, Channel(P, 2) / 255.0,
                                   (P >> 24) / 255.0 * S.Opacity, S.Op);
                break;
              }
              case TComposeStep::Kept: {
                const uint32_t P = S.Pixels->GetPixel(x, y);
                for (int32_t c = 0; c < 3; ++c) Shown[c] = OurMode(S.Mode, Shown[c], Channel(P, c), S.Byte);
                // An Own step replaces the exact result with the opaque bytes, so both agree again
                // from here on.
                if (S.Own)
                  Into = {Shown[0] / 255.0, Shown[1] / 255.0, Shown[2] / 255.0, 1.0};
                else
                  Into = ComposeOnto(Into, Channel(P, 0) / 255.0, Channel(P, 1) / 255.0, Channel(P, 2) / 255.0,
                                     S.Byte / 255.0, S.Mode == bmAdd ? TOraOp::Plus : TOraOp::Multiply);
                break;
              }
              case TComposeStep::KeptSubtract: {
                // What the layer takes away is held to what is there: where it
                // is partly covered or faded, ours then matches the format's.
                const uint32_t P = S.Image->Pixel(x, y);
                const double Alpha = (P >> 24) / 255.0;
                int32_t Taken[3];
                for (int32_t c = 0; c < 3; ++c) {
                  // With Shown = 100 and an opaque channel of 180, only 100 is taken, so the
                  // subtraction never goes below zero.
                  Taken[c] = int32_t(std::lround(Alpha * std::min(Shown[c], Channel(P, c))));
                  Shown[c] = OurMode(bmSubtract, Shown[c], Taken[c], S.Byte);
                }
                Out[size_t(S.Out)].Row(j)[x] = Pack(Taken);
                Into = ComposeOnto(Into, Channel(P, 0) / 255.0, Channel(P, 1) / 255.0, Channel(P, 2) / 255.0,
                                   Alpha * S.Byte / 255.0, TOraOp::Subtract);
                break;
              }
              case TComposeStep::RunEnd: {
                // Where the run darkens a channel a multiply layer takes it down
                // (every lower value is reachable: ceil(255 T / C) gives T),
                // where it lightens one an add layer lifts it.
                int32_t Darken[3], Lift[3];
                for (int32_t c = 0; c < 3; ++c) {
                  const double Part = c == 0 ? Into.R : c == 1 ? Into.G : Into.B;
                  // Into is premultiplied, so the part it leaves uncovered is filled with paper.
                  const double Flat = std::clamp(Part + (1 - Into.A) * Paper[c] / 255.0, 0.0, 1.0);
                  const int32_t Target = int32_t(std::lround(Flat * 255));
                  const int32_t Below = Shown[c];
                  // Shown 200 and Target 120 give 30799 / 200 = 153, and 200 * 153 / 255 is 120
                  // again. A Target of 220 gives 255 and a Lift of 20. Target is at least 0, so
                  // Below is above 0 whenever it divides.
                  Darken[c] = Target < Below ? (255 * Target + Below - 1) / Below : 255;
                  Lift[c] = std::max(0, Target - Below);
                  // The two layers reach Target exactly, so the next step starts from it.
                  Shown[c] = Target;
                }
                // A run fills two neighbouring outputs, the multiply layer first and the add layer
                // right after it.
                Out[size_t(S.Out)].Row(j)[x] = Pack(Darken);
                Out[size_t(S.Out) + 1].Row(j)[x] = Pack(Lift);
                break;
              }
            }
          }
        }
      }
    }
  };
  auto Take = [&](int64_t Band) {
    for (size_t i = 0; i < Outputs.size(); ++i) Outputs[i].LoadTileRowPruned(int32_t(Band), Made[size_t(Band)][i]);
    // Frees the band's canvases once loaded, which is what keeps the memory limit below.
    Made[size_t(Band)] = {};
  };
  // Bands in flight at once take their outputs' rows each; a quarter of a
  // gigabyte of them at most.
  const int64_t BandBytes = int64_t(Outputs.size()) * Width * kTileSize * 4;
  // Without outputs BandBytes is 0 and must not divide. The clamp lets one band through even if it
  // alone exceeds the limit.
  const int64_t Fit = BandBytes > 0 ? (int64_t(256) << 20) / BandBytes : WorkerThreads();
  ParallelInOrder(Bands, int32_t(std::clamp<int64_t>(Fit, 1, WorkerThreads())), Make, Take);
}

}  // namespace quillora
