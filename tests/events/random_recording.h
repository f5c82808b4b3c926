/*
 * Turns a seed into a pseudo-random but well-formed event recording for tests. One generator feeds
 * each choice, and a loop writes one event per pass, picking its kind from a weighted draw. A
 * running layer count ties the passes together, because it decides which layer indices later
 * events can name and whether a layer is added or removed.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "brush/stroke.h"
#include "events/event_packet.h"

namespace quillora::test {

// A recording of Events events, evNewCanvas first, drawn from Seed: strokes
// of every tool, lines, rectangles, polygons, undo, layer edits and the
// layer list's changes, with an occasional whole-canvas change. With
// StopAfter it holds only the first StopAfter of those events, exactly as
// they stand in the full one; evEnd ends it either way. The canvas is at
// most MaxSide wide.
inline void WriteRandomRecording(uint32_t Seed, int32_t Events, TEventPacket& P, int32_t StopAfter = INT32_MAX,
                                 int32_t MaxSide = 140) {
  // The draws form a single sequence, so adding, dropping or reordering one changes everything
  // written after it for the same seed.
  std::mt19937 Rng(Seed);
  auto Int = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); };
  // MaxSide must be at least 70, or the height range is empty: 70 gives a width of 60 to 70 and a
  // height of exactly 50. Both keep these opening values after a later resize or rotation.
  const int32_t W = Int(60, MaxSide), H = Int(50, MaxSide - 20);
  // Follows the list as the events would change it: new and copied layers add one, a deletion
  // takes one away.
  int32_t Layers = 1;
  P.WriteNewCanvas(W, H);
  auto Colour = [&] { return uint32_t(Int(0, 0xFFFFFF)); };
  // Now and then a layer that does not exist, which must change nothing.
  auto Layer = [&] { return Int(0, 12) == 0 ? Layers + 1 : Int(0, Layers - 1); };
  // Starts at 1 because the new canvas counts as the first event. StopAfter only shortens the loop
  // and never affects a draw, which keeps the shorter recording a prefix of the full one.
  for (int32_t e = 1; e < std::min(Events, StopAfter); ++e) {
    // The limits below are cumulative, so a band's width is its percentage: under 45 is a stroke,
    // 45 to 49 an undo.
    const int32_t Kind = Int(0, 99);
    if (Kind < 45) {
      TStroke B;
      B.SetBrushTool(uint8_t(Int(0, 4)));
      B.SetTargetLayer(Layer());
      B.SetColour(Colour());
      B.SetIfSize(Int(0, 1) == 1);
      B.SetIfTransparency(Int(0, 1) == 1);
      B.SetIfEdge(Int(0, 1) == 1);
      B.SetMin(float(Int(0, 100)));
      B.SetWidth(float(Int(1, 12)));
      B.SetGamma(float(Int(1, 5)) / 2.0f);
      B.SetEffect(float(Int(0, 100)));
      B.SetEnv(float(Int(0, 100)));
      B.SetSpeed(float(Int(0, 100)));
      // Strokes may start up to 10 pixels outside the canvas and wander further.
      float X = float(Int(-10, W + 10)), Y = float(Int(-10, H + 10));
      P.WriteStrokeBegin(B, X, Y, float(Int(0, 1024)) / 1024.0f);
      // Zero is possible, leaving a stroke with only its beginning and end.
      for (int32_t n = Int(0, 40); n > 0; --n) {
        X += float(Int(-6, 6));
        Y += float(Int(-6, 6));
        P.WriteStrokePoint(B, X, Y, float(Int(0, 1024)) / 1024.0f);
      }
      P.WriteStrokeEnd();
    } else if (Kind < 50) {
      P.WriteUndo(Layer());
    } else if (Kind < 55) {
      P.WriteFillRect(Layer(), Int(-5, W), Int(-5, H), Int(1, 40), Int(1, 40), Colour());
    } else if (Kind < 58) {
      P.WriteClearRect(Layer(), Int(-5, W), Int(-5, H), Int(1, 40), Int(1, 40));
    } else if (Kind < 61) {
      std::vector<TIntPoint> Points(size_t(Int(3, 6)));
      for (TIntPoint& Point : Points) Point = {Int(0, W), Int(0, H)};
      if (Int(0, 1) == 0)
        P.WriteFillPolygon(Layer(), Colour(), Points);
      else
        P.WriteClearPolygon(Layer(), Points);
    } else if (Kind < 64) {
      TStroke B;
      B.SetTargetLayer(Layer());
      B.SetColour(Colour());
      B.SetWidth(float(Int(1, 8)));
      B.SetMin(50);
      B.SetGamma(1);
      P.WriteLine(B, Int(0, 4), Int(0, W), Int(0, H), Int(0, W), Int(0, H));
    } else if (Kind < 70) {
      // Deletes only at six layers, so the count stays between 1 and 6.
      if (Layers < 6) {
        P.WriteNewLayer(Int(0, 2));
        ++Layers;
      } else {
        P.WriteDeleteLayer(Int(0, Layers - 1));
        --Layers;
      }
    } else if (Kind < 74) {
      P.WriteSelectLayer(Layer());
    } else if (Kind < 77) {
      P.WriteLayerOpacity(Layer(), Int(0, 255));
    } else if (Kind < 79) {
      P.WriteLayerVisible(Layer(), Int(0, 3) != 0);
    } else if (Kind < 81) {
      P.WriteLayerBlend(Layer(), Int(0, 2));
    } else if (Kind < 83) {
      P.WriteOffsetLayer(Layer(), Int(-20, 20), Int(-20, 20));
    } else if (Kind < 85) {
      P.WriteFillLayer(Layer(), Colour());
    } else if (Kind < 87) {
      switch (Int(0, 4)) {
        case 0: P.WriteLayerNegative(Layer()); break;
        case 1: P.WriteLayerMirror(Layer()); break;
        case 2: P.WriteLayerFlipV(Layer()); break;
        case 3: P.WriteClearLayer(Layer()); break;
        default: P.WriteLayerRotate180(Layer()); break;
      }
    } else if (Kind < 89) {
      // With one layer the second draw is skipped, and a copy is written instead of a move.
      if (Layers > 1 && Int(0, 1) == 0) {
        P.WriteMoveLayer(Int(0, Layers - 1), Int(0, Layers - 1));
      } else if (Layers < 6) {
        P.WriteCopyLayer(Int(0, Layers - 1));
        ++Layers;
      } else {
        P.WriteLayerSolo(Layer());
      }
    } else if (Kind < 91) {
      P.WritePaperColor(Colour());
    } else if (Kind < 93) {
      P.WriteResetLayerUndo(Layer());
    } else if (Kind < 95) {
      switch (Int(0, 3)) {
        case 0: P.WriteNegative(); break;
        case 1: P.WriteMirror(); break;
        case 2: P.WriteFlipV(); break;
        default: P.WriteResetUndo(); break;
      }
    } else if (Kind < 97) {
      P.WriteCanvasSize(Int(40, 150), Int(40, 150), Int(0, 8));
    } else if (Kind < 98) {
      P.WriteRotateRight();
    } else {
      P.WriteResolution(Int(40, 150), Int(40, 150));
    }
  }
  P.WriteEnd();
}

}  // namespace quillora::test
