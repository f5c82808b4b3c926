// Writes examples/tour.wpe: a small landscape at dusk drawn the way a user
// would draw it, event by event, with every tool, lines, rectangles,
// polygons and layers of all three modes. Everything is computed from
// simple formulas, so the file is the same on every run and machine.
//
//   make_example [OUTPUT.wpe]   (default: tour.wpe)

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"

namespace quillora {
namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 560;
constexpr double kPi = 3.14159265358979323846;
// Samples along a stroke, like a pen tablet's at an easy drawing speed.
constexpr double kPointSpacing = 3.0;

// Layers in the order they are created.
enum : int32_t { lyLand = 0, lySketch = 1, lySun = 2, lyInk = 3, lyShade = 4 };

struct TSample {
  double X, Y, P;
};

uint32_t Rgb(int R, int G, int B) { return uint32_t(R) << 16 | uint32_t(G) << 8 | uint32_t(B); }

uint32_t Mix(uint32_t A, uint32_t B, double T) {
  auto Channel = [&](int Shift) {
    const double Ca = (A >> Shift) & 0xFF, Cb = (B >> Shift) & 0xFF;
    return uint32_t(std::lround(Ca + (Cb - Ca) * T)) << Shift;
  };
  return Channel(16) | Channel(8) | Channel(0);
}

// A small deterministic generator for the hand-made irregularity.
class TJitter {
 public:
  explicit TJitter(uint32_t Seed) : State_(Seed) {}
  // Uniform in [-1, 1).
  double Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return double(State_ % 20001u) / 10000.0 - 1.0;
  }

 private:
  uint32_t State_;
};

// A parametric curve t in [0, 1] -> (x, y), sampled every kPointSpacing
// pixels of its length, with the pressure profile Pressure(t).
std::vector<TSample> Sample(const std::function<void(double, double&, double&)>& Curve,
                            const std::function<double(double)>& Pressure, double Spacing = kPointSpacing) {
  constexpr int kFine = 4000;
  std::vector<TSample> Out;
  double PX = 0, PY = 0, Walked = 0;
  Curve(0, PX, PY);
  Out.push_back({PX, PY, Pressure(0)});
  for (int i = 1; i <= kFine; ++i) {
    const double T = double(i) / kFine;
    double X = 0, Y = 0;
    Curve(T, X, Y);
    Walked += std::hypot(X - PX, Y - PY);
    PX = X;
    PY = Y;
    if (Walked >= Spacing || i == kFine) {
      Out.push_back({X, Y, Pressure(T)});
      Walked = 0;
    }
  }
  return Out;
}

// The usual pressure of a hand-drawn line: in quickly, steady, out slowly.
double Taper(double T, double Peak = 1.0) {
  const double In = std::min(1.0, T / 0.15), Out = std::min(1.0, (1.0 - T) / 0.35);
  return Peak * std::sin(kPi / 2 * std::min(In, Out));
}

class TTour {
 public:
  explicit TTour(TEventPacket& Packet) : P_(Packet) {}

  void Draw() {
    P_.WriteNewCanvas(kWidth, kHeight);
    P_.WritePaperColor(Rgb(250, 246, 236));
    Sky();
    Clouds();
    Mountains();
    Meadows();
    NewLayer(bmMultiply);  // the sketch, hidden at the end
    Sketch();
    NewLayer(bmAdd);
    Sun();
    NewLayer(bmMultiply);
    House();
    Path();
    Trees();
    Outlines();
    Grass();
    Birds();
    NewLayer(bmSubtract);
    Shadows();
    P_.WriteLayerOpacity(lyShade, 150);
    P_.WriteLayerOpacity(lySun, 220);
    P_.WriteLayerVisible(lySketch, false);
    P_.WriteSelectLayer(lyInk);
    P_.WriteEnd();
  }

