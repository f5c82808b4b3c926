#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "brush/stroke.h"
#include "events/event_packet.h"

namespace quillora {

// Settings the brush block carries exactly, so a replayed stroke is drawn
// with the same brush as the live one.
inline TStroke ExactBrush(uint8_t Tool, int32_t Layer, uint32_t Colour) {
  TStroke B;
  B.SetBrushTool(Tool);
  B.SetTargetLayer(Layer);
  B.SetColour(Colour);
  B.SetMin(75);
  B.SetWidth(3);
  B.SetGamma(2.25f);
  B.SetEffect(65);
  B.SetEnv(40);
  B.SetSpeed(30.5f);
  return B;
}

using TPointList = std::vector<std::array<float, 3>>;

inline void WriteStroke(TEventPacket& P, const TStroke& B, const TPointList& Points) {
  P.WriteStrokeBegin(B, Points[0][0], Points[0][1], Points[0][2]);
  for (size_t i = 1; i < Points.size(); ++i) P.WriteStrokePoint(B, Points[i][0], Points[i][1], Points[i][2]);
  P.WriteStrokeEnd();
}

}  // namespace quillora
