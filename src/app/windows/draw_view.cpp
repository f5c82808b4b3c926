/*
 * Carries out the paper's transfers on an image of the client area. Show picks the source canvas
 * and hands over to Copy for equal scale or Stretch for scaling; both clip to the surface, write
 * opaque pixels and report the changed rectangle through Damaged_. Resize has to give a surface
 * first: until then, and for an empty client area, FillStrips and Show do nothing.
 */
#include "app/windows/draw_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/true_canvas.h"

namespace quillora {

void TDrawView::Resize(int32_t Width, int32_t Height, qreal Ratio) {
  if (Width < 1 || Height < 1) {
    Surface_ = QImage();
    return;
  }
  // At an unchanged size the old pixels stay and just the ratio is updated.
  if (Surface_.width() != Width || Surface_.height() != Height) {
    Surface_ = QImage(Width, Height, QImage::Format_RGB32);
    Surface_.fill(QColor::fromRgb(kViewBackground));
  }
  Surface_.setDevicePixelRatio(Ratio);
}

void TDrawView::FillStrips(const TScrollLayout& Layout) {
  if (Surface_.isNull()) return;
  for (int32_t i = 0; i < Layout.StripCount; ++i) {
    const TViewRect& R = Layout.Strips[size_t(i)];
    // The rows are written through raw pointers, so a strip must be cut to the surface before
    // filling.
    const QRect Rect = QRect(R.X, R.Y, R.W, R.H).intersected(Surface_.rect());
    if (Rect.isEmpty()) continue;
    for (int32_t y = Rect.top(); y <= Rect.bottom(); ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(Surface_.scanLine(y)) + Rect.left(), Rect.width(),
                  0xFF000000u | kViewBackground);
    Damaged_(Rect);
  }
}

void TDrawView::Show(const TViewBlit& Blit, const TTC& Composite, const TTC& ViewBuffer) {
  if (Surface_.isNull() || Blit.Source == TViewSource::None) return;
  const TTC& Source = Blit.Source == TViewSource::Composite ? Composite : ViewBuffer;
  if (!Source.HasPixels()) return;
  if (Blit.Stretch)
    Stretch(Source, Blit.Src, Blit.Dst);
  else
    Copy(Source, Blit.Src, Blit.Dst);
}

// Qt's RGB32 wants the top byte set; the canvases keep a marker byte there.
static inline uint32_t Opaque(uint32_t Pixel) { return Pixel | 0xFF000000u; }

void TDrawView::Copy(const TTC& Source, const TViewRect& Src, const TViewRect& Dst) {
  // Clip against both rectangles at once, keeping the two in step.
  int32_t SX = Src.X, SY = Src.Y, DX = Dst.X, DY = Dst.Y;
  int32_t W = std::min(Src.W, Dst.W), H = std::min(Src.H, Dst.H);
  auto Clip = [](int32_t& S, int32_t& D, int32_t& N, int32_t SLimit, int32_t DLimit) {
    // Lead is how far the start must move for both sides to be at 0 or beyond. With S = -3, D = 2
    // and N = 10 it is 3, giving S = 0, D = 5 and N = 7; the far ends are then cut to both limits.
    // N may end up zero or negative, which the caller checks.
    const int32_t Lead = std::max({0, -S, -D});
    S += Lead;
    D += Lead;
    N -= Lead;
    N = std::min({N, SLimit - S, DLimit - D});
  };
  Clip(SX, DX, W, Source.Width(), Surface_.width());
  Clip(SY, DY, H, Source.Height(), Surface_.height());
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const uint32_t* From = Source.Row(SY + y) + SX;
    uint32_t* To = reinterpret_cast<uint32_t*>(Surface_.scanLine(DY + y)) + DX;
    for (int32_t x = 0; x < W; ++x) To[x] = Opaque(From[x]);
  }
  Damaged_(QRect(DX, DY, W, H));
}

void TDrawView::Stretch(const TTC& Source, const TViewRect& Src, const TViewRect& Dst) {
  if (Src.W <= 0 || Src.H <= 0 || Dst.W <= 0 || Dst.H <= 0) return;
  const QRect Target = QRect(Dst.X, Dst.Y, Dst.W, Dst.H).intersected(Surface_.rect());
  if (Target.isEmpty()) return;
  // Nearest pixel: destination column d reads source column Src.X + d * Src.W / Dst.W.
  std::vector<int32_t> Columns(size_t(Target.width()));
  for (int32_t x = 0; x < Target.width(); ++x) {
    // Measured from Dst's own edge, not the clipped one, so a partly visible picture keeps its
    // alignment. With Src.X 10, Src.W 100 and Dst.W 200, d = 5 reads column 12. The 64-bit product
    // cannot overflow, and the clamp guards the reads when Src reaches outside the source.
    const int64_t d = int64_t(Target.left() + x - Dst.X);
    Columns[size_t(x)] = std::clamp<int32_t>(int32_t(Src.X + d * Src.W / Dst.W), 0, Source.Width() - 1);
  }
  for (int32_t y = 0; y < Target.height(); ++y) {
    const int64_t d = int64_t(Target.top() + y - Dst.Y);
    const int32_t Row = std::clamp<int32_t>(int32_t(Src.Y + d * Src.H / Dst.H), 0, Source.Height() - 1);
    const uint32_t* From = Source.Row(Row);
    uint32_t* To = reinterpret_cast<uint32_t*>(Surface_.scanLine(Target.top() + y)) + Target.left();
    // The column table is worked out once, as it is the same for each row.
    for (int32_t x = 0; x < Target.width(); ++x) To[x] = Opaque(From[Columns[size_t(x)]]);
  }
  Damaged_(Target);
}

}  // namespace quillora
