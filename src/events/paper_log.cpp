/*
 * Turns a paper's document into text: one line for the whole picture, then one for each layer,
 * with a hash standing in for the pixels. Layers are read row by row and the composite pixel by
 * pixel, but both feed the same hash in the same order.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "events/paper.h"

namespace quillora {

namespace {

// FNV-1a over the colour bytes, blue first, rows top-down.
class TChecksum {
 public:
  // The top byte of the pixel is left out, so pixels that differ only there give the same sum.
  void Add(uint32_t Pixel) {
    for (int Shift = 0; Shift < 24; Shift += 8) {
      Hash_ ^= (Pixel >> Shift) & 0xFFu;
      Hash_ *= 16777619u;
    }
  }
  uint32_t Value() const { return Hash_; }

 private:
  uint32_t Hash_ = 2166136261u;
};

uint32_t ImageChecksum(const TBlockImage& Image, int32_t W, int32_t H) {
  TChecksum Sum;
  // A negative width would become a huge size_t, so it counts as 0; the loop is then skipped and
  // the sum is the hash's start value.
  std::vector<uint32_t> Row(size_t(W > 0 ? W : 0));
  for (int32_t Y = 0; Y < H && W > 0; ++Y) {
    Image.ReadSpan(0, Y, W, Row.data());
    for (const uint32_t P : Row) Sum.Add(P);
  }
  return Sum.Value();
}

uint32_t CanvasChecksum(const TTC& Canvas, int32_t W, int32_t H) {
  TChecksum Sum;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Sum.Add(Canvas.GetPixel(X, Y));
  return Sum.Value();
}

}  // namespace

std::string DescribeDocument(const TPaper& Paper) {
  const TLayerMng* Stack = Paper.Layers();
  if (!Stack) return "no document\n";
  const int32_t W = Stack->Width(), H = Stack->Height();
  std::string Text;
  char Line[160];
  // The composite is hashed only as far as both it and the layer stack reach.
  std::snprintf(Line, sizeof Line, "size %dx%d paper %06X active %d layers %d composite %08X\n", W, H,
                Stack->PaperColor() & 0xFFFFFFu, Stack->ActiveIndex(), Stack->LayerCount(),
                CanvasChecksum(Paper.Composite(), std::min(W, Paper.Composite().Width()),
                               std::min(H, Paper.Composite().Height())));
  Text += Line;
  for (int32_t i = 0; i <= Stack->LastIndex(); ++i) {
    const TLayer& L = *Stack->Layer(i);
    std::snprintf(Line, sizeof Line, "  layer %d: mode %d opacity %d visible %d tiles %d sum %08X undo %d\n", i,
                  int(L.Mode()), int(L.Opacity()), int(L.Visible()), L.Pixels().TileCount(),
                  ImageChecksum(L.Pixels(), W, H), L.UndoCount());
    Text += Line;
  }
  return Text;
}

}  // namespace quillora