 private:
  // ---- brushes ----
  static TStroke Pen(uint32_t Colour, float Width, float Min = 40) {
    TStroke B;
    B.SetBrushTool(btPen);
    B.SetColour(Colour);
    B.SetWidth(Width);
    B.SetMin(Min);
    B.SetGamma(1.2f);
    B.SetIfSize(true);
    B.SetIfTransparency(true);
    return B;
  }
  static TStroke Watercolour(uint32_t Colour, float Width, float Effect, float Env, float Speed) {
    TStroke B;
    B.SetBrushTool(btWatercolour);
    B.SetColour(Colour);
    B.SetWidth(Width);
    B.SetGamma(1);
    B.SetEffect(Effect);
    B.SetEnv(Env);
    B.SetSpeed(Speed);
    B.SetIfSize(true);
    B.SetIfTransparency(true);
    return B;
  }
  static TStroke Tool(uint8_t Kind, float Width) {
    TStroke B;
    B.SetBrushTool(Kind);
    B.SetWidth(Width);
    B.SetGamma(1);
    if (Kind == btBlur) B.SetEffect(30);
    if (Kind == btEraser) {
      B.SetIfTransparency(true);
      B.SetIfEdge(true);
    }
    return B;
  }

  // A new layer goes on top and becomes the active one.
  void NewLayer(TBlendMode Mode) {
    P_.WriteNewLayer(Mode);
    Active_ = LayerCount_++;
  }

  void Stroke(TStroke Brush, int32_t Layer, const std::vector<TSample>& Points) {
    if (Points.empty()) return;
    if (Layer != Active_) {
      P_.WriteSelectLayer(Layer);
      Active_ = Layer;
    }
    Brush.SetTargetLayer(Layer);
    P_.WriteStrokeBegin(Brush, float(Points[0].X), float(Points[0].Y), float(Points[0].P));
    for (size_t i = 1; i < Points.size(); ++i)
      P_.WriteStrokePoint(Brush, float(Points[i].X), float(Points[i].Y), float(Points[i].P));
    P_.WriteStrokeEnd();
  }

  void Line(TStroke Brush, int32_t Layer, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    Brush.SetTargetLayer(Layer);
    P_.WriteLine(Brush, Brush.BrushTool, X1, Y1, X2, Y2);
  }

  static std::vector<TIntPoint> Polygon(const std::function<void(double, double&, double&)>& Curve, int Corners) {
    std::vector<TIntPoint> Out;
    for (int i = 0; i < Corners; ++i) {
      double X = 0, Y = 0;
      Curve(double(i) / Corners, X, Y);
      Out.push_back({int32_t(std::lround(X)), int32_t(std::lround(Y))});
    }
    return Out;
  }

  // The land under a ridge line: the ridge from the left edge to the right,
  // then down to Bottom and back.
  static std::vector<TIntPoint> UnderRidge(const std::function<double(double)>& Edge, int32_t Bottom) {
    std::vector<TIntPoint> Out;
    for (int32_t X = 0; X <= kWidth; X += 5) Out.push_back({X, int32_t(std::lround(Edge(X)))});
    Out.push_back({kWidth, Bottom});
    Out.push_back({0, Bottom});
    return Out;
  }

  // ---- the land layer ----
  void Sky() {
    // Bands of fills from the deep blue of the zenith to the warm horizon.
    constexpr int32_t Band = 8, Horizon = 380;
    const uint32_t Top = Rgb(58, 92, 168), Middle = Rgb(150, 170, 210), Low = Rgb(252, 206, 160);
    for (int32_t Y = 0; Y < Horizon; Y += Band) {
      const double T = double(Y) / Horizon;
      const uint32_t C = T < 0.6 ? Mix(Top, Middle, T / 0.6) : Mix(Middle, Low, (T - 0.6) / 0.4);
      P_.WriteFillRect(lyLand, 0, Y, kWidth, Band, C);
    }
  }

  void Clouds() {
    // Soft eraser strokes take the sky back toward the paper: light streaks.
    TJitter J(7);
    struct TCloud {
      double X, Y, Length;
    };
    const TCloud Clouds[] = {{80, 90, 260}, {140, 122, 170}, {430, 70, 220}, {470, 104, 300}, {250, 190, 200}};
    for (const TCloud& C : Clouds)
      for (int Pass = 0; Pass < 3; ++Pass) {
        const double DY = Pass * 7 + J.Next() * 2, Shift = J.Next() * 20;
        Stroke(Tool(btEraser, float(12 - 3 * Pass)), lyLand,
               Sample(
                   [&](double T, double& X, double& Y) {
                     X = C.X + Shift + T * C.Length;
                     Y = C.Y + DY + 4 * std::sin(T * 2 * kPi + Pass);
                   },
                   [&](double T) { return Taper(T, 0.8 - 0.2 * Pass); }, 4.0));
      }
  }

