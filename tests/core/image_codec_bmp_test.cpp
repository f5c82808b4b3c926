/*
 * Builds BMP files in memory, runs DecodeBmp on them and compares the outcome with pixels or error
 * texts worked out without the decoder. Good files come from a table of layouts: a palette with
 * indexes, or direct colours, is packed into pixel bytes, MakeBmp adds the headers, and the
 * decoded image must equal the colours that went in. Damaged files come from a second table of
 * functions, many of which change one header field of a good file; there the exact message must
 * come back and the prefilled target must stay as it was. Expected pixels are listed top row
 * first, although most of the files store the bottom row first. Further tests use bytes written by
 * hand, very long rows, padded RLE rows and single flipped bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "core/image_test_files.h"
#include "core/peak_memory.h"

namespace quillora {
namespace {

using namespace testfiles;

// Odd width, so every depth needs row padding; three rows show the order.
constexpr int32_t kW = 13;
constexpr int32_t kH = 3;

// The multipliers 37, 91 and 53 are odd, so within 256 entries no channel repeats a value and a
// wrong index shows as a wrong colour in all three. Entry 0 is Rgb(11, 200, 7), not black, which
// tells a pixel filled from the palette from one left at zero.
std::vector<uint32_t> MakePalette(size_t entries) {
  std::vector<uint32_t> palette(entries);
  for (size_t i = 0; i < entries; ++i)
    palette[i] = Rgb(uint32_t(i * 37 + 11) & 0xFF, uint32_t(i * 91 + 200) & 0xFF, uint32_t(i * 53 + 7) & 0xFF);
  return palette;
}

// Runs on the left half (for the RLE encoder), varied indexes on the right.
std::vector<uint8_t> MakeIndexes(size_t entries) {
  // The modulo keeps each index below the palette size, so these files do not trip the palette
  // check. With 16 entries, row 1 starts with six 2s, and at x = 6 it gives (42 + 3 + 6) % 16 = 3.
  std::vector<uint8_t> indexes;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      indexes.push_back(uint8_t((x < 6 ? y + 1 : x * 7 + y * 3 + x * y) % int32_t(entries)));
  return indexes;
}

// Any byte values: for depths whose fields have at least 8 bits.
std::vector<uint32_t> RichPixels() {
  // The third channel needs no wrap: its smallest value is 255 - 12 * 11 - 2 * 5 = 113. The other
  // two pass 255 and are cut to a byte, which spreads them over low and high values.
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      pixels.push_back(Rgb(uint32_t(x * 19 + y * 80 + 3) & 0xFF, uint32_t(x * 7 + y * 31 + 128) & 0xFF,
                           uint32_t(255 - x * 11 - y * 5) & 0xFF));
  return pixels;
}

// Channels 0 or 255 only: exact in fields of any width.
std::vector<uint32_t> PurePixels() {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Bits 2, 1 and 0 of c switch the three channels. A row of 13 pixels passes through all
      // eight combinations, and since the rows start at c = 0, 3 and 6, rows in the wrong order do
      // not compare equal.
      const int c = (x + 3 * y) % 8;
      pixels.push_back(Rgb(c & 4 ? 255 : 0, c & 2 ? 255 : 0, c & 1 ? 255 : 0));
    }
  return pixels;
}

// One good file and how to fill it. Entries decides the route through the test: above 0 the pixels
// are palette indexes, at 0 they are direct colours and Rich picks the pixel set.
struct TBmpCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters,
  // digits or underscores, as GoogleTest requires.
  const char* Name;
  TBmpLayout Layout;
  // Separate from Layout.ColorsUsed, which is what the header states: a case can have 5 entries in
  // the file while the header gives no count.
  size_t Entries = 0;  // palette entries in the file; 0 for direct colour
  bool Rich = true;    // direct colour: any bytes, or channels 0 and 255 only
  // GoogleTest finds this through the argument's type and prints the name in place of the raw
  // bytes of the struct.
  friend void PrintTo(const TBmpCase& c, std::ostream* os) { *os << c.Name; }
};

// Masks stand in the order red, green, blue, alpha, and a 0 means the file has no such field.
// Fields under 8 bits cannot hold any byte value, so the cases using k565 and kOdd16 set Rich to
// false.
constexpr std::array<uint32_t, 4> k565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr std::array<uint32_t, 4> kOdd16 = {0x000F, 0x03F0, 0xFC00, 0};  // 4-6-6 with blue on top
// The lowest byte belongs to no field here, so the colours sit one byte higher than in the default
// 32-bit layout.
constexpr std::array<uint32_t, 4> kRgbx = {0xFF000000, 0x00FF0000, 0x0000FF00, 0};
constexpr std::array<uint32_t, 4> k101010 = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
constexpr std::array<uint32_t, 4> kBgra = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
// Red and blue trade places compared with kBgra, so a decoder that takes the masks from the wrong
// place, or ignores them, returns swapped colours.
constexpr std::array<uint32_t, 4> kRgba = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

// Fields not set here keep the defaults of TBmpLayout; cases that need more change them through
// With.
TBmpLayout Layout(int bpp, uint32_t compression = kBiRgb, TBmpHeader header = TBmpHeader::Info) {
  TBmpLayout s;
  s.Header = header;
  s.Bpp = bpp;
  s.Compression = compression;
  return s;
}

// Works on its own copy and returns it, so a table row can adjust a layout within a single
// initialiser expression.
TBmpLayout With(TBmpLayout s, const std::function<void(TBmpLayout&)>& change) {
  change(s);
  return s;
}

// Columns are name, layout, Entries and Rich; a row that stops after the layout is direct colour
// with rich pixels. Where Entries is below what the depth allows and ColorsUsed is not set, as
// with 200 in Paletted8TopDown or 20 in Core8ShortPaletteByOffset, the palette's length follows
// from where the pixels start.
const TBmpCase kCases[] = {
    {"Paletted1", Layout(1), 2},
    {"Paletted4", Layout(4), 16},
    {"Paletted4ColorsUsed6", With(Layout(4), [](TBmpLayout& s) { s.ColorsUsed = 6; }), 6},
    {"Paletted8", Layout(8), 256},
    {"Paletted8ColorsUsed7", With(Layout(8), [](TBmpLayout& s) { s.ColorsUsed = 7; }), 7},
    // No biClrUsed, but bfOffBits leaves room for 5 entries only.
    {"Paletted8ShortPaletteByOffset", Layout(8), 5},
    {"Paletted8TopDown", With(Layout(8), [](TBmpLayout& s) { s.TopDown = true; }), 200},
    {"Paletted4GapBeforePixels", With(Layout(4), [](TBmpLayout& s) { s.Gap = 6; }), 16},
    {"Paletted8ZeroOffBits", With(Layout(8), [](TBmpLayout& s) { s.ZeroOffBits = true; }), 256},
    {"Rle8", With(Layout(8, kBiRle8), [](TBmpLayout& s) { s.ColorsUsed = 9; }), 9},
    {"Rle4", Layout(4, kBiRle4), 16},
    {"Rle4ColorsUsed5", With(Layout(4, kBiRle4), [](TBmpLayout& s) { s.ColorsUsed = 5; }), 5},
    {"Direct16Default555", Layout(16), 0, false},
    {"Direct16BitFields565", With(Layout(16, kBiBitFields), [](TBmpLayout& s) { s.Masks = k565; }), 0, false},
    {"Direct16BitFieldsOdd", With(Layout(16, kBiBitFields), [](TBmpLayout& s) { s.Masks = kOdd16; }), 0, false},
    {"Direct16TopDown", With(Layout(16), [](TBmpLayout& s) { s.TopDown = true; }), 0, false},
    {"Direct24", Layout(24)},
    {"Direct24TopDown", With(Layout(24), [](TBmpLayout& s) { s.TopDown = true; })},
    {"Direct32", Layout(32)},
    {"Direct32BitFieldsRgbx", With(Layout(32, kBiBitFields), [](TBmpLayout& s) { s.Masks = kRgbx; })},
    {"Direct32BitFields101010", With(Layout(32, kBiBitFields), [](TBmpLayout& s) { s.Masks = k101010; })},
    {"Direct32AlphaBitFields", With(Layout(32, kBiAlphaBitFields), [](TBmpLayout& s) { s.Masks = kRgba; })},
    {"Core1", Layout(1, kBiRgb, TBmpHeader::Core), 2},
    {"Core4", Layout(4, kBiRgb, TBmpHeader::Core), 16},
    {"Core8", Layout(8, kBiRgb, TBmpHeader::Core), 256},
    {"Core8ShortPaletteByOffset", Layout(8, kBiRgb, TBmpHeader::Core), 20},
    {"Core24", Layout(24, kBiRgb, TBmpHeader::Core)},
    {"V2Header16Bit565", With(Layout(16, kBiBitFields, TBmpHeader::V2), [](TBmpLayout& s) { s.Masks = k565; }), 0, false},
    {"V3Header32BitFields", With(Layout(32, kBiBitFields, TBmpHeader::V3), [](TBmpLayout& s) { s.Masks = kRgba; })},
    {"V4Header32BitFields", With(Layout(32, kBiBitFields, TBmpHeader::V4), [](TBmpLayout& s) { s.Masks = kRgba; })},
    {"V4Header8Bit", Layout(8, kBiRgb, TBmpHeader::V4), 256},
    {"V5Header16Bit565", With(Layout(16, kBiBitFields, TBmpHeader::V5), [](TBmpLayout& s) { s.Masks = k565; }), 0, false},
    // Masks in the header only count with bit fields: this stays 8-8-8.
    {"V5Header32BitPlainIgnoresMasks", With(Layout(32, kBiRgb, TBmpHeader::V5), [](TBmpLayout& s) { s.Masks = kRgba; })},
    {"V5Header32BitFieldsBgra", With(Layout(32, kBiBitFields, TBmpHeader::V5), [](TBmpLayout& s) { s.Masks = kBgra; })},
    {"V5HeaderRle8", Layout(8, kBiRle8, TBmpHeader::V5), 256},
};

// Empty because the base class supplies GetParam; the type exists to give the suite its name and
// parameter type.
class BmpDecodeTable : public testing::TestWithParam<TBmpCase> {};

TEST_P(BmpDecodeTable, DecodesKnownPixels) {
  const TBmpCase& c = GetParam();
  const TBmpLayout& s = c.Layout;
  std::vector<uint32_t> expected;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> bits;
  // Expected colours are looked up in the same palette that goes into the file, so the test needs
  // no knowledge of how indexes are packed. The RLE encoder gets no TopDown flag, since compressed
  // bitmaps are stored bottom row first.
  if (c.Entries > 0) {
    palette = MakePalette(c.Entries);
    const std::vector<uint8_t> indexes = MakeIndexes(c.Entries);
    for (uint8_t i : indexes) expected.push_back(palette[i]);
    if (s.Compression == kBiRle8 || s.Compression == kBiRle4)
      bits = EncodeRle(s.Bpp, kW, kH, indexes);
    else
      bits = PackIndexes(s.Bpp, kW, kH, indexes, s.TopDown);
  } else {
    expected = c.Rich ? RichPixels() : PurePixels();
    // Plain 32-bit and 16-bit pixels use the default layouts whatever the header says.
    std::array<uint32_t, 4> masks = s.Masks;
    // V5Header32BitPlainIgnoresMasks depends on this: its header carries kRgba, but the pixels are
    // packed with red in bits 16 to 23. A decoder that obeyed the header's masks would swap red
    // and blue.
    if (s.Compression == kBiRgb && s.Bpp == 32) masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Five bits each for red, green and blue from bit 10 downwards, with the top bit outside the
    // three colours.
    if (s.Compression == kBiRgb && s.Bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    bits = PackDirect(s.Bpp, masks, kW, kH, expected, s.TopDown);
  }
  const std::vector<uint8_t> file = MakeBmp(s, kW, kH, palette, bits);

  // Starting from a filled target rather than an empty one shows that a successful decode replaces
  // the old size and pixels.
  TDecodedImage image = Sentinel();
  const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
  ASSERT_TRUE(result.Ok) << result.Error;
  ExpectSameImage(image, kW, kH, expected);

  // Every prefix is refused or, missing only final padding or the last
  // end-of-bitmap, decodes whole.
  ExpectPrefixesRefused(DecodeBmp, file, /*MayBeWhole=*/true);
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpDecodeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TBmpCase>& info) { return std::string(info.param.Name); });

