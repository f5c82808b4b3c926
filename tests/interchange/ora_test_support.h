#pragma once

// What the OpenRaster tests share: random documents, archives read back
// entry by entry, and layer PNGs made in the test.

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "core/true_canvas.h"
#include "document/blend_mode.h"
#include "events/paper.h"

namespace quillora::test {

class TRandom {
 public:
  explicit TRandom(uint32_t Seed) : State_(Seed * 2654435761u + 1) {}
  uint32_t Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return State_;
  }
  int32_t Below(int32_t N) { return int32_t(Next() % uint32_t(N)); }

 private:
  uint32_t State_;
};

// A document of Layers layers of random modes (the reserved one too),
// opacities and visibility over a random paper: each layer a random mix of
// its empty colour, colours next to it and other colours, then rectangles.
inline void RandomDocument(TPaper& Paper, uint32_t Seed, int32_t W, int32_t H, int32_t Layers) {
  TRandom R(Seed);
  Paper.NewDocument("random", W, H);
  TLayerMng& Stack = *Paper.Layers();
  Stack.SetPaperColor(R.Next() & 0xFFFFFF);
  for (int32_t i = 0; i < Layers; ++i) {
    const TBlendMode Mode = TBlendMode(R.Below(4));
    if (i == 0)
      Stack.SetLayerMode(0, Mode);
    else
      Stack.AddLayer(Mode);
    const uint32_t Empty = EmptyColor(Mode);
    TTC Bitmap(W, H, 0xFF000000u | Empty);
    const int32_t Painted = R.Below(3);  // none, some, most
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        if (R.Below(4) >= Painted) continue;
        const int32_t Kind = R.Below(3);
        const uint32_t C = Kind == 0 ? Empty ^ 1u : Kind == 1 ? Empty ^ 0x010000u : R.Next() & 0xFFFFFF;
        Bitmap.SetPixel(x, y, 0xFF000000u | C);
      }
    Stack.PasteBitmap(i, Bitmap);
    for (int32_t k = R.Below(4); k > 0; --k)
      Stack.FillLayerRect(i, R.Below(W) - 4, R.Below(H) - 4, 1 + R.Below(W), 1 + R.Below(H), R.Next() & 0xFFFFFF);
    Stack.SetLayerOpacity(i, uint8_t(R.Next()));
    Stack.SetLayerVisible(i, R.Below(5) != 0);
  }
  Stack.ResetAllUndo();
  Stack.SetActive(R.Below(Layers));
  Paper.RecompositeAll();
}

// Every entry of an archive by name, in its order, with how it is packed.
struct TArchiveEntry {
  std::string Name;
  std::vector<uint8_t> Data;
  int32_t Method = 0;
};

inline std::vector<TArchiveEntry> ReadArchive(const std::string& FileName) {
  std::vector<TArchiveEntry> Entries;
  int Error = 0;
  zip_t* Zip = zip_open(FileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Error);
  if (Zip == nullptr) return Entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(Zip, 0); ++i) {
    zip_stat_t Stat;
    zip_stat_index(Zip, zip_uint64_t(i), 0, &Stat);
    TArchiveEntry E{Stat.name, std::vector<uint8_t>(size_t(Stat.size)), Stat.comp_method};
    zip_file_t* File = zip_fopen_index(Zip, zip_uint64_t(i), 0);
    if (File != nullptr) {
      if (zip_fread(File, E.Data.data(), E.Data.size()) != zip_int64_t(E.Data.size())) E.Data.clear();
      zip_fclose(File);
    }
    Entries.push_back(std::move(E));
  }
  zip_discard(Zip);
  return Entries;
}

inline const TArchiveEntry* FindEntry(const std::vector<TArchiveEntry>& Entries, const std::string& Name) {
  for (const TArchiveEntry& E : Entries)
    if (E.Name == Name) return &E;
  return nullptr;
}

inline TDecodedImage DecodeWithAlpha(const std::vector<uint8_t>& Png) {
  TDecodedImage Image;
  DecodePngWithAlpha(Png.data(), Png.size(), Image);
  return Image;
}

// A PNG of W x H pixels 0xAARRGGBB made by Pixel(x, y).
template <class Fn>
std::vector<uint8_t> MakePng(int32_t W, int32_t H, Fn&& Pixel) {
  TDecodedImage Image;
  Image.Width = W;
  Image.Height = H;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) Image.Pixels.push_back(Pixel(x, y));
  std::vector<uint8_t> Out;
  EncodePngWithAlpha(Image, Out);
  return Out;
}

// Colour bytes of the canvas at (x, y), rows counted from the top.
inline uint32_t CanvasColour(const TTC& Canvas, int32_t X, int32_t Y) { return Canvas.GetPixel(X, Y) & 0xFFFFFF; }

}  // namespace quillora::test
