// BMP decoding: the variants the desktop bitmap loader opens.
//
// Choices where the format leaves room:
// - bfOffBits is used when it points past the headers and into the file; 0
//   means "right after the palette". A palette declared longer than the room
//   before bfOffBits is cut to that room.
// - A palette index past the palette is refused, not mapped to a colour.
// - Pixels an RLE delta or an early end-of-bitmap skips take palette entry 0.
//   RLE data that stop without an end-of-bitmap count as truncated unless
//   every row was reached. Runs and deltas past the row end are clipped at
//   the width (some writers pad every row's runs to 4 pixels); runs below
//   the last row and deltas past it are refused.
// - Bit fields are scaled to 8 bits with rounding (a full field gives 255);
//   fields wider than 16 bits keep their top 16. All-zero masks mean the
//   default layout (5-5-5 or 8-8-8). Alpha masks and colour spaces of V4/V5
//   headers are ignored.
// - The final row may lack its padding bytes.

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "core/image_codec.h"
#include "core/image_codec_internal.h"

namespace quillora {

namespace {

constexpr char kNotBmp[] = "This is not a BMP file.";
constexpr char kTruncated[] = "The BMP file is truncated.";
constexpr char kDamaged[] = "The BMP file is damaged.";
constexpr char kUnsupported[] = "This kind of BMP file is not supported.";
constexpr char kBadIndex[] = "The BMP file uses a colour that is not in its palette.";

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiAlphaBitFields = 6;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kOpaque = 0xFF000000;

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Dword(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One colour channel held in a bit field, scaled to 8 bits through a table.
class TBitField {
 public:
  // False for a mask whose bits are not contiguous.
  bool Init(uint32_t Mask, int Bpp) {
    if (Bpp < 32) Mask &= (uint32_t(1) << Bpp) - 1;
    if (Mask == 0) return true;  // the channel reads as 0
    shift_ = std::countr_zero(Mask);
    const uint32_t field = Mask >> shift_;
    if ((field & (field + 1)) != 0) return false;
    int bits = std::popcount(field);
    if (bits > 16) {
      shift_ += bits - 16;
      bits = 16;
    }
    max_ = (uint32_t(1) << bits) - 1;
    table_.resize(size_t(max_) + 1);
    for (uint32_t v = 0; v <= max_; ++v) table_[v] = uint8_t((uint64_t(v) * 255 + max_ / 2) / max_);
    return true;
  }
  uint32_t Value(uint32_t Raw) const { return table_.empty() ? 0 : table_[(Raw >> shift_) & max_]; }

 private:
  int shift_ = 0;
  uint32_t max_ = 0;
  std::vector<uint8_t> table_;
};

struct TBmpLayout {
  int64_t Width = 0;
  int64_t Height = 0;
  bool TopDown = false;
  int Bpp = 0;
  uint32_t Compression = kBiRgb;
  std::array<uint32_t, 3> Masks{};  // red, green, blue; used for 16 and 32 bits
  std::vector<uint32_t> Palette;
  size_t PixelStart = 0;
};

bool IsPaletted(int Bpp) { return Bpp <= 8; }

TCodecResult ReadLayout(const uint8_t* d, size_t Size, TBmpLayout& L) {
  if (Size < 2 || d[0] != 'B' || d[1] != 'M') return TCodecResult::Failure(kNotBmp);
  if (Size < kFileHeaderSize + 4) return TCodecResult::Failure(kTruncated);
  const uint32_t offBits = Dword(d + 10);
  const uint32_t headerSize = Dword(d + 14);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    return TCodecResult::Failure(kUnsupported);
  if (Size < kFileHeaderSize + headerSize) return TCodecResult::Failure(kTruncated);
  const uint8_t* h = d + kFileHeaderSize;
  const bool core = headerSize == 12;
  uint32_t colorsUsed = 0;
  if (core) {
    L.Width = Word(h + 4);
    L.Height = Word(h + 6);
    L.Bpp = int(Word(h + 10));
    if (L.Bpp != 1 && L.Bpp != 4 && L.Bpp != 8 && L.Bpp != 24) return TCodecResult::Failure(kUnsupported);
  } else {
    L.Width = int32_t(Dword(h + 4));
    L.Height = int32_t(Dword(h + 8));
    L.Bpp = int(Word(h + 14));
    L.Compression = Dword(h + 16);
    colorsUsed = Dword(h + 32);
    bool fits = false;
    switch (L.Compression) {
      case kBiRgb:
        fits = L.Bpp == 1 || L.Bpp == 4 || L.Bpp == 8 || L.Bpp == 16 || L.Bpp == 24 || L.Bpp == 32;
        break;
      case kBiRle8:
        fits = L.Bpp == 8;
        break;
      case kBiRle4:
        fits = L.Bpp == 4;
        break;
      case kBiBitFields:
      case kBiAlphaBitFields:
        fits = L.Bpp == 16 || L.Bpp == 32;
        break;
      default:
        return TCodecResult::Failure(kUnsupported);
    }
    if (!fits) return TCodecResult::Failure(kUnsupported);
  }
  if (L.Height < 0) {
    L.TopDown = true;
    L.Height = -L.Height;
  }
  const bool rle = L.Compression == kBiRle8 || L.Compression == kBiRle4;
  if (rle && L.TopDown) return TCodecResult::Failure(kDamaged);
  if (TCodecResult sized = CheckDecodeSize(L.Width, L.Height); !sized.Ok) return sized;

  // Masks follow a 40-byte header; the longer headers hold them.
  size_t headersEnd = kFileHeaderSize + headerSize;
  if (L.Compression == kBiBitFields || L.Compression == kBiAlphaBitFields) {
    const uint8_t* m = h + 40;
    if (headerSize == 40) {
      m = d + headersEnd;
      headersEnd += L.Compression == kBiBitFields ? 12 : 16;
      if (Size < headersEnd) return TCodecResult::Failure(kTruncated);
    }
    L.Masks = {Dword(m), Dword(m + 4), Dword(m + 8)};
  }
  if (L.Masks == std::array<uint32_t, 3>{}) {
    if (L.Bpp == 16) L.Masks = {0x7C00, 0x03E0, 0x001F};
    if (L.Bpp == 32) L.Masks = {0xFF0000, 0xFF00, 0xFF};
  }

  const size_t entrySize = core ? 3 : 4;
  uint64_t entries = colorsUsed;  // an optional table for the direct-colour depths
  if (IsPaletted(L.Bpp)) {
    const uint64_t full = uint64_t(1) << L.Bpp;
    entries = (core || colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
  }
  if (offBits != 0) {
    if (offBits < headersEnd) return TCodecResult::Failure(kDamaged);
    if (offBits >= Size) return TCodecResult::Failure(kTruncated);
    L.PixelStart = offBits;
    entries = std::min<uint64_t>(entries, (offBits - headersEnd) / entrySize);
  } else {
    const uint64_t start = headersEnd + entries * entrySize;
    if (start >= Size) return TCodecResult::Failure(kTruncated);
    L.PixelStart = size_t(start);
  }
  if (IsPaletted(L.Bpp)) {
    if (entries == 0) return TCodecResult::Failure(kDamaged);
    L.Palette.resize(size_t(entries));
    for (size_t i = 0; i < L.Palette.size(); ++i) {
      const uint8_t* e = d + headersEnd + i * entrySize;
      L.Palette[i] = kOpaque | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
  }

  if (!rle) {
    const uint64_t stride = (uint64_t(L.Width) * uint64_t(L.Bpp) + 31) / 32 * 4;
    const uint64_t lastRow = (uint64_t(L.Width) * uint64_t(L.Bpp) + 7) / 8;
    if (Size - L.PixelStart < stride * uint64_t(L.Height - 1) + lastRow) return TCodecResult::Failure(kTruncated);
  }
  return TCodecResult::Success();
}

TCodecResult DecodeRows(const uint8_t* d, const TBmpLayout& L, TDecodedImage& Image) {
  const size_t width = size_t(L.Width);
  const size_t stride = (width * size_t(L.Bpp) + 31) / 32 * 4;
  const size_t paletteSize = L.Palette.size();
  std::array<TBitField, 3> fields;
  if (L.Bpp == 16 || L.Bpp == 32)
    for (int c = 0; c < 3; ++c)
      if (!fields[c].Init(L.Masks[c], L.Bpp)) return TCodecResult::Failure(kDamaged);
  const bool plain32 = L.Bpp == 32 && L.Masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};

  for (size_t r = 0; r < size_t(L.Height); ++r) {
    const uint8_t* s = d + L.PixelStart + r * stride;
    uint32_t* o = Image.Pixels.data() + (L.TopDown ? r : size_t(L.Height) - 1 - r) * width;
    if (IsPaletted(L.Bpp)) {
      for (size_t x = 0; x < width; ++x) {
        uint32_t index;
        if (L.Bpp == 1)
          index = (s[x >> 3] >> (7 - (x & 7))) & 1;
        else if (L.Bpp == 4)
          index = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        else
          index = s[x];
        if (index >= paletteSize) return TCodecResult::Failure(kBadIndex);
        o[x] = L.Palette[index];
      }
    } else if (L.Bpp == 24) {
      for (size_t x = 0; x < width; ++x, s += 3) o[x] = kOpaque | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    } else if (plain32) {
      for (size_t x = 0; x < width; ++x, s += 4) o[x] = kOpaque | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
    } else {
      const size_t step = size_t(L.Bpp / 8);
      for (size_t x = 0; x < width; ++x, s += step) {
        const uint32_t v = L.Bpp == 16 ? Word(s) : Dword(s);
        o[x] = kOpaque | fields[0].Value(v) << 16 | fields[1].Value(v) << 8 | fields[2].Value(v);
      }
    }
  }
  return TCodecResult::Success();
}

// Without Pixels the data are only checked: a few bytes of RLE may declare
// a picture of 100 million pixels and then stop, which is refused before
// anything is allocated.
TCodecResult DecodeRle(const uint8_t* d, size_t Size, const TBmpLayout& L, uint32_t* Pixels) {
  const bool four = L.Compression == kBiRle4;
  const int64_t width = L.Width;
  const int64_t height = L.Height;
  const size_t paletteSize = L.Palette.size();
  const uint8_t* p = d + L.PixelStart;
  const uint8_t* end = d + Size;
  int64_t x = 0;
  int64_t y = 0;  // rows counted from the bottom, as stored
  // x may run past the width; such pixels are dropped.
  auto put = [&](uint32_t index) {
    if (x < width && Pixels != nullptr) Pixels[size_t((height - 1 - y) * width + x)] = L.Palette[index];
    ++x;
  };
  for (;;) {
    if (end - p < 2) {
      const bool allRows = y >= height || (y == height - 1 && x >= width);
      if (allRows) return TCodecResult::Success();
      return TCodecResult::Failure(kTruncated);
    }
    const uint32_t count = p[0];
    const uint32_t value = p[1];
    p += 2;
    if (count > 0) {
      if (y >= height) return TCodecResult::Failure(kDamaged);
      const uint32_t high = four ? value >> 4 : value;
      const uint32_t low = four ? value & 15 : value;
      if (high >= paletteSize || (count > 1 && low >= paletteSize)) return TCodecResult::Failure(kBadIndex);
      for (uint32_t i = 0; i < count; ++i) put((i & 1) ? low : high);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return TCodecResult::Success();
    } else if (value == 2) {  // delta
      if (end - p < 2) return TCodecResult::Failure(kTruncated);
      x += p[0];
      y += p[1];
      p += 2;
      if (y > height) return TCodecResult::Failure(kDamaged);
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (value + 1) / 2 : value;
      const size_t padded = (bytes + 1) & ~size_t(1);
      if (size_t(end - p) < padded) return TCodecResult::Failure(kTruncated);
      if (y >= height) return TCodecResult::Failure(kDamaged);
      for (uint32_t i = 0; i < value; ++i) {
        const uint32_t index = four ? (p[i / 2] >> ((i & 1) ? 0 : 4)) & 15 : p[i];
        if (index >= paletteSize) return TCodecResult::Failure(kBadIndex);
        put(index);
      }
      p += padded;
    }
  }
}

}  // namespace

TCodecResult DecodeBmp(const uint8_t* Data, size_t Size, TDecodedImage& Out) {
  TBmpLayout layout;
  if (TCodecResult read = ReadLayout(Data, Size, layout); !read.Ok) return read;
  TDecodedImage image;
  image.Width = int32_t(layout.Width);
  image.Height = int32_t(layout.Height);
  const bool rle = layout.Compression == kBiRle8 || layout.Compression == kBiRle4;
  if (rle)
    if (TCodecResult checked = DecodeRle(Data, Size, layout, nullptr); !checked.Ok) return checked;
  image.Pixels.assign(size_t(layout.Width) * size_t(layout.Height), rle ? layout.Palette[0] : kOpaque);
  const TCodecResult decoded =
      rle ? DecodeRle(Data, Size, layout, image.Pixels.data()) : DecodeRows(Data, layout, image);
  if (!decoded.Ok) return decoded;
  Out = std::move(image);
  return TCodecResult::Success();
}

}  // namespace quillora