// Written out byte by byte, independent of the test writer.
TEST(BmpDecode, HandWrittenFileGivesRowsTopDownInPixelLayout) {
  // Two pixels of 3 bytes make 6, padded to 8 for each row, so the pixel data is 16 bytes and the
  // file 54 + 16 = 70, the length stated in the file header.
  const std::vector<uint8_t> file = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                          // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,  // info header
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          //
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,                                // bottom row, B G R
      0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0,                                // top row
  };
  TDecodedImage image;
  ASSERT_TRUE(DecodeBmp(file.data(), file.size(), image).Ok);
  // The stored top row begins 07 08 09 as blue, green, red, which becomes 0xFF090807: alpha 255,
  // then red, green, blue. It was stored last and must come out first.
  ExpectSameImage(image, 2, 2, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504});
}

// Fields narrower or wider than 8 bits are scaled with rounding.
TEST(BmpDecode, BitFieldsScaleToEightBits) {
  // Raw is the whole pixel as a number before it is split into little-endian bytes. Masks left
  // empty become four zeros.
  struct TFieldCase {
    int Bpp;
    uint32_t Compression;
    std::array<uint32_t, 4> Masks;
    uint32_t Raw;
    uint32_t Expected;
  };
  // A field of n bits is scaled by 255 / (2^n - 1) and rounded: 16 * 255 / 31 = 131.6 gives 132.
  // The 20-bit red is cut to 0x8000 first, and 32768 * 255 / 65535 = 127.502 rounds up to 128. In
  // the empty-mask case the raw value has the usual green bits set, yet green must stay 0.
  const TFieldCase cases[] = {
      // 5-5-5: red 16 -> 131.6, green 1 -> 8.2, blue 31 -> 255
      {16, kBiRgb, {}, 16u << 10 | 1u << 5 | 31u, Rgb(132, 8, 255)},
      // 5-6-5: green 32 -> 129.5, blue 1 -> 8.2
      {16, kBiBitFields, k565, 32u << 5 | 1u, Rgb(0, 130, 8)},
      // 10-10-10: red 512 -> 127.6, green 3 -> 0.75, blue 1023 -> 255
      {32, kBiBitFields, k101010, 512u << 20 | 3u << 10 | 1023u, Rgb(128, 1, 255)},
      // a 20-bit red keeps its top 16 bits: half scale -> 128; 2-bit green 2 -> 170; 4-bit blue 5 -> 85
      {32, kBiBitFields, {0xFFFFF000, 0x00000C00, 0x0000000F, 0}, 0x80000000u | 2u << 10 | 5u, Rgb(128, 170, 85)},
      // an empty mask reads as 0; all-zero masks mean 5-5-5
      {16, kBiBitFields, {0x7C00, 0, 0x001F, 0}, 0x7FFF, Rgb(255, 0, 255)},
      {16, kBiBitFields, {0, 0, 0, 0}, 31u << 10, Rgb(255, 0, 0)},
  };
  for (const TFieldCase& f : cases) {
    TBmpLayout s = Layout(f.Bpp, f.Compression);
    s.Masks = f.Masks;
    std::vector<uint8_t> bits(4, 0);  // one pixel and its row padding
    // Lowest byte first, as BMP stores numbers. A 16-bit pixel fills two of the four bytes and
    // leaves the other two as padding.
    for (int i = 0; i < f.Bpp / 8; ++i) bits[size_t(i)] = uint8_t(f.Raw >> (8 * i));
    const std::vector<uint8_t> file = MakeBmp(s, 1, 1, {}, bits);
    TDecodedImage image;
    const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
    ASSERT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(image.Pixels.at(0), f.Expected) << std::hex << f.Raw;
  }
}

