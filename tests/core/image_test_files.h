#pragma once

// Small image files generated from known pixels, for the codec tests.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image_codec.h"

namespace quillora::testfiles {

inline void PutLe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
inline void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void SetLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000 | r << 16 | g << 8 | b; }

// A decode target that must come back unchanged from a failed decode.
inline TDecodedImage Sentinel() {
  TDecodedImage image;
  image.Width = 1;
  image.Height = 1;
  image.Pixels = {0x12345678};
  return image;
}

inline void ExpectSentinel(const TDecodedImage& image) {
  EXPECT_EQ(image.Width, 1);
  EXPECT_EQ(image.Height, 1);
  ASSERT_EQ(image.Pixels.size(), 1u);
  EXPECT_EQ(image.Pixels[0], 0x12345678u);
}

inline void ExpectSameImage(const TDecodedImage& actual, int32_t width, int32_t height,
                            const std::vector<uint32_t>& pixels) {
  ASSERT_EQ(actual.Width, width);
  ASSERT_EQ(actual.Height, height);
  ASSERT_EQ(actual.Pixels.size(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(actual.Pixels[i], pixels[i]) << "pixel " << i % size_t(width) << "," << i / size_t(width);
}

using TDecoder = TCodecResult (*)(const uint8_t*, size_t, TDecodedImage&);

// The decode fails with Error and leaves the target alone.
inline void ExpectRefused(TDecoder decode, const std::vector<uint8_t>& file, const std::string& error) {
  TDecodedImage image = Sentinel();
  const TCodecResult result = decode(file.data(), file.size(), image);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, error);
  ExpectSentinel(image);
}

// A decode of damaged data either gives a whole image or says why and leaves
// the target alone.
inline void ExpectWholeOrRefused(TDecoder decode, const std::vector<uint8_t>& file) {
  TDecodedImage image = Sentinel();
  const TCodecResult result = decode(file.data(), file.size(), image);
  if (result.Ok) {
    EXPECT_EQ(image.Pixels.size(), size_t(image.Width) * size_t(image.Height));
  } else {
    EXPECT_FALSE(result.Error.empty());
    EXPECT_EQ(image.Pixels, Sentinel().Pixels);
  }
}

// Every proper prefix of a good file is refused, leaving the target alone.
// Where MayBeWhole, a prefix may instead give the whole image (a BMP whose
// final padding or end-of-bitmap is missing).
inline void ExpectPrefixesRefused(TDecoder decode, const std::vector<uint8_t>& file, bool MayBeWhole = false) {
  TDecodedImage whole;
  ASSERT_TRUE(decode(file.data(), file.size(), whole).Ok);
  for (size_t length = 0; length < file.size(); ++length) {
    TDecodedImage image = Sentinel();
    std::vector<uint8_t> prefix(file.begin(), file.begin() + ptrdiff_t(length));
    const TCodecResult result = decode(prefix.data(), prefix.size(), image);
    if (result.Ok && MayBeWhole) {
      EXPECT_EQ(image.Width, whole.Width) << "prefix " << length;
      EXPECT_EQ(image.Pixels, whole.Pixels) << "prefix " << length;
    } else {
      EXPECT_FALSE(result.Ok) << "prefix " << length;
      EXPECT_FALSE(result.Error.empty());
      EXPECT_EQ(image.Pixels, Sentinel().Pixels) << "prefix " << length;
    }
  }
}

// ---- BMP ----------------------------------------------------------------

enum class TBmpHeader : uint32_t { Core = 12, Info = 40, V2 = 52, V3 = 56, V4 = 108, V5 = 124 };

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitFields = 3;
inline constexpr uint32_t kBiAlphaBitFields = 6;

struct TBmpLayout {
  TBmpHeader Header = TBmpHeader::Info;
  int Bpp = 24;
  uint32_t Compression = kBiRgb;
  std::array<uint32_t, 4> Masks{};  // red, green, blue, alpha
  uint32_t ColorsUsed = 0;
  bool TopDown = false;
  bool ZeroOffBits = false;  // write bfOffBits as 0
  size_t Gap = 0;            // unused bytes between palette and pixels
};

// Offsets in a file made by MakeBmp with an info header or longer.
inline constexpr size_t kOffBitsAt = 10;
inline constexpr size_t kWidthAt = 18;
inline constexpr size_t kHeightAt = 22;
inline constexpr size_t kBppAt = 28;
inline constexpr size_t kCompressionAt = 30;
inline constexpr size_t kColorsUsedAt = 46;

// A whole file around already packed pixel data. Palette entries are
// written as blue, green, red (and a zero byte unless the header is Core).
inline std::vector<uint8_t> MakeBmp(const TBmpLayout& s, int32_t width, int32_t height,
                                    const std::vector<uint32_t>& palette, const std::vector<uint8_t>& bits) {
  const uint32_t headerSize = uint32_t(s.Header);
  const bool core = s.Header == TBmpHeader::Core;
  size_t maskBytes = 0;
  if (s.Header == TBmpHeader::Info && s.Compression == kBiBitFields) maskBytes = 12;
  if (s.Header == TBmpHeader::Info && s.Compression == kBiAlphaBitFields) maskBytes = 16;
  const size_t paletteBytes = palette.size() * (core ? 3 : 4);
  const size_t offBits = 14 + headerSize + maskBytes + paletteBytes + s.Gap;

  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  PutLe32(b, uint32_t(offBits + bits.size()));
  PutLe32(b, 0);
  PutLe32(b, s.ZeroOffBits ? 0 : uint32_t(offBits));
  PutLe32(b, headerSize);
  if (core) {
    PutLe16(b, uint32_t(width));
    PutLe16(b, uint32_t(height));
    PutLe16(b, 1);
    PutLe16(b, uint32_t(s.Bpp));
  } else {
    PutLe32(b, uint32_t(width));
    PutLe32(b, uint32_t(s.TopDown ? -height : height));
    PutLe16(b, 1);
    PutLe16(b, uint32_t(s.Bpp));
    PutLe32(b, s.Compression);
    PutLe32(b, uint32_t(bits.size()));
    PutLe32(b, 2835);
    PutLe32(b, 2835);
    PutLe32(b, s.ColorsUsed);
    PutLe32(b, 0);
    if (headerSize >= 52)
      for (int i = 0; i < 3; ++i) PutLe32(b, s.Masks[size_t(i)]);
    if (headerSize >= 56) PutLe32(b, s.Masks[3]);
    if (headerSize >= 108) {
      PutLe32(b, 0x73524742);  // 'sRGB'
      while (b.size() < 14 + headerSize) b.push_back(0);
    }
    for (size_t i = 0; i < maskBytes / 4; ++i) PutLe32(b, s.Masks[i]);
  }
  for (uint32_t c : palette) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    if (!core) b.push_back(0);
  }
  b.insert(b.end(), s.Gap, 0xEE);
  b.insert(b.end(), bits.begin(), bits.end());
  return b;
}

