/*
 * Checks DecodePng and EncodePng against images whose exact pixels are worked out here. WritePng
 * drives libpng from raw samples to bytes in memory, while Pixel supplies both the samples to
 * store and the colour expected back, so the colour type table does not depend on EncodePng. The
 * damage tests start from a good file, change, cut or drop parts of it, and recompute the CRCs
 * where the damage has to get past the checksum. A refused decode must leave its sentinel target
 * as it was, and two tests also bound the memory a decode may take.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/image_codec.h"
#include "core/image_test_files.h"
#include "core/peak_memory.h"

namespace quillora {
namespace {

using namespace testfiles;

// ---- Files written with libpng directly, for the colour types our encoder
// never makes.

uint32_t Crc32(const uint8_t* data, size_t length) {
  // Bitwise CRC-32 with the reflected polynomial, as PNG chunks use it: start from all ones,
  // invert at the end.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Reads four bytes with no bounds check; callers make sure that at + 4 lies inside the file.
uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}
void SetBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Recomputes every chunk's CRC, so that damage reaches the parsers.
void FixCrcs(std::vector<uint8_t>& f) {
  // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
  // CRC. The loop condition also keeps the subtraction below from wrapping.
  for (size_t at = 8; at + 12 <= f.size();) {
    const uint32_t length = Be32(f, at);
    // A length that runs past the end leaves no way to find the next chunk, so the rest keeps the
    // CRCs it has.
    if (length > f.size() - at - 12) return;
    // The CRC covers type and data but not the length field, hence the start at + 4 and the size
    // length + 4.
    SetBe32(f, at + 8 + length, Crc32(f.data() + at + 4, length + 4));
    at += 12 + length;
  }
}

// IHDR is the first chunk, so its data begins after 8 bytes of signature, 4 of length and 4 of
// type: 8 + 4 + 4 = 16.
constexpr size_t kIhdrWidthAt = 16;
constexpr size_t kIhdrHeightAt = 20;
constexpr size_t kIhdrDepthAt = 24;
constexpr size_t kIhdrColorTypeAt = 25;
constexpr size_t kIhdrInterlaceAt = 28;

// What RunPngWrite hands to libpng. The defaults give a plain 8-bit RGB file; an empty vector or
// string, or HasKey left false, means that chunk is not written.
struct TPngWriteLayout {
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;  // tRNS of a palette image
  bool HasKey = false;                 // tRNS of a grey or RGB image
  png_color_16 Key{};
  std::string CompressedText;  // one zTXt chunk when not empty
};

// Owned by WritePng, outside the frame that calls setjmp, so the libpng handles can still be
// destroyed after an error jump.
struct TPngWriteJob {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> Bytes;
};

// libpng requires that an error handler does not return; this one jumps back to the setjmp in
// RunPngWrite.
void TestPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void TestPngWarning(png_structp, png_const_charp) {}
void TestPngWrite(png_structp png, png_bytep data, size_t length) {
  auto* job = static_cast<TPngWriteJob*>(png_get_io_ptr(png));
  // libpng hands over its output in pieces, so each is appended to what came before.
  job->Bytes.insert(job->Bytes.end(), data, data + length);
}
void TestPngFlush(png_structp) {}

// Keep objects with destructors out of this function: an error jump would leave it without running
// them. The rows and the job therefore belong to the caller.
bool RunPngWrite(TPngWriteJob& job, const TPngWriteLayout& layout, int width, int height, png_bytepp rows) {
  // Returns 0 when first called and non-zero after TestPngError jumps here, so it must come before
  // the calls that can fail.
  if (setjmp(png_jmpbuf(job.Png))) return false;
  png_set_write_fn(job.Png, &job, TestPngWrite, TestPngFlush);
  png_set_IHDR(job.Png, job.Info, png_uint_32(width), png_uint_32(height), layout.BitDepth, layout.ColorType,
               layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.Palette.empty()) png_set_PLTE(job.Png, job.Info, layout.Palette.data(), int(layout.Palette.size()));
  if (!layout.PaletteAlpha.empty())
    png_set_tRNS(job.Png, job.Info, layout.PaletteAlpha.data(), int(layout.PaletteAlpha.size()), nullptr);
  // For grey and RGB images tRNS holds one colour, in the image's own sample values, that counts
  // as transparent.
  if (layout.HasKey) png_set_tRNS(job.Png, job.Info, nullptr, 0, &layout.Key);
  png_text text{};
  if (!layout.CompressedText.empty()) {
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>(layout.CompressedText.c_str());
    text.text_length = layout.CompressedText.size();
    png_set_text(job.Png, job.Info, &text, 1);
  }
  // The text is already set at this point, so its zTXt chunk is written ahead of the image data.
  png_write_info(job.Png, job.Info);
  // Takes complete rows even for an interlaced file; libpng picks the pixels of each Adam7 pass
  // itself.
  png_write_image(job.Png, rows);
  png_write_end(job.Png, nullptr);
  return true;
}

// Rows of packed samples: below 8 bits most significant first, 16 bits
// big-endian.
std::vector<uint8_t> WritePng(const TPngWriteLayout& layout, int width, int height,
                              const std::vector<std::vector<uint32_t>>& samples) {
  // Must outlive RunPngWrite, which gets only pointers into these rows. Each row of samples needs
  // width times channels values, or libpng would read past the packed row.
  std::vector<std::vector<png_byte>> packed(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::vector<uint32_t>& row = samples[size_t(y)];
    std::vector<png_byte>& out = packed[size_t(y)];
    // Rounds up to whole bytes: 11 samples of 2 bits are 22 bits, so (22 + 7) / 8 = 3 bytes. The
    // zero fill matters because the packing below uses |=.
    out.assign((row.size() * size_t(layout.BitDepth) + 7) / 8, 0);
    for (size_t i = 0; i < row.size(); ++i) {
      if (layout.BitDepth == 16) {
        out[2 * i] = png_byte(row[i] >> 8);
        out[2 * i + 1] = png_byte(row[i]);
      } else {
        const size_t bit = i * size_t(layout.BitDepth);
        // For depth 2 and i = 5, bit is 10: byte 1, shifted left by 8 - 2 - 2 = 4. At depth 8 the
        // shift is 0. A sample too large for the depth would spill into its neighbour.
        out[bit / 8] |= png_byte(row[i] << (8 - layout.BitDepth - int(bit % 8)));
      }
    }
  }
  std::vector<png_bytep> rows;
  for (std::vector<png_byte>& r : packed) rows.push_back(r.data());
  TPngWriteJob job;
  job.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, TestPngError, TestPngWarning);
  job.Info = png_create_info_struct(job.Png);
  const bool ok = RunPngWrite(job, layout, width, height, rows.data());
  // Reached after success and after an error jump alike, so both paths free the libpng structures.
  png_destroy_write_struct(&job.Png, &job.Info);
  // A failed write marks the test as failed and yields an empty vector, which callers can test
  // before indexing.
  EXPECT_TRUE(ok);
  return ok ? job.Bytes : std::vector<uint8_t>{};
}

// Exact composites onto white for the alphas the tests use.
uint32_t OnWhite(uint32_t c, uint32_t a) {
  // Alpha 51 is exactly 255 / 5, so a multiple of 5 composites without rounding: 100 gives 20 +
  // 204 = 224. The two checks below catch a new alpha or colour for which this shortcut would be
  // wrong.
  if (a == 255) return c;
  if (a == 0) return 255;
  EXPECT_EQ(a, 51u);
  EXPECT_EQ(c % 5, 0u);
  return c / 5 + 204;  // c * 0.2 + 255 * 0.8
}

// Transparent, one fifth and opaque, the values OnWhite can handle. Position modulo 3 or palette
// index modulo 3 picks one.
constexpr uint32_t kAlphas[] = {0, 51, 255};

// ---- Colour types --------------------------------------------------------

struct TPngCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, without duplicates.
  const char* Name;
  int ColorType;
  int BitDepth;
  bool Interlaced = false;
  // Means a list of alphas for palette images and a single transparent colour for grey and RGB;
  // the types with an alpha channel leave it false.
  bool Transparency = false;  // tRNS chunk
  int PaletteSize = 0;
  friend void PrintTo(const TPngCase& c, std::ostream* os) { *os << c.Name; }
};

const TPngCase kPngCases[] = {
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16},
    {"Grey8ColourKey", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, 2},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false, 4},
    {"Palette4Short", PNG_COLOR_TYPE_PALETTE, 4, false, false, 13},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, 200},
    {"Palette8Transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, 200},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16},
    {"Rgb8ColourKey", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"Grey2Interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
    {"GreyAlpha8Interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true},
    {"Palette4TransparencyInterlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true, 16},
    {"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true},
    {"Rgba16Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
};

// Enough rows and columns for every interlace pass.
constexpr int kPngW = 11;
// Pixel subtracts multiples of x and y from its blues, so larger sizes need care: at (10, 8) the
// RGB blue is 255 - 90 - 104 = 61, and it must not drop below zero.
constexpr int kPngH = 9;

uint32_t Grey(uint32_t g) { return Rgb(g, g, g); }

constexpr uint32_t kGreyKey = 23;  // the grey of pixel (1, 0)

// A 16-bit sample near c * 257: odd columns add 100, which rounds back to c
// but would change the high byte alone for c >= 156.
uint32_t Wide(uint32_t c, int x) { return c * 257 + (c < 255 && x % 2 ? 100 : 0); }

png_color PaletteColour(int i) {
  // Gives multiples of 5 for the indexes that pixels use, at most 10 * 3 + 8 * 5 = 70, as OnWhite
  // needs for alpha 51.
  return {png_byte(i * 15 % 255), png_byte((i * 40 + 5) % 255), png_byte((250 - i * 5 + 255) % 255)};
}

// Fills the samples of one pixel and returns the pixel the decoder must give.
uint32_t Pixel(const TPngCase& c, int x, int y, std::vector<uint32_t>& out) {
  // Appends as many samples as the colour type has channels, so the pixels of a row must be asked
  // for from left to right.
  const bool wide = c.BitDepth == 16;
  const uint32_t alpha = kAlphas[(x + y) % 3];
  // Multiples of 5, so a composite with alpha 51 stays exact.
  const uint32_t r5 = uint32_t((x * 7 + y * 3) % 52 * 5), g5 = uint32_t((x * 2 + y * 11) % 52 * 5),
                 b5 = uint32_t((51 - x - y) * 5);
  switch (c.ColorType) {
    case PNG_COLOR_TYPE_GRAY: {
      if (c.BitDepth < 8) {
        const uint32_t max = (1u << c.BitDepth) - 1;
        const uint32_t s = uint32_t(x * 3 + y * 5) % (max + 1);
        out.push_back(s);
        // 255 divides evenly by 1, 3 and 15, so the scaling is exact: at depth 2, sample 2 becomes
        // 2 * 85 = 170.
        return Grey(s * (255 / max));
      }
      const uint32_t g = uint32_t(x * 23 + y * 31) % 256;
      // Grey 200 in an odd column is stored as 51400 + 100 = 51500. Its high byte is 201 while the
      // nearest 8-bit value is 200, so a decoder that just drops the low byte fails.
      out.push_back(wide ? Wide(g, x) : g);
      return c.Transparency && g == kGreyKey ? Grey(255) : Grey(g);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      out.push_back(wide ? Wide(r5, x) : r5);
      // Times 257 widens exactly: 51 becomes 13107, still one fifth of 65535.
      out.push_back(wide ? alpha * 257 : alpha);
      return Grey(OnWhite(r5, alpha));
    case PNG_COLOR_TYPE_PALETTE: {
      // The remainder keeps indexes inside palettes shorter than the bit depth allows, such as 13
      // entries at 4 bits.
      const int i = (x * 3 + y * 5) % c.PaletteSize;
      out.push_back(uint32_t(i));
      const png_color p = PaletteColour(i);
      // Assumes that every entry has an alpha; the test corrects the last three entries
      // afterwards.
      const uint32_t a = c.Transparency ? kAlphas[i % 3] : 255;
      return Rgb(OnWhite(p.red, a), OnWhite(p.green, a), OnWhite(p.blue, a));
    }
    case PNG_COLOR_TYPE_RGB: {
      const uint32_t r = uint32_t(x * 23 + y * 7) % 256, g = uint32_t(x * 5 + y * 40) % 256,
                     b = uint32_t(255 - x * 9 - y * 13);
      for (uint32_t v : {r, g, b}) out.push_back(wide ? Wide(v, x) : v);
      // The key matches this pixel alone: another one with the same blue would need 9x + 13y = 31,
      // which only (2, 1) solves within the image.
      return c.Transparency && x == 2 && y == 1 ? Grey(255) : Rgb(r, g, b);
    }
    default:
      for (uint32_t v : {r5, g5, b5}) out.push_back(wide ? Wide(v, x) : v);
      out.push_back(wide ? alpha * 257 : alpha);
      return Rgb(OnWhite(r5, alpha), OnWhite(g5, alpha), OnWhite(b5, alpha));
  }
}

class PngColourTable : public testing::TestWithParam<TPngCase> {};

TEST_P(PngColourTable, DecodesExactly) {
  const TPngCase& c = GetParam();
  TPngWriteLayout layout;
  layout.ColorType = c.ColorType;
  layout.BitDepth = c.BitDepth;
  layout.Interlaced = c.Interlaced;
  for (int i = 0; i < c.PaletteSize; ++i) layout.Palette.push_back(PaletteColour(i));
  if (c.ColorType == PNG_COLOR_TYPE_PALETTE && c.Transparency)
    for (int i = 0; i < c.PaletteSize - 3; ++i) layout.PaletteAlpha.push_back(png_byte(kAlphas[i % 3]));
  // Pixel appends to these rows while they also feed the expected image, so file and expectation
  // come from the same values.
  std::vector<std::vector<uint32_t>> samples(kPngH);
  std::vector<uint32_t> expected;
  for (int y = 0; y < kPngH; ++y)
    for (int x = 0; x < kPngW; ++x) expected.push_back(Pixel(c, x, y, samples[size_t(y)]));
  if (c.ColorType == PNG_COLOR_TYPE_PALETTE && c.Transparency) {
    // The last entries have no tRNS value: they stay opaque.
    for (int y = 0; y < kPngH; ++y)
      for (int x = 0; x < kPngW; ++x) {
        const int i = int(samples[size_t(y)][size_t(x)]);
        // Only the 16-entry palette gets here, for instance pixel (1, 2) with index 3 + 10 = 13.
        // In the 200-entry palette the pixels stop at index 70.
        if (i >= c.PaletteSize - 3) {
          const png_color p = PaletteColour(i);
          expected[size_t(y * kPngW + x)] = Rgb(p.red, p.green, p.blue);
        }
      }
  }
  if (c.Transparency && c.ColorType == PNG_COLOR_TYPE_GRAY) {
    layout.HasKey = true;
    layout.Key.gray = kGreyKey;
  }
  if (c.Transparency && c.ColorType == PNG_COLOR_TYPE_RGB) {
    layout.HasKey = true;
    // Three samples per pixel put the red of column 2 at 2 * 3 = 6. Changing the keyed pixel in
    // Pixel means changing these indexes too.
    layout.Key.red = png_uint_16(samples[1][6]);  // pixel (2, 1)
    layout.Key.green = png_uint_16(samples[1][7]);
    layout.Key.blue = png_uint_16(samples[1][8]);
  }
  const std::vector<uint8_t> file = WritePng(layout, kPngW, kPngH, samples);
  ASSERT_FALSE(file.empty());
  // Makes sure the file really has the layout under test before the decoder is judged by it.
  ASSERT_EQ(file[kIhdrColorTypeAt], c.ColorType);
  ASSERT_EQ(file[kIhdrInterlaceAt], c.Interlaced ? 1 : 0);

  // Starts from a filled target, so a successful decode must replace old contents and not add to
  // them.
  TDecodedImage image = Sentinel();
  const TCodecResult result = DecodePng(file.data(), file.size(), image);
  ASSERT_TRUE(result.Ok) << result.Error;
  ExpectSameImage(image, kPngW, kPngH, expected);
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngColourTable, testing::ValuesIn(kPngCases),
                         [](const testing::TestParamInfo<TPngCase>& info) { return std::string(info.param.Name); });

// Alphas that do not divide evenly: the composite rounds to nearest.
TEST(PngCodec, AlphaCompositesOntoWhiteRounded) {
  TPngWriteLayout layout;
  layout.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  // Three pixels of four samples each. The green of the second is (10 * 100 + 255 * 155) / 255 =
  // 158.92 and must become 159, so truncating fails.
  const std::vector<uint8_t> file = WritePng(layout, 3, 1, {{1, 200, 10, 128, 200, 10, 1, 100, 10, 1, 200, 200}});
  TDecodedImage image;
  ASSERT_TRUE(DecodePng(file.data(), file.size(), image).Ok);
  // e.g. red of the first: (1 * 128 + 255 * 127) / 255 = 127.502
  ExpectSameImage(image, 3, 1, {Rgb(128, 227, 132), Rgb(233, 159, 155), Rgb(63, 56, 212)});
}

// ---- Round trips -----------------------------------------------------------

TDecodedImage Pattern(int32_t width, int32_t height) {
  TDecodedImage image;
  image.Width = width;
  image.Height = height;
  // The top byte takes x * y modulo 256, so it differs between pixels; the encoder has to ignore
  // it.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.Pixels.push_back(uint32_t(x * y) << 24 | uint32_t(x * 37 + y) % 256 << 16 |
                             uint32_t(y * 41 + 3 * x) % 256 << 8 | uint32_t(x ^ y) % 256);
  return image;
}

TEST(PngCodec, RoundTripIsExactAndWritesEightBitRgb) {
  // The smallest image, odd sides, and a width of 300 that needs more than the lowest byte of its
  // IHDR field.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{300, 2}}) {
    const TDecodedImage source = Pattern(width, height);  // marker bytes vary: they must not matter
    std::vector<uint8_t> file;
    ASSERT_TRUE(EncodePng(source, file).Ok);
    EXPECT_EQ(Be32(file, kIhdrWidthAt), uint32_t(width));
    EXPECT_EQ(Be32(file, kIhdrHeightAt), uint32_t(height));
    EXPECT_EQ(file[kIhdrDepthAt], 8);
    EXPECT_EQ(file[kIhdrColorTypeAt], PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(file[kIhdrInterlaceAt], 0);
    TDecodedImage image = Sentinel();
    ASSERT_TRUE(DecodePng(file.data(), file.size(), image).Ok);
    std::vector<uint32_t> expected;
    // Whatever the source had in its top byte, the decoder returns 0xFF there.
    for (uint32_t p : source.Pixels) expected.push_back(p | 0xFF000000);
    ExpectSameImage(image, width, height, expected);
  }
}

TEST(PngCodec, EncodeRefusesMalformedImagesAndLeavesOutput) {
  TDecodedImage empty;
  TDecodedImage wrongCount = Pattern(4, 4);
  // 17 pixels for a 4 x 4 image; the next case keeps 16 pixels but claims a height of 0.
  wrongCount.Pixels.push_back(0);
  TDecodedImage zeroHeight = Pattern(4, 4);
  zeroHeight.Height = 0;
  for (const TDecodedImage* image : {&empty, &wrongCount, &zeroHeight}) {
    // A known byte in the output shows whether a refused encode cleared or appended to it.
    std::vector<uint8_t> out = {9};
    EXPECT_FALSE(EncodePng(*image, out).Ok);
    EXPECT_EQ(out, std::vector<uint8_t>{9});
  }
}

// ---- Damaged files -----------------------------------------------------------

std::vector<uint8_t> GoodPng() {
  std::vector<uint8_t> file;
  EncodePng(Pattern(13, 7), file);
  return file;
}

// Puts index at pixel (2, 0) and uses 0 and 1 elsewhere, so entries must be at least 2 for index
// to be the only possible fault.
std::vector<uint8_t> PalettePng(int entries, uint32_t index) {
  TPngWriteLayout layout;
  layout.ColorType = PNG_COLOR_TYPE_PALETTE;
  layout.BitDepth = 8;
  for (int i = 0; i < entries; ++i) layout.Palette.push_back(PaletteColour(i));
  return WritePng(layout, 3, 2, {{0, 1, index}, {1, 1, 1}});
}

// Removes the first chunk of the given type.
std::vector<uint8_t> WithoutChunk(std::vector<uint8_t> f, const char* type) {
  for (size_t at = 8; at + 12 <= f.size();) {
    const uint32_t length = Be32(f, at);
    if (std::memcmp(f.data() + at + 4, type, 4) == 0) {
      // Takes out length, type, data and CRC together. The other chunks stay valid because each
      // CRC covers its own chunk only.
      f.erase(f.begin() + ptrdiff_t(at), f.begin() + ptrdiff_t(at + 12 + length));
      return f;
    }
    at += 12 + length;
  }
  return f;
}

// Works on its own copy and repairs the CRCs, so a refusal is due to the field's value and not the
// checksum. Calls can be nested to patch several fields.
std::vector<uint8_t> PatchedIhdr(std::vector<uint8_t> f, size_t at, uint32_t value, int bytes) {
  if (bytes == 4)
    SetBe32(f, at, value);
  else
    f[at] = uint8_t(value);
  FixCrcs(f);
  return f;
}

struct TPngDamage {
  const char* Name;
  std::vector<uint8_t> File;
  const char* Error;
};

TEST(PngCodec, DamagedFilesAreRefusedAndTargetUntouched) {
  constexpr const char* kTooLarge = "The image is too large: at most 100 million pixels can be opened.";
  constexpr const char* kDamaged = "The PNG file is damaged.";
  const std::vector<uint8_t> good = GoodPng();
  std::vector<uint8_t> wrongSignature = good;
  wrongSignature[1] = 'Q';
  std::vector<uint8_t> badHeaderCrc = good;
  // Turns the width 13 into 12, which is valid in itself, and leaves the CRC stale, so the
  // checksum is the one thing wrong with the header.
  badHeaderCrc[kIhdrWidthAt + 3] ^= 1;
  std::vector<uint8_t> badDataCrc = good;
  // The closing IEND chunk takes 12 bytes and the CRC of the IDAT before it 4, so 20 from the end
  // falls in the compressed data.
  badDataCrc[good.size() - 20] ^= 0x10;  // inside the last IDAT
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 30);
  // Each case should have a single reason to fail. 20000 x 5001 is 100,020,000 pixels, just past
  // the limit, and the file without PLTE uses index 2, which its three entries did cover.
  const TPngDamage cases[] = {
      {"Empty", {}, "This is not a PNG file."},
      {"WrongSignature", wrongSignature, "This is not a PNG file."},
      {"Truncated", cut, "The PNG file is truncated."},
      {"HeaderCrc", badHeaderCrc, kDamaged},
      {"DataCrc", badDataCrc, kDamaged},
      // Past 100 million pixels the size alone refuses it; within them a
      // long side is fine and only the short image data is refused.
      {"PixelsOverLimit", PatchedIhdr(PatchedIhdr(good, kIhdrWidthAt, 20000, 4), kIhdrHeightAt, 5001, 4), kTooLarge},
      {"LongStripButNoData", PatchedIhdr(PatchedIhdr(good, kIhdrWidthAt, 1, 4), kIhdrHeightAt, 900000, 4), kDamaged},
      // The library keeps each side to a million pixels.
      {"WidthPastLibraryLimit", PatchedIhdr(good, kIhdrWidthAt, 1000001, 4), kDamaged},
      {"WidthPastFormatLimit", PatchedIhdr(good, kIhdrWidthAt, 0x7FFFFFFF, 4), kDamaged},
      {"ZeroWidth", PatchedIhdr(good, kIhdrWidthAt, 0, 4), kDamaged},
      {"ZeroHeight", PatchedIhdr(good, kIhdrHeightAt, 0, 4), kDamaged},
      {"BitDepth3", PatchedIhdr(good, kIhdrDepthAt, 3, 1), kDamaged},
      {"ColourType5", PatchedIhdr(good, kIhdrColorTypeAt, 5, 1), kDamaged},
      {"IndexPastPalette", PalettePng(3, 7), "The PNG file uses a colour that is not in its palette."},
      {"PaletteMissing", WithoutChunk(PalettePng(3, 2), "PLTE"), kDamaged},
      {"ImageDataMissing", WithoutChunk(good, "IDAT"), kDamaged},
  };
  for (const TPngDamage& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecodedImage image = Sentinel();
    // The decoder must report through its result alone; messages printed to stderr by the library
    // would fail the test. Each capture has to be closed by GetCapturedStderr before the next one
    // starts.
    testing::internal::CaptureStderr();
    const TCodecResult result = DecodePng(c.File.data(), c.File.size(), image);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, c.Error);
    ExpectSentinel(image);
  }
}

// ---- Files that cost more than their image --------------------------------

// Where the chunk of the given type starts, or the size when there is none.
size_t FindChunk(const std::vector<uint8_t>& f, const char* type) {
  // Steps from chunk to chunk, so the same four letters inside some chunk's data are not taken for
  // a type. The result points at the length field, 4 bytes before the type.
  for (size_t at = 8; at + 12 <= f.size(); at += 12 + Be32(f, at))
    if (std::memcmp(f.data() + at + 4, type, 4) == 0) return at;
  return f.size();
}

std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  // Room for length and type; the data follows, then 4 bytes for the CRC. A 13-byte IHDR thus
  // comes to 25 bytes.
  std::vector<uint8_t> chunk(8);
  SetBe32(chunk, 0, uint32_t(data.size()));
  std::memcpy(chunk.data() + 4, type, 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  chunk.resize(chunk.size() + 4);
  SetBe32(chunk, chunk.size() - 4, Crc32(chunk.data() + 4, data.size() + 4));
  return chunk;
}

// Chunks that are not the image cost nothing however much they unpack to:
// a text chunk of a few kilobytes inflates to 8 MB, and the library would
// keep every one of them until the decode ends.
TEST(PngCodec, CompressedTextIsPassedOver) {
  TPngWriteLayout layout;
  layout.CompressedText = std::string(7'900'000, 'a');
  const std::vector<uint8_t> one = WritePng(layout, 2, 1, {{1, 2, 3, 4, 5, 6}});
  const size_t at = FindChunk(one, "zTXt");
  ASSERT_LT(at, one.size());
  // The whole chunk with its 12 bytes of framing, so copies of it can be inserted without touching
  // their CRCs.
  const std::vector<uint8_t> text(one.begin() + ptrdiff_t(at), one.begin() + ptrdiff_t(at + 12 + Be32(one, at)));
  std::vector<uint8_t> file(one.begin(), one.begin() + ptrdiff_t(at));
  for (int i = 0; i < 60; ++i) file.insert(file.end(), text.begin(), text.end());
  // Goes on behind the original text chunk, which the 60 copies replace.
  file.insert(file.end(), one.begin() + ptrdiff_t(at + text.size()), one.end());

  TDecodedImage image;
  const TPeakMemoryWatch watch;
  ASSERT_TRUE(watch.Watching());
  const TCodecResult result = DecodePng(file.data(), file.size(), image);
  // Keeping all 60 texts would take 60 * 7.9 million = 474 million bytes, far beyond this 64 MiB.
  // It is checked before the result, so memory is judged even if the decode fails.
  EXPECT_LT(watch.Growth(), int64_t(64) << 20);
  ASSERT_TRUE(result.Ok) << result.Error;
  ExpectSameImage(image, 2, 1, {Rgb(1, 2, 3), Rgb(4, 5, 6)});
}

// A header that declares far more rows than its image data could unpack to
// is refused before the pixels are allocated; deflate packs at most 1032 to
// 1, so the bytes there bound what an honest file holds.
TEST(PngCodec, ImageDataTooShortForTheHeaderIsRefusedBeforeAllocating) {
  // The last three bytes, compression, filter and interlace, stay 0. 10000 x 10000 is exactly 100
  // million pixels, which is not past the size limit, so the refusal has to come from the image
  // data.
  std::vector<uint8_t> header(13);
  SetBe32(header, 0, 10000);
  SetBe32(header, 4, 10000);
  header[8] = 8;
  header[9] = PNG_COLOR_TYPE_RGB_ALPHA;
  const std::vector<uint8_t> good = GoodPng();
  // From here to the end the good file supplies image data for 13 x 7 RGB pixels, 7 * (1 + 39) =
  // 280 bytes unpacked, where the new header calls for 10000 * 40001.
  const size_t data = FindChunk(good, "IDAT");
  std::vector<uint8_t> file(good.begin(), good.begin() + 8);
  for (const std::vector<uint8_t>& chunk :
       {Chunk("IHDR", header), std::vector<uint8_t>(good.begin() + ptrdiff_t(data), good.end())})
    file.insert(file.end(), chunk.begin(), chunk.end());

  TDecodedImage image = Sentinel();
  const TPeakMemoryWatch watch;
  ASSERT_TRUE(watch.Watching());
  const TCodecResult result = DecodePng(file.data(), file.size(), image);
  // The pixels alone would need 400 million bytes at four each, so allocating and filling them
  // before the refusal would break this bound.
  EXPECT_LT(watch.Growth(), int64_t(64) << 20);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, "The PNG file is damaged.");
  ExpectSentinel(image);
}

TEST(PngCodec, EveryPrefixIsRefused) {
  // Decodes the whole file first, then each shorter length from 0 up, so even a file that lacks
  // just the last byte of IEND must be refused.
  ExpectPrefixesRefused(DecodePng, GoodPng());
  TPngWriteLayout layout;
  layout.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  layout.Interlaced = true;
  // Two samples per pixel, grey and alpha, for 9 columns. With interlacing, a cut can also fall
  // between two passes.
  std::vector<std::vector<uint32_t>> samples(9, std::vector<uint32_t>(2 * 9, 77));
  ExpectPrefixesRefused(DecodePng, WritePng(layout, 9, 9, samples));
}

// Flipped bytes with the CRCs made right again, so the damage reaches the
// chunk parsers and the decompressor.
TEST(PngCodec, FlippedBytesNeverEscape) {
  TPngWriteLayout palette;
  palette.ColorType = PNG_COLOR_TYPE_PALETTE;
  palette.BitDepth = 4;
  palette.Interlaced = true;
  for (int i = 0; i < 16; ++i) palette.Palette.push_back(PaletteColour(i));
  // Three alphas for 16 entries, so the short tRNS chunk gets damaged along with the rest.
  palette.PaletteAlpha = {0, 51, 255};
  std::vector<std::vector<uint32_t>> indexes(9, std::vector<uint32_t>(9));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) indexes[size_t(y)][size_t(x)] = uint32_t(x + y) % 16;
  for (const std::vector<uint8_t>& good : {GoodPng(), WritePng(palette, 9, 9, indexes)})
    for (size_t at = 8; at < good.size(); ++at)
      for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> file = good;
        file[at] ^= flip;
        // A flip inside a CRC field is undone here and the file is good again, while a flipped
        // length can stop the repair early. That is why the check accepts a whole image as well as
        // a refusal.
        FixCrcs(file);
        ExpectWholeOrRefused(DecodePng, file);
      }
}

}  // namespace
}  // namespace quillora