struct TRleCase {
  const char* Name;
  int Bpp;
  int32_t Width;
  int32_t Height;
  // The compressed stream exactly as stored, starting with the bottom row, so it runs in the
  // opposite row order to Expected.
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Expected;  // palette indexes, rows top-down
};

// Escapes written by hand; skipped pixels take palette entry 0.
TEST(BmpDecode, RleEscapes) {
  // Clipping drops pixels but not input. In Rle4AbsolutePastRow five indexes take three bytes and
  // a pad byte; three pixels fit the row, yet all four bytes must be consumed or the closing 0, 1
  // is misread. Surplus pixels do not spill into the next row either: in Rle8RunPastRowAfterPixels
  // three 1s and two 2s on a row of four leave 1 1 1 2 and the row above stays at entry 0.
  const TRleCase cases[] = {
      {"DeltaEndOfLineEarlyEnd", 8, 4, 3,
       {2, 1,                 // bottom row: 1 1
        0, 2, 1, 1,           // delta right 1, up 1: skips the rest of the row
        1, 2,                 // x 3 of the middle row
        0, 0,                 // end of line
        0, 3, 2, 1, 2, 0,     // absolute 2 1 2, padded
        0, 1},                // end of bitmap leaves the last pixel
       {2, 1, 2, 0,  //
        0, 0, 0, 2,  //
        1, 1, 0, 0}},
      {"Rle4OddRunAndPaddedAbsolute", 4, 5, 2,
       {5, 0x12,                  // 1 2 1 2 1
        0, 0,                     //
        0, 5, 0x31, 0x23, 0x10, 0,  // absolute 3 1 2 3 1: three bytes and a pad
        0, 1},
       {3, 1, 2, 3, 1,  //
        1, 2, 1, 2, 1}},
      {"DeltaOnly", 8, 3, 2, {0, 2, 2, 1, 1, 3, 0, 1}, {0, 0, 3, 0, 0, 0}},
      // All rows reached: the missing end-of-bitmap does not matter.
      {"NoEndOfBitmapAfterLastRow", 8, 2, 2, {2, 1, 0, 0, 2, 2}, {2, 2, 1, 1}},
      {"EndOfBitmapAtOnce", 4, 3, 1, {0, 1}, {0, 0, 0}},
      // Runs, absolute stretches and deltas past the row end are clipped.
      {"Rle8RunPastRow", 8, 4, 2, {5, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"Rle8RunPastRowAfterPixels", 8, 4, 2, {3, 1, 2, 2, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 2}},
      {"Rle4RunPastRow", 4, 3, 1, {4, 0x12, 0, 1}, {1, 2, 1}},
      {"Rle8AbsolutePastRow", 8, 4, 1, {0, 5, 1, 2, 3, 1, 2, 0, 0, 1}, {1, 2, 3, 1}},
      {"Rle4AbsolutePastRow", 4, 3, 1, {0, 5, 0x12, 0x31, 0x20, 0, 0, 1}, {1, 2, 3}},
      {"Rle8DeltaPastRow", 8, 4, 2, {2, 1, 0, 2, 5, 0, 0, 0, 1, 3, 0, 1}, {3, 0, 0, 0, 1, 1, 0, 0}},
      // The last row reached past its end: no end-of-bitmap needed.
      {"Rle8LastRowPastItsEnd", 8, 2, 1, {3, 2}, {2, 2}},
  };
  // Four entries cover the highest index in the cases, 3. A new case with a larger index needs a
  // larger palette, both for the file and for the lookup of expected colours below.
  const std::vector<uint32_t> palette = MakePalette(4);
  for (const TRleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBmpLayout layout = Layout(c.Bpp, c.Bpp == 8 ? kBiRle8 : kBiRle4);
    const std::vector<uint8_t> file = MakeBmp(layout, c.Width, c.Height, palette, c.Data);
    TDecodedImage image;
    const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
    ASSERT_TRUE(result.Ok) << result.Error;
    std::vector<uint32_t> expected;
    for (uint8_t i : c.Expected) expected.push_back(palette[i]);
    ExpectSameImage(image, c.Width, c.Height, expected);
  }
}

// A side far beyond what a document holds is no reason to refuse a picture
// of few pixels.
TEST(BmpDecode, LongStripOpens) {
  constexpr int32_t kLong = 100000;
  std::vector<uint8_t> rows;  // bottom row first, 3 bytes a pixel, no padding needed
  // Blue and green hold the low 16 bits of x. Red is 0 to 6 in the bottom row and 100 to 106 in
  // the top one, so swapped rows are noticed.
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t x = 0; x < kLong; ++x) rows.insert(rows.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(r * 100 + x % 7)});
  const std::vector<uint8_t> file = MakeBmp(Layout(24), kLong, 2, {}, rows);
  // Two rows of 300000 bytes after 54 bytes of headers; 300000 divides by 4, which is why no
  // padding is written.
  ASSERT_EQ(file.size(), 54u + 600000u);
  TDecodedImage image = Sentinel();
  const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
  ASSERT_TRUE(result.Ok) << result.Error;
  ASSERT_EQ(image.Width, kLong);
  ASSERT_EQ(image.Height, 2);
  // 255 and 256 lie on both sides of the carry from blue into green. 65537 has the same low 16
  // bits as 1 but a different red (65537 % 7 = 3, against 1), so a position cut to 16 bits would
  // show.
  for (const int32_t x : {0, 1, 255, 256, 65537, kLong - 1}) {
    EXPECT_EQ(image.Pixels[size_t(x)], Rgb(uint32_t(100 + x % 7), uint32_t(x >> 8) & 0xFF, uint32_t(x) & 0xFF)) << x;
    EXPECT_EQ(image.Pixels[size_t(kLong + x)], Rgb(uint32_t(x % 7), uint32_t(x >> 8) & 0xFF, uint32_t(x) & 0xFF)) << x;
  }
}