inline size_t BmpStride(int bpp, int32_t width) { return (size_t(width) * size_t(bpp) + 31) / 32 * 4; }

// Source row of the image that file row r holds.
inline int32_t SourceRow(int32_t r, int32_t height, bool topDown) { return topDown ? r : height - 1 - r; }

inline std::vector<uint8_t> PackIndexes(int bpp, int32_t width, int32_t height, const std::vector<uint8_t>& indexes,
                                        bool topDown) {
  const size_t stride = BmpStride(bpp, width);
  std::vector<uint8_t> bits(stride * size_t(height), 0);
  for (int32_t r = 0; r < height; ++r) {
    const int32_t y = SourceRow(r, height, topDown);
    uint8_t* row = bits.data() + size_t(r) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = indexes[size_t(y) * size_t(width) + size_t(x)];
      const size_t bit = size_t(x) * size_t(bpp);
      row[bit / 8] |= uint8_t(v << (8 - bpp - int(bit % 8)));
    }
  }
  return bits;
}

// A channel value 0..255 placed in a bit field, rounded to the field's width.
inline uint32_t PlaceInMask(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = uint64_t(mask >> shift);
  return uint32_t((value * max + 127) / 255) << shift;
}

// 16 and 32 bits through masks, 24 bits as blue, green, red.
inline std::vector<uint8_t> PackDirect(int bpp, const std::array<uint32_t, 4>& masks, int32_t width, int32_t height,
                                       const std::vector<uint32_t>& pixels, bool topDown) {
  const size_t stride = BmpStride(bpp, width);
  std::vector<uint8_t> bits(stride * size_t(height), 0);
  for (int32_t r = 0; r < height; ++r) {
    const int32_t y = SourceRow(r, height, topDown);
    uint8_t* row = bits.data() + size_t(r) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      const uint32_t red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
      if (bpp == 24) {
        row[3 * x] = uint8_t(blue);
        row[3 * x + 1] = uint8_t(green);
        row[3 * x + 2] = uint8_t(red);
        continue;
      }
      // Alpha bits are set to show they are ignored.
      const uint32_t v =
          PlaceInMask(red, masks[0]) | PlaceInMask(green, masks[1]) | PlaceInMask(blue, masks[2]) | masks[3];
      for (int i = 0; i < bpp / 8; ++i) row[size_t(x) * size_t(bpp / 8) + size_t(i)] = uint8_t(v >> (8 * i));
    }
  }
  return bits;
}

// RLE8 or RLE4 with runs, absolute stretches, end-of-line after each row
// and end-of-bitmap at the end.
inline std::vector<uint8_t> EncodeRle(int bpp, int32_t width, int32_t height, const std::vector<uint8_t>& indexes) {
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* row = indexes.data() + size_t(height - 1 - r) * size_t(width);
    int32_t x = 0;
    while (x < width) {
      int32_t run = 1;
      while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        out.push_back(uint8_t(run));
        out.push_back(bpp == 4 ? uint8_t(row[x] << 4 | row[x]) : row[x]);
        x += run;
        continue;
      }
      int32_t n = 1;  // literal stretch up to the next pair of equal pixels
      while (x + n < width && n < 254 && !(x + n + 1 < width && row[x + n] == row[x + n + 1])) ++n;
      if (n < 3) {
        for (int32_t i = 0; i < n; ++i) {
          out.push_back(1);
          out.push_back(bpp == 4 ? uint8_t(row[x + i] << 4) : row[x + i]);
        }
      } else {
        out.push_back(0);
        out.push_back(uint8_t(n));
        size_t bytes = 0;
        for (int32_t i = 0; i < n; ++i) {
          if (bpp == 8) {
            out.push_back(row[x + i]);
            ++bytes;
          } else if (i % 2 == 0) {
            out.push_back(uint8_t(row[x + i] << 4));
            ++bytes;
          } else {
            out.back() |= row[x + i];
          }
        }
        if (bytes % 2) out.push_back(0);
      }
      x += n;
    }
    out.push_back(0);
    out.push_back(r == height - 1 ? 1 : 0);
  }
  return out;
}

}  // namespace quillora::testfiles