  static double Ridge(double X, double Base, double A, double Phase) {
    return Base - A * (0.55 * std::sin(X / 97 + Phase) + 0.3 * std::sin(X / 41 + 2 * Phase) +
                       0.15 * std::sin(X / 17 + 3 * Phase));
  }

  void Mountains() {
    auto Far = [](double X) { return Ridge(X, 322, 46, 0.7); };
    P_.WriteFillPolygon(lyLand, Rgb(132, 136, 178), UnderRidge(Far, 480));
    // The far ridge softened with the blur, as haze would.
    Stroke(Tool(btBlur, 6), lyLand,
           Sample(
               [&](double T, double& X, double& Y) {
                 X = 10 + T * (kWidth - 20);
                 Y = Far(X);
               },
               [](double) { return 1.0; }, 5.0));
  }

  void Meadows() {
    auto Near = [](double X) { return Ridge(X, 408, 22, 2.1); };
    auto Front = [](double X) { return Ridge(X, 470, 26, 4.0) + 0.04 * (X - 400); };
    auto Hill = [&](uint32_t Colour, const std::function<double(double)>& Edge) {
      P_.WriteFillPolygon(lyLand, Colour, UnderRidge(Edge, kHeight));
    };
    Hill(Rgb(150, 178, 104), Near);
    Hill(Rgb(104, 150, 76), Front);
    // A lighter field, and watercolour washes that vary the greens.
    const TIntPoint Field[] = {{540, 500}, {640, 482}, {800, 476}, {800, 530}, {600, 540}};
    P_.WriteFillPolygon(lyLand, Rgb(132, 168, 82), Field);
    TJitter J(11);
    for (int i = 0; i < 9; ++i) {
      const double CX = 60 + i * 88 + J.Next() * 20, CY = 500 + J.Next() * 30;
      Stroke(Watercolour(i % 2 ? Rgb(80, 128, 60) : Rgb(140, 170, 70), 18, 40, 30, 20), lyLand,
             Sample(
                 [&](double T, double& X, double& Y) {
                   X = CX + T * 70;
                   Y = CY + 6 * std::sin(T * 3 * kPi);
                 },
                 [](double T) { return 0.5 + 0.4 * std::sin(T * kPi); }));
    }
  }

  void Path() {
    // A winding path cleared back to the paper.
    std::vector<TIntPoint> Outline;
    constexpr int Steps = 40;
    auto Centre = [](double T) { return 520 + 60 * std::sin(T * 2.2 * kPi) - 120 * T; };
    for (int i = 0; i <= Steps; ++i) {
      const double T = double(i) / Steps, Y = 430 + T * (kHeight + 10 - 430), Half = 3 + 40 * T * T;
      Outline.push_back({int32_t(std::lround(Centre(T) - Half)), int32_t(std::lround(Y))});
    }
    for (int i = Steps; i >= 0; --i) {
      const double T = double(i) / Steps, Y = 430 + T * (kHeight + 10 - 430), Half = 3 + 40 * T * T;
      Outline.push_back({int32_t(std::lround(Centre(T) + Half)), int32_t(std::lround(Y))});
    }
    P_.WriteClearPolygon(lyLand, Outline);
    // Sand, laid over the cleared path on the ink layer.
    P_.WriteFillPolygon(lyInk, Rgb(236, 218, 176), Outline);
  }

  // ---- the sketch layer: construction lines, hidden when done ----
  void Sketch() {
    const TStroke Light = Pen(Rgb(150, 150, 150), 1.5f, 75);
    Line(Light, lySketch, 0, 380, kWidth, 380);
    Line(Light, lySketch, 180, 330, 180, 470);
    Stroke(Light, lySketch, Sample(
                                [](double T, double& X, double& Y) {
                                  X = 600 + 46 * std::cos(2 * kPi * T);
                                  Y = 150 + 46 * std::sin(2 * kPi * T);
                                },
                                [](double T) { return Taper(T, 0.6); }));
  }