// Some writers write every row's runs out to a 4-pixel boundary: a
// 34-pixel-wide picture stored in rows of 36.
TEST(BmpDecode, RleRowsPaddedPastTheWidthAreClipped) {
  // The header states kWidth while the encoder is given rows of kStored pixels. Columns 30 to 35
  // all hold the same index, so a stretch of six equal pixels crosses the edge with four inside
  // and two outside.
  constexpr int32_t kStored = 36, kWidth = 34, kHeight = 5;
  for (const int bpp : {8, 4}) {
    SCOPED_TRACE(bpp);
    const size_t entries = size_t(1) << bpp;
    const std::vector<uint32_t> palette = MakePalette(entries);
    std::vector<uint8_t> stored;  // rows top-down; runs and varied stretches
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kStored; ++x)
        stored.push_back(uint8_t((x < 10 ? y + 1 : x >= 30 ? 3 : x * 5 + y * 7) % int32_t(entries)));
    std::vector<uint32_t> expected;
    // Steps through the stored rows by kStored but reads 34 pixels from each, leaving out the two
    // that must be clipped.
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) expected.push_back(palette[stored[size_t(y * kStored + x)]]);
    const std::vector<uint8_t> file = MakeBmp(Layout(bpp, bpp == 8 ? kBiRle8 : kBiRle4), kWidth, kHeight, palette,
                                              EncodeRle(bpp, kStored, kHeight, stored));
    TDecodedImage image = Sentinel();
    const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
    ASSERT_TRUE(result.Ok) << result.Error;
    ExpectSameImage(image, kWidth, kHeight, expected);
  }
}

