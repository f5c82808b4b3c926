/*
 * Sends each accepted sample both to the paper and to the local slot's event stream. The stream's
 * InStroke state decides whether a sample opens a stroke or continues one, so Sample and Release
 * share no flag of their own. Sample ends an overlong stroke itself; Release ends the one still
 * open when the button comes up.
 */
#include "app/windows/pointer_input.h"

#include <cmath>

#include "events/drawing_engine.h"

namespace quillora {

float TPointerInput::MinimumDistance(int32_t ZoomIndex, const TStroke& Brush) {
  // A size of 20 at pressure HistP[0] asks for a distance of 7.
  if (Brush.Width > 5.0f) return float(double(Brush.SizeAt(Brush.HistP[0])) / 4 + 2);
  if (ZoomIndex == -2) return 4.0f;
  if (ZoomIndex == -1) return 3.0f;
  return 2.0f;
}

void TPointerInput::Sample(TDrawingEngine& Engine, TStroke& Brush, TPaperView& View, TViewPoint Picture,
                           float Pressure) {
  TEventPacket& Local = Engine.Streams[size_t(Engine.LocalSlot())];
  TLayerMng* Layers = Engine.Paper.Layers();
  if (!Layers) return;
  const float X = float(Picture.X), Y = float(Picture.Y);
  if (!Local.InStroke()) {
    Brush.SetTargetLayer(Layers->ActiveIndex());
    // A stroke the paper cannot open (every working copy busy) is not
    // recorded either, so the stream never holds what nobody saw.
    if (!Engine.Paper.BeginStroke(Brush, X, Y, Pressure)) return;
    Local.WriteStrokeBegin(Brush, X, Y, Pressure);
    return;
  }
  if (Local.PointCounter() <= kSplitPoints) {
    const float Least = MinimumDistance(Engine.Paper.Display().ZoomIndex, Brush);
    const double DX = double(X) - Brush.HistX[0], DY = double(Y) - Brush.HistY[0];
    const float Distance = float(std::sqrt(DX * DX + DY * DY));
    // The first points pass at any distance. A dropped sample leaves the brush's history alone, so
    // slow movement adds up until it exceeds the limit.
    if (Local.PointCounter() < 2 || Distance > Least) {
      Engine.Paper.StrokeTo(Brush, View, X, Y, Pressure);
      Local.WriteStrokePoint(Brush, X, Y, Pressure);
    }
    return;
  }
  // This sample's position is not recorded; it just ends the stroke, and the next one takes the
  // opening branch above.
  Local.WriteStrokeEnd();
  int32_t RX, RY, RW, RH;
  Engine.Paper.EndStroke(Brush, View, RX, RY, RW, RH);
}

bool TPointerInput::Release(TDrawingEngine& Engine, TStroke& Brush, TPaperView& View, TViewPoint Picture) {
  TEventPacket& Local = Engine.Streams[size_t(Engine.LocalSlot())];
  if (!Local.InStroke()) return false;
  const float X = float(Picture.X), Y = float(Picture.Y);
  // No distance filter here, so the stroke ends where the button came up even after dropped
  // samples.
  Local.WriteStrokePoint(Brush, X, Y, 0.0f);
  Engine.Paper.StrokeTo(Brush, View, X, Y, 0.0f);
  Local.WriteStrokeEnd();
  int32_t RX, RY, RW, RH;
  Engine.Paper.EndStroke(Brush, View, RX, RY, RW, RH);
  ++Engine.ChangeCount;
  return true;
}

}  // namespace quillora