  // ---- the sun on the add layer ----
  void Sun() {
    constexpr double CX = 610, CY = 232;
    // A spiral of warm watercolour from the centre outward; on an add layer
    // every dab brightens what lies under it.
    Stroke(Watercolour(Rgb(255, 200, 110), 12, 0, 0, 0), lySun,
           Sample(
               [&](double T, double& X, double& Y) {
                 const double A = T * 5 * 2 * kPi, R = 1 + 24 * T;
                 X = CX + R * std::cos(A);
                 Y = CY + R * std::sin(A);
               },
               [](double T) { return 1.0 - 0.4 * T; }));
    // The glow: a wider spiral that fades as it leaves the sun.
    Stroke(Watercolour(Rgb(110, 60, 10), 20, 0, 0, 0), lySun,
           Sample(
               [&](double T, double& X, double& Y) {
                 const double A = T * 8 * 2 * kPi, R = 28 + 46 * T;
                 X = CX + R * std::cos(A);
                 Y = CY + 0.9 * R * std::sin(A);
               },
               [](double T) { return 0.4 - 0.34 * T; }));
    // Its rim softened through the masked blur.
    Stroke(Tool(btBlur2, 10), lySun,
           Sample(
               [&](double T, double& X, double& Y) {
                 X = CX + 30 * std::cos(2 * kPi * T);
                 Y = CY + 30 * std::sin(2 * kPi * T);
               },
               [](double) { return 1.0; }, 4.0));
  }

  // ---- the ink layer ----
  void House() {
    constexpr int32_t X = 150, Y = 400, W = 64, H = 44;
    // Walls and roof replace the meadow on the land layer; the ink goes on top.
    P_.WriteSelectLayer(lyLand);
    Active_ = lyLand;
    P_.WriteFillRect(lyLand, X, Y, W, H, Rgb(226, 196, 150));
    const TIntPoint Roof[] = {{X - 8, Y + 2}, {X + W / 2, Y - 34}, {X + W + 8, Y + 2}};
    P_.WriteFillPolygon(lyLand, Rgb(160, 70, 56), Roof);
    P_.WriteFillRect(lyLand, X + 10, Y + 12, 14, 12, Rgb(255, 226, 140));
    P_.WriteFillRect(lyLand, X + 40, Y + 16, 12, 28, Rgb(120, 80, 60));
    P_.WriteFillRect(lyLand, X + 44, Y - 30, 7, 16, Rgb(110, 96, 90));  // chimney
    // The window's bar cleared back out of its pane.
    P_.WriteClearRect(lyLand, X + 16, Y + 12, 2, 12);
    const TStroke Ink = Pen(Rgb(70, 52, 48), 2.0f, 50);
    Line(Ink, lyInk, X, Y, X, Y + H);
    Line(Ink, lyInk, X + W, Y, X + W, Y + H);
    Line(Ink, lyInk, X - 8, Y + 2, X + W / 2, Y - 34);
    Line(Ink, lyInk, X + W / 2, Y - 34, X + W + 8, Y + 2);
    // A fence of posts and two rails.
    const TStroke Wood = Pen(Rgb(96, 70, 50), 1.8f, 60);
    for (int32_t I = 0; I < 7; ++I) Line(Wood, lyInk, 236 + I * 22, 430 + I * 2, 236 + I * 22, 452 + I * 2);
    Line(Wood, lyInk, 236, 436, 368, 448);
    Line(Wood, lyInk, 236, 446, 368, 458);
  }

  void Tree(double X, double Base, double Size, uint32_t Leaf, uint32_t Seed) {
    TJitter J(Seed);
    Line(Pen(Rgb(86, 60, 44), float(Size / 22), 80), lyInk, int32_t(X), int32_t(Base), int32_t(X),
         int32_t(Base - Size * 0.9));
    // The crown: a few loose watercolour loops.
    for (int Loop = 0; Loop < 4; ++Loop) {
      const double CX = X + J.Next() * Size * 0.25, CY = Base - Size * (1.0 + 0.15 * J.Next());
      const double R = Size * (0.32 + 0.08 * J.Next());
      Stroke(Watercolour(Leaf, float(Size / 5), 55, 35, 12), lyInk,
             Sample(
                 [&](double T, double& PX, double& PY) {
                   const double A = T * 2.5 * 2 * kPi + Loop, Rr = R * (0.4 + 0.6 * T);
                   PX = CX + Rr * std::cos(A);
                   PY = CY + 0.85 * Rr * std::sin(A);
                 },
                 [](double T) { return 0.55 + 0.4 * std::sin(T * kPi); }));
    }
  }

  void Trees() {
    Tree(90, 470, 70, Rgb(60, 120, 56), 3);
    Tree(420, 452, 46, Rgb(80, 136, 60), 5);
    Tree(700, 486, 84, Rgb(52, 104, 50), 9);
    Tree(744, 500, 52, Rgb(70, 124, 52), 13);
  }