// ---- Damaged files ------------------------------------------------------

std::vector<uint8_t> Good24() { return MakeBmp(Layout(24), kW, kH, {}, PackDirect(24, {}, kW, kH, RichPixels(), false)); }

// The file is good as long as the indexes stay below colorsUsed; IndexPastPalette breaks that on
// purpose.
std::vector<uint8_t> Good8(uint32_t colorsUsed, const std::vector<uint8_t>& indexes) {
  TBmpLayout s = Layout(8);
  s.ColorsUsed = colorsUsed;
  return MakeBmp(s, kW, kH, MakePalette(colorsUsed), PackIndexes(8, kW, kH, indexes, false));
}

// The stream goes in as given, with no end marker or padding added, so cut and malformed streams
// stay as the case wrote them. The palette holds exactly colorsUsed entries: with 3, the byte 0x15
// in a 4-bit run names index 1, which exists, and 5, which does not.
std::vector<uint8_t> Rle(int bpp, int32_t width, int32_t height, std::vector<uint8_t> data, uint32_t colorsUsed = 4) {
  TBmpLayout s = Layout(bpp, bpp == 8 ? kBiRle8 : kBiRle4);
  s.ColorsUsed = colorsUsed;
  return MakeBmp(s, width, height, MakePalette(colorsUsed), data);
}

