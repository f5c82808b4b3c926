/*
 * Computes window rectangles from sizes and areas alone, keeping no state between calls. Tool
 * windows are anchored to the area's edges and to each other, so the order of assignment matters.
 * Document windows get the room between the tool columns and are stepped diagonally through it,
 * with the least size winning over the room's limits.
 */
#include "app/frame/window_layout.h"

#include <algorithm>

namespace quillora {

namespace {

QRect At(int Left, int Top, QSize Size) { return QRect(QPoint(Left, Top), Size); }

}  // namespace

TToolPlaces DefaultToolPlaces(const QRect& Area, int Top, const TToolFrameSizes& S) {
  TToolPlaces P;
  // QRect::right() is the last column inside, so an area over columns 0 to 1919 gives 1920, and a
  // brush frame 200 wide starts at 1720.
  const int Right = Area.right() + 1, Bottom = Area.bottom() + 1;
  P.Brush = At(Right - S.Brush.width(), Bottom - S.Brush.height(), S.Brush);
  P.Colour = At(Right - S.Colour.width(), P.Brush.top() - S.Colour.height(), S.Colour);
  P.Preview = At(Area.left(), Area.top() + Top, S.Preview);
  P.Tools = At(Area.left(), P.Preview.bottom() + 1, S.Tools);
  P.Layer = At(Area.left(), Bottom - S.Layer.height(), S.Layer);
  // With Bottom 1000, the tools window ending at 699 and a layer window 400 high, its top of 600
  // overlaps; the 300 rows left are used if the least height allows.
  if (P.Layer.top() <= P.Tools.bottom()) {
    const int Room = Bottom - (P.Tools.bottom() + 1);
    if (Room >= S.LayerMinimumHeight) {
      P.Layer = QRect(Area.left(), P.Tools.bottom() + 1, S.Layer.width(), Room);
    } else {
      // Beside the tools window, below the preview window.
      const int Below = P.Preview.bottom() + 1;
      // The inner max keeps the upper bound from falling below the lower one, which std::clamp
      // requires.
      P.Layer = QRect(P.Tools.right() + 1, Below, S.Layer.width(),
                      std::clamp(S.Layer.height(), S.LayerMinimumHeight, std::max(Bottom - Below, S.LayerMinimumHeight)));
    }
  }
  return P;
}

QRect KeepInside(const QRect& Frame, const QRect& Area) {
  QRect R = Frame;
  if (R.right() > Area.right()) R.moveRight(Area.right());
  if (R.bottom() > Area.bottom()) R.moveBottom(Area.bottom());
  // Left and top are corrected last so that they win when the frame is larger than the area.
  if (R.left() < Area.left()) R.moveLeft(Area.left());
  if (R.top() < Area.top()) R.moveTop(Area.top());
  return R;
}

QRect DocumentRoom(const QRect& Area, const std::vector<QRect>& ToolFrames) {
  int Left = Area.left(), Right = Area.right();
  const int Middle = Area.center().x();
  for (const QRect& T : ToolFrames) {
    if (!T.intersects(Area)) continue;
    if (T.center().x() < Middle)
      Left = std::max(Left, T.right() + 1);
    else
      Right = std::min(Right, T.left() - 1);
  }
  if (Right - Left + 1 < Area.width() / 3) return Area;
  return QRect(QPoint(Left, Area.top()), QPoint(Right, Area.bottom()));
}

QRect DocumentPlace(const QRect& Room, int Index, QSize Wanted, QSize Least) {
  int Offset = 16 * std::max(Index, 0);
  // Where the least window would leave the room, the next one starts at its corner again.
  if (Offset + Least.width() > Room.width() || Offset + Least.height() > Room.height()) Offset = 0;
  const QPoint Corner = Room.topLeft() + QPoint(Offset, Offset);
  const QSize Left(Room.right() + 1 - Corner.x(), Room.bottom() + 1 - Corner.y());
  return QRect(Corner, Wanted.boundedTo(Left).expandedTo(Least));
}

std::vector<QRect> CascadePlaces(const QRect& Room, const std::vector<QSize>& Frames, int Step, QSize Least) {
  std::vector<QRect> Places;
  QPoint Corner = Room.topLeft();
  for (const QSize& Frame : Frames) {
    // In a room 500 wide with a least width of 400 and a step of 50, corners go 0, 50, 100, then 0
    // again, given enough height.
    if (Corner.x() + Least.width() > Room.right() + 1 || Corner.y() + Least.height() > Room.bottom() + 1)
      Corner = Room.topLeft();
    const QSize Left(Room.right() + 1 - Corner.x(), Room.bottom() + 1 - Corner.y());
    Places.emplace_back(Corner, Frame.boundedTo(Left).expandedTo(Least));
    Corner += QPoint(Step, Step);
  }
  return Places;
}

}  // namespace quillora