  void Outlines() {
    // The far ridge inked with a pressure that swells and fades.
    Stroke(Pen(Rgb(70, 70, 110), 2.2f, 30), lyInk,
           Sample(
               [](double T, double& X, double& Y) {
                 X = 20 + T * 360;
                 Y = Ridge(X, 322, 46, 0.7) - 1;
               },
               [](double T) { return 0.3 + 0.7 * std::sin(T * kPi); }));
    Stroke(Pen(Rgb(60, 90, 50), 2.0f, 30), lyInk,
           Sample(
               [](double T, double& X, double& Y) {
                 X = 440 + T * 340;
                 Y = Ridge(X, 408, 22, 2.1) - 1;
               },
               [](double T) { return Taper(T, 0.9); }));
  }

  void Grass() {
    TJitter J(17);
    for (int I = 0; I < 70; ++I) {
      const double X = 10 + I * 11.3 + J.Next() * 4, Y = 520 + J.Next() * 30, H = 10 + 6 * J.Next();
      const double Lean = 5 * J.Next();
      Stroke(Pen(I % 3 ? Rgb(50, 96, 40) : Rgb(90, 120, 40), 1.6f, 30), lyInk,
             Sample(
                 [&](double T, double& PX, double& PY) {
                   PX = X + Lean * T * T;
                   PY = Y - H * T;
                 },
                 [](double T) { return 1.0 - 0.85 * T; }, 2.0));
    }
  }

  void Birds() {
    const TStroke Ink = Pen(Rgb(50, 50, 70), 1.6f, 40);
    const double Birds[][3] = {{300, 160, 10}, {330, 146, 8}, {352, 170, 7}};
    for (const auto& B : Birds) {
      const double X = B[0], Y = B[1], S = B[2];
      Stroke(Ink, lyInk, Sample(
                             [&](double T, double& PX, double& PY) {
                               // Two arcs meeting at the body.
                               const double U = T < 0.5 ? T * 2 : (T - 0.5) * 2;
                               const double Side = T < 0.5 ? -1 : 1;
                               const double A = T < 0.5 ? 1 - U : U;
                               PX = X + Side * S * A;
                               PY = Y - S * 0.6 * std::sin(A * kPi) + 0.2 * S * A;
                             },
                             [](double T) { return 0.4 + 0.6 * std::fabs(std::sin(T * 2 * kPi)); }, 1.5));
    }
  }

  // ---- the shadow layer (subtract) ----
  void Shadows() {
    auto Ellipse = [](double CX, double CY, double RX, double RY) {
      return Polygon(
          [=](double T, double& X, double& Y) {
            X = CX + RX * std::cos(2 * kPi * T);
            Y = CY + RY * std::sin(2 * kPi * T);
          },
          48);
    };
    const uint32_t Shade = Rgb(70, 64, 40);
    P_.WriteFillPolygon(lyShade, Shade, Ellipse(104, 472, 34, 6));
    P_.WriteFillPolygon(lyShade, Shade, Ellipse(430, 453, 22, 4));
    P_.WriteFillPolygon(lyShade, Shade, Ellipse(720, 488, 44, 8));
    P_.WriteFillPolygon(lyShade, Shade, Ellipse(758, 501, 26, 5));
    const TIntPoint HouseShadow[] = {{214, 444}, {240, 444}, {260, 452}, {214, 452}};
    P_.WriteFillPolygon(lyShade, Shade, HouseShadow);
    // Dusk darkens the foreground a little, more toward the bottom.
    for (int32_t I = 0; I < 6; ++I)
      P_.WriteFillRect(lyShade, 0, 500 + I * 10, kWidth, 10, Rgb(6 * I, 6 * I, 4 * I));
  }

  TEventPacket& P_;
  int32_t Active_ = 0;
  int32_t LayerCount_ = 1;
};

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  const std::string Output = argc > 1 ? argv[1] : "tour.wpe";
  quillora::TEventPacket Packet;
  quillora::TTour(Packet).Draw();
  if (!Packet.ExportFile(Output)) {
    std::fprintf(stderr, "make_example: cannot write %s\n", Output.c_str());
    return 1;
  }
  std::printf("%s: %d bytes\n", Output.c_str(), Packet.Memory().Size());
  return 0;
}