// The table holds functions rather than bytes, so each file is built when its test runs.
struct TDamagedCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Make;
  const char* Error = nullptr;  // the exact message: it tells which check fired
  friend void PrintTo(const TDamagedCase& c, std::ostream* os) { *os << c.Name; }
};

// Takes the file by value, so patches can be nested and the caller's copy is unchanged. Negative
// sizes are passed as their two's complement value, for example uint32_t(-13).
std::vector<uint8_t> Patched32(std::vector<uint8_t> file, size_t at, uint32_t value) {
  SetLe32(file, at, value);
  return file;
}
std::vector<uint8_t> Patched16(std::vector<uint8_t> file, size_t at, uint32_t value) {
  SetLe16(file, at, value);
  return file;
}

// These texts are compared in full with the decoder's error, so rewording a message there means
// changing it here too.
constexpr const char* kTooLarge = "The image is too large: at most 100 million pixels can be opened.";
constexpr const char* kBadSize = "The image has an invalid size.";
constexpr const char* kBadIndex = "The BMP file uses a colour that is not in its palette.";
constexpr const char* kTruncated = "The BMP file is truncated.";
constexpr const char* kDamaged = "The BMP file is damaged.";
constexpr const char* kUnsupported = "This kind of BMP file is not supported.";

// The size cases sit close to the limit: 10000 x 10000 is exactly 100 million and passes the size
// check, 10001 x 10000 does not, and 13 x 7692308 = 100000004 is the first height over it at that
// width. 60000 x 60000 = 3.6 billion no longer fits a signed 32-bit product, and the height
// 0x80000000 has no positive counterpart in 32 bits.
const TDamagedCase kDamagedCases[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, "This is not a BMP file."},
    {"WrongSignature", [] { auto f = Good24(); f[1] = 'X'; return f; }, "This is not a BMP file."},
    {"OnlyFileHeader", [] { auto f = Good24(); f.resize(14); return f; }, kTruncated},
    {"HeaderCut", [] { auto f = Good24(); f.resize(40); return f; }, kTruncated},
    {"LastRowCut", [] { auto f = Good24(); return std::vector<uint8_t>(f.begin(), f.end() - 3); }, kTruncated},
    {"UnknownHeaderSize", [] { return Patched32(Good24(), 14, 20); }, kUnsupported},
    {"OS2V2HeaderSize", [] { return Patched32(Good24(), 14, 64); }, kUnsupported},
    {"ZeroWidth", [] { return Patched32(Good24(), kWidthAt, 0); }, kBadSize},
    {"NegativeWidth", [] { return Patched32(Good24(), kWidthAt, uint32_t(-13)); }, kBadSize},
    {"ZeroHeight", [] { return Patched32(Good24(), kHeightAt, 0); }, kBadSize},
    {"MostNegativeHeight", [] { return Patched32(Good24(), kHeightAt, 0x80000000u); }, kTooLarge},
    // Refused on the header alone, before the tiny file's length matters:
    // more than 100 million pixels, however they are shaped.
    {"PixelsOverLimit", [] { return Patched32(Patched32(Good24(), kWidthAt, 10001), kHeightAt, 10000); }, kTooLarge},
    {"TopDownPixelsOverLimit", [] { return Patched32(Good24(), kHeightAt, uint32_t(-7'692'308)); }, kTooLarge},
    {"OneSideOverLimit", [] { return Patched32(Patched32(Good24(), kWidthAt, 100'000'001), kHeightAt, 1); }, kTooLarge},
    {"HugeBoth", [] { return Patched32(Patched32(Good24(), kWidthAt, 60000), kHeightAt, 60000); }, kTooLarge},
    // Within the limit: only the missing pixel data is refused.
    {"AtLimitButNoData", [] { return Patched32(Patched32(Good24(), kWidthAt, 10000), kHeightAt, 10000); }, kTruncated},
    {"LongStripButNoData", [] { return Patched32(Patched32(Good24(), kWidthAt, 100'000'000), kHeightAt, 1); }, kTruncated},
    {"Bpp0", [] { return Patched16(Good24(), kBppAt, 0); }, kUnsupported},
    {"Bpp2", [] { return Patched16(Good24(), kBppAt, 2); }, kUnsupported},
    {"Bpp7", [] { return Patched16(Good24(), kBppAt, 7); }, kUnsupported},
    {"Bpp64", [] { return Patched16(Good24(), kBppAt, 64); }, kUnsupported},
    {"CompressionJpeg", [] { return Patched32(Good24(), kCompressionAt, 4); }, kUnsupported},
    {"CompressionPng", [] { return Patched32(Good24(), kCompressionAt, 5); }, kUnsupported},
    {"CompressionUnknown", [] { return Patched32(Good24(), kCompressionAt, 99); }, kUnsupported},
    {"BitFieldsOn24Bits", [] { return Patched32(Good24(), kCompressionAt, kBiBitFields); }, kUnsupported},
    {"Rle8On4Bits", [] { return Patched16(Rle(8, 4, 1, {4, 1, 0, 1}), kBppAt, 4); }, kUnsupported},
    {"Rle4On8Bits", [] { return Patched16(Rle(4, 4, 1, {4, 0x11, 0, 1}), kBppAt, 8); }, kUnsupported},
    {"Rle8TopDown", [] { return Patched32(Rle(8, 4, 1, {4, 1, 0, 1}), kHeightAt, uint32_t(-1)); }, kDamaged},
    {"OffBitsPastEnd", [] { return Patched32(Good24(), kOffBitsAt, uint32_t(Good24().size() + 100)); }, kTruncated},
    {"OffBitsAtEnd", [] { auto f = Good24(); return Patched32(f, kOffBitsAt, uint32_t(f.size())); }, kTruncated},
    {"OffBitsHuge", [] { return Patched32(Good24(), kOffBitsAt, 0xFFFFFFF0u); }, kTruncated},
    {"OffBitsInsideHeader", [] { return Patched32(Good24(), kOffBitsAt, 20); }, kDamaged},
    // Pointing late leaves too few bytes for the rows.
    {"OffBitsTooLate", [] { return Patched32(Good24(), kOffBitsAt, 54 + 8); }, kTruncated},
    {"OffBitsInsideMasks",
     [] {
       // The three masks follow the 40-byte info header and fill bytes 54 to 65, so a pixel offset
       // of 60 points into the middle of them.
       TBmpLayout s = Layout(16, kBiBitFields);
       s.Masks = k565;
       return Patched32(MakeBmp(s, 2, 1, {}, {0, 0, 0, 0}), kOffBitsAt, 60);
     },
     kDamaged},
    {"OffBitsLeavesNoPalette",
     [] { return Patched32(Good8(4, std::vector<uint8_t>(kW * kH, 0)), kOffBitsAt, 54); }, kDamaged},
    {"HugeColorsUsedWithoutOffBits",
     [] {
       TBmpLayout s = Layout(24);
       // At 4 bytes an entry this palette takes 2^32 bytes, which wraps to 0 in 32-bit arithmetic
       // and would make the pixels seem to follow the header directly. With no pixel offset in the
       // file, the decoder has to rely on this count to find them.
       s.ColorsUsed = 0x40000000;
       s.ZeroOffBits = true;
       return MakeBmp(s, 1, 1, {}, {1, 2, 3, 0});
     },
     kTruncated},
    {"IndexPastPalette",
     [] {
       auto indexes = std::vector<uint8_t>(kW * kH, 1);
       // One pixel in the middle of the second stored row, just past the last valid index, 3; the
       // rest of the file is good.
       indexes[17] = 4;
       return Good8(4, indexes);
     },
     kBadIndex},
    {"OneBitIndexPastOneEntryPalette",
     [] {
       TBmpLayout s = Layout(1);
       s.ColorsUsed = 1;
       // The byte 0x40 is 01 followed by six zeros in binary. The leftmost pixel is the top bit,
       // so the pixels are 0 and 1, and the second has no palette entry.
       return MakeBmp(s, 2, 1, MakePalette(1), {0x40, 0, 0, 0});
     },
     kBadIndex},
    {"NonContiguousMask",
     [] {
       TBmpLayout s = Layout(16, kBiBitFields);
       // Red is split into two runs of four bits. The masks do not overlap and together cover all
       // 16 bits, so the gap inside red is what must be refused.
       s.Masks = {0x0F0F, 0x00F0, 0xF000, 0};
       return MakeBmp(s, 2, 1, {}, {0, 0, 0, 0});
     },
     kDamaged},
    {"MasksCut",
     [] {
       TBmpLayout s = Layout(16, kBiBitFields);
       s.Masks = k565;
       auto f = MakeBmp(s, 2, 1, {}, {0, 0, 0, 0});
       // Leaves 6 of the 12 mask bytes.
       f.resize(60);
       return f;
     },
     kTruncated},
    {"Rle8DeltaPastImage", [] { return Rle(8, 4, 2, {0, 2, 0, 3, 0, 1}); }, kDamaged},
    {"Rle8RunAfterLastRow", [] { return Rle(8, 2, 1, {2, 1, 0, 0, 1, 1, 0, 1}); }, kDamaged},
    {"Rle8RunIndexPastPalette", [] { return Rle(8, 4, 1, {2, 7, 0, 1}, 3); }, kBadIndex},
    {"Rle4RunSecondNibblePastPalette", [] { return Rle(4, 4, 1, {2, 0x15, 0, 1}, 3); }, kBadIndex},
    {"Rle4AbsoluteIndexPastPalette", [] { return Rle(4, 4, 1, {0, 3, 0x12, 0x90, 0, 1}, 3); }, kBadIndex},
    {"Rle8DeltaCut", [] { return Rle(8, 4, 2, {0, 2, 1}); }, kTruncated},
    {"Rle8AbsoluteCut", [] { return Rle(8, 4, 2, {0, 4, 1, 2}); }, kTruncated},
    {"Rle8AbsolutePadCut", [] { return Rle(8, 4, 2, {0, 3, 1, 2, 3}); }, kTruncated},
    {"Rle8EndsBeforeLastRow", [] { return Rle(8, 4, 2, {4, 1, 0, 0}); }, kTruncated},
    {"Rle8NoData", [] { auto f = Rle(8, 4, 2, {4, 1}); f.resize(f.size() - 2); return f; }, kTruncated},
    // A few bytes that declare 100 million pixels and stop.
    {"Rle8HugePictureCut", [] { return Rle(8, 10000, 10000, {2, 1, 2, 1, 0, 0, 2, 1}); }, kTruncated},
    {"Rle4HugePictureIndexPastPalette", [] { return Rle(4, 10000, 10000, {2, 0x11, 0, 0, 2, 0x15}, 3); }, kBadIndex},
};

class BmpDamaged : public testing::TestWithParam<TDamagedCase> {};

// Refused before anything large is allocated, too.
TEST_P(BmpDamaged, RefusedAndTargetUntouched) {
  const std::vector<uint8_t> file = GetParam().Make();
  TDecodedImage image = Sentinel();
  // Started after the file and the target are built, just before the decode it is meant to
  // measure.
  const TPeakMemoryWatch watch;
  // If the watch were not working, the growth check below would prove nothing, so the test fails
  // here instead.
  ASSERT_TRUE(watch.Watching());
  const TCodecResult result = DecodeBmp(file.data(), file.size(), image);
  // The limit is 64 MiB. A picture of 100 million pixels takes 400 MB at 4 bytes each, so the huge
  // cases pass only if the data is checked before the output is allocated.
  EXPECT_LT(watch.Growth(), int64_t(64) << 20);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, GetParam().Error);
  ExpectSentinel(image);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpDamaged, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<TDamagedCase>& info) { return std::string(info.param.Name); });

// Single flipped bytes anywhere in a few good files: never a crash or a read
// outside the data (run under the sanitizers for the latter), and a refusal
// never touches the target.
TEST(BmpDecode, FlippedBytesNeverEscape) {
  // The palette size and the modulo in MakeIndexes are both 9, so the unflipped file is valid.
  std::vector<std::vector<uint8_t>> files = {Good24(), Good8(9, MakeIndexes(9))};
  files.push_back(MakeBmp(Layout(8, kBiRle8), kW, kH, MakePalette(256), EncodeRle(8, kW, kH, MakeIndexes(256))));
  files.push_back(MakeBmp(Layout(4, kBiRle4), kW, kH, MakePalette(16), EncodeRle(4, kW, kH, MakeIndexes(16))));
  for (const std::vector<uint8_t>& good : files) {
    for (size_t at = 0; at < good.size(); ++at) {
      // The lowest bit, the top bit and all bits. In the low byte of the height these turn 3 into
      // 2, 131 and 252, and 0x80 in its highest byte makes the height negative.
      for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> file = good;
        file[at] ^= flip;
        // Success is allowed as well as refusal, because a flip in pixel data can still leave a
        // valid file.
        ExpectWholeOrRefused(DecodeBmp, file);
      }
    }
  }
}

}  // namespace
}  // namespace quillora
