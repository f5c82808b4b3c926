/*
 * Exercises EncodeJpeg and DecodeJpeg on in-memory files: closeness of round trips, colour kinds,
 * warnings, size limits and damage. Ordinary inputs come from Encode, while WriteJpeg drives
 * libjpeg directly for progressive, grey, CMYK and YCCK files or custom scan lists. The damage
 * tests start from a good file, find a segment with FindMarker, patch or cut bytes there, and
 * expect a refusal. Targets are often preset with Sentinel() to show that a failed decode leaves
 * them alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include "core/image_codec.h"
#include "core/image_test_files.h"
#include "core/peak_memory.h"

namespace quillora {
namespace {

using namespace testfiles;

// ---- Files written with libjpeg directly, for inputs our encoder never makes.

struct TTestJpegError {
  // Must stay the first member: libjpeg hands back a pointer to this part in info->err, and
  // TestJpegError casts it to the whole struct.
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp in RunJpegWrite,
// which then returns false.
void TestJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<TTestJpegError*>(info->err)->Jump, 1); }
void TestJpegMessage(j_common_ptr, int) {}

struct TJpegWriteLayout {
  // Also decides how many bytes each sample pixel takes: 1 for grey, 4 for CMYK, otherwise 3.
  J_COLOR_SPACE In = JCS_RGB;  // what the samples are
  J_COLOR_SPACE Stored = JCS_YCbCr;
  bool Progressive = false;
  bool AdobeMarker = true;  // libjpeg's default for CMYK and YCCK
};

// Lives in WriteJpeg's frame rather than RunJpegWrite's, so the buffer pointer, size and libjpeg
// state are still usable after a longjmp ends the write.
struct TJpegWriteJob {
  jpeg_compress_struct Info;
  TTestJpegError Error;
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
};

bool RunJpegWrite(TJpegWriteJob& job, const TJpegWriteLayout& layout, int width, int height, const uint8_t* samples,
                  const std::vector<jpeg_scan_info>& scans) {
  // Has to precede the first libjpeg call, since even jpeg_create_compress can report an error.
  // Nothing below in this function has a destructor, so the jump skips no cleanup.
  if (setjmp(job.Error.Jump)) return false;
  jpeg_create_compress(&job.Info);
  jpeg_mem_dest(&job.Info, &job.Buffer, &job.Size);
  job.Info.image_width = JDIMENSION(width);
  job.Info.image_height = JDIMENSION(height);
  job.Info.input_components = layout.In == JCS_GRAYSCALE ? 1 : layout.In == JCS_CMYK ? 4 : 3;
  job.Info.in_color_space = layout.In;
  // Reads in_color_space, so that must be set already, and it resets the other parameters, so
  // every choice of the layout has to follow it.
  jpeg_set_defaults(&job.Info);
  jpeg_set_colorspace(&job.Info, layout.Stored);
  // jpeg_set_colorspace sets this flag itself, so the layout's value must be written after that
  // call.
  job.Info.write_Adobe_marker = layout.AdobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&job.Info, 95, TRUE);
  // Builds its scan list from the components that jpeg_set_colorspace defined, so it cannot move
  // above that call.
  if (layout.Progressive) jpeg_simple_progression(&job.Info);
  if (!scans.empty()) {
    // libjpeg keeps only this pointer, so the caller's vector must live until compression ends.
    job.Info.scan_info = scans.data();
    job.Info.num_scans = int(scans.size());
  }
  jpeg_start_compress(&job.Info, TRUE);
  const size_t stride = size_t(width) * size_t(job.Info.input_components);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop. For 96 RGB pixels
  // the stride is 288, so row 2 starts at byte 576.
  while (job.Info.next_scanline < job.Info.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(samples + job.Info.next_scanline * stride);
    jpeg_write_scanlines(&job.Info, &row, 1);
  }
  jpeg_finish_compress(&job.Info);
  return true;
}

// Scans, when given, are the progression instead of libjpeg's own.
std::vector<uint8_t> WriteJpeg(const TJpegWriteLayout& layout, int width, int height, const std::vector<uint8_t>& samples,
                               const std::vector<jpeg_scan_info>& scans = {}) {
  // Zeroed so that jpeg_destroy_compress finds a null memory manager, which it accepts, if
  // creation itself fails.
  TJpegWriteJob job{};
  // Fills in every handler, so the two replacements come after it. The error manager must also be
  // attached before jpeg_create_compress runs.
  job.Info.err = jpeg_std_error(&job.Error.Pub);
  job.Error.Pub.error_exit = TestJpegError;
  job.Error.Pub.emit_message = TestJpegMessage;
  std::vector<uint8_t> file;
  // An empty vector tells the caller that the write failed.
  if (RunJpegWrite(job, layout, width, height, samples.data(), scans)) file.assign(job.Buffer, job.Buffer + job.Size);
  jpeg_destroy_compress(&job.Info);
  if (!file.empty()) std::free(job.Buffer);
  return file;
}

// Returns the largest gap in any of the three low bytes; the top byte is ignored. For 0xFF102030
// against 0xFF122530 the gaps are 0, 5 and 2, so the result is 5.
int ChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8)
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

// Red grows by 4 per column, green by 5 per row, and blue falls by 1 in both directions, so
// swapped channels or rows show up. At 64 x 48 the extremes are 252 for red, 235 for green and 145
// for blue. The marker fills the top byte.
TDecodedImage Gradient(int32_t width, int32_t height, uint32_t marker = 0xFF000000) {
  TDecodedImage image;
  image.Width = width;
  image.Height = height;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.Pixels.push_back(marker | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(255 - x - y));
  return image;
}

std::vector<uint8_t> Encode(const TDecodedImage& image, int quality) {
  std::vector<uint8_t> file;
  const TCodecResult result = EncodeJpeg(image, quality, file);
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
  // one.
  EXPECT_TRUE(result.Ok) << result.Error;
  return file;
}

// ---- Round trips -------------------------------------------------------

struct TQualityCase {
  int Quality;
  int MaxError;     // worst channel of any pixel
  double MeanError;  // mean of the worst channel per pixel
};

// Bounds measured on this gradient with some room; a wrong channel order or
// row order is off by far more.
TEST(JpegCodec, RoundTripStaysCloseAtEveryQuality) {
  const TDecodedImage source = Gradient(64, 48);
  const TQualityCase cases[] = {{100, 5, 1.2}, {90, 8, 2.0}, {75, 12, 3.0}, {50, 16, 4.0}};
  // Lets the first case pass the size check. The cases must stay ordered from highest to lowest
  // quality for the comparison to hold.
  size_t previousSize = SIZE_MAX;
  for (const TQualityCase& c : cases) {
    SCOPED_TRACE(c.Quality);
    const std::vector<uint8_t> file = Encode(source, c.Quality);
    EXPECT_LT(file.size(), previousSize);  // lower quality, smaller file
    previousSize = file.size();
    TDecodedImage image = Sentinel();
    const TCodecResult result = DecodeJpeg(file.data(), file.size(), image);
    ASSERT_TRUE(result.Ok) << result.Error;
    ASSERT_EQ(image.Width, 64);
    ASSERT_EQ(image.Height, 48);
    ASSERT_EQ(image.Pixels.size(), source.Pixels.size());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < source.Pixels.size(); ++i) {
      // The decoder has to deliver opaque pixels; ChannelDifference would not notice a wrong top
      // byte.
      ASSERT_EQ(image.Pixels[i] >> 24, 0xFFu);
      const int d = ChannelDifference(image.Pixels[i], source.Pixels[i]);
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LE(worst, c.MaxError);
    EXPECT_LE(sum / double(source.Pixels.size()), c.MeanError);
  }
}

// Thin red lines on white: with the colour at half resolution their red
// bleeds into the white beside them.
TEST(JpegCodec, HighQualityKeepsColourEdgesSharp) {
  TDecodedImage source;
  source.Width = 48;
  source.Height = 32;
  // The period of three makes every red column share its pair with a white one when columns are
  // averaged in twos: column 1 with 0, column 4 with 5.
  for (int32_t y = 0; y < source.Height; ++y)
    for (int32_t x = 0; x < source.Width; ++x) source.Pixels.push_back(x % 3 == 1 ? 0xFFFF0000u : 0xFFFFFFFFu);
  for (const int quality : {kJpegFullChromaQuality, 100}) {
    SCOPED_TRACE(quality);
    const std::vector<uint8_t> file = Encode(source, quality);
    TDecodedImage image;
    ASSERT_TRUE(DecodeJpeg(file.data(), file.size(), image).Ok);
    ASSERT_EQ(image.Pixels.size(), source.Pixels.size());
    int worst = 0;
    for (size_t i = 0; i < source.Pixels.size(); ++i)
      worst = std::max(worst, ChannelDifference(image.Pixels[i], source.Pixels[i]));
    EXPECT_LE(worst, 12);
  }
}

// Compares whole files byte for byte. The difference between qualities 1 and 2 shows that the
// lower bound is not held any higher than 1, and the last check shows that a zero top byte encodes
// like 0xFF.
TEST(JpegCodec, QualityIsHeldToOneToHundredAndMarkerIgnored) {
  const TDecodedImage source = Gradient(24, 16);
  EXPECT_EQ(Encode(source, 0), Encode(source, 1));
  EXPECT_EQ(Encode(source, -50), Encode(source, 1));
  EXPECT_EQ(Encode(source, 101), Encode(source, 100));
  EXPECT_EQ(Encode(source, 1000), Encode(source, 100));
  EXPECT_NE(Encode(source, 1), Encode(source, 2));
  EXPECT_LT(Encode(source, 1).size(), Encode(source, 100).size());
  EXPECT_EQ(Encode(Gradient(24, 16, 0x00000000), 80), Encode(source, 80));
}

TEST(JpegCodec, EncodeRefusesMalformedImagesAndLeavesOutput) {
  TDecodedImage empty;
  TDecodedImage wrongCount = Gradient(4, 4);
  wrongCount.Pixels.pop_back();
  // -4 times -4 is 16, which matches the pixel count, so a check of the product alone would let
  // this image through.
  TDecodedImage negative = Gradient(4, 4);
  negative.Width = -4;
  negative.Height = -4;
  for (const TDecodedImage* image : {&empty, &wrongCount, &negative}) {
    std::vector<uint8_t> out = {1, 2, 3};
    const TCodecResult result = EncodeJpeg(*image, 80, out);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.empty());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
}

// ---- Inputs of every colour kind ---------------------------------------

// Flat 16 x 16 blocks side by side; only the inner 8 x 8 of each is
// compared, where neither block edges nor chroma upsampling reach.
struct TInk {
  // Ink amounts, where 0 is none and 255 is full coverage.
  uint8_t C, M, Y, K;
  uint32_t Expected;
};
// Each colour channel is (255 - ink) * (255 - K) / 255. The second entry has M = 255 and K = 51:
// red and blue are 255 * 204 / 255 = 204, and green is 0.
const TInk kInks[] = {
    {255, 0, 0, 0, Rgb(0, 255, 255)},     {0, 255, 0, 51, Rgb(204, 0, 204)}, {0, 0, 0, 128, Rgb(127, 127, 127)},
    {0, 0, 0, 0, Rgb(255, 255, 255)},     {100, 50, 200, 0, Rgb(155, 205, 55)}, {0, 0, 255, 255, Rgb(0, 0, 0)},
};
// With colour at half resolution both ways, a JPEG coding unit covers 16 x 16 pixels, so each flat
// block fills whole units and does not mix with its neighbour.
constexpr int32_t kBlock = 16;
constexpr int32_t kBlocks = int32_t(std::size(kInks));

struct TColourCase {
  const char* Name;
  TJpegWriteLayout Layout;
  bool InvertInk = false;  // Adobe files hold 255 - ink
  // GoogleTest finds this through argument-dependent lookup and prints the name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const TColourCase& c, std::ostream* os) { *os << c.Name; }
};

// The layout values are In, Stored, Progressive and AdobeMarker, in that order. The CMYK case
// without the marker stores plain ink and expects the same colours, so the decoder must let the
// marker decide whether to invert.
const TColourCase kColourCases[] = {
    {"Grey", {JCS_GRAYSCALE, JCS_GRAYSCALE, false, false}},
    {"GreyProgressive", {JCS_GRAYSCALE, JCS_GRAYSCALE, true, false}},
    {"YCbCr", {JCS_RGB, JCS_YCbCr, false, false}},
    {"YCbCrProgressive", {JCS_RGB, JCS_YCbCr, true, false}},
    {"StoredAsRgb", {JCS_RGB, JCS_RGB, false, true}},
    {"CmykAdobeInverted", {JCS_CMYK, JCS_CMYK, false, true}, true},
    {"CmykAdobeInvertedProgressive", {JCS_CMYK, JCS_CMYK, true, true}, true},
    {"CmykWithoutAdobeMarker", {JCS_CMYK, JCS_CMYK, false, false}, false},
    {"YcckAdobeInverted", {JCS_CMYK, JCS_YCCK, false, true}, true},
};

class JpegColourTable : public testing::TestWithParam<TColourCase> {};

TEST_P(JpegColourTable, DecodesToRgb) {
  const TColourCase& c = GetParam();
  // Must agree with input_components in RunJpegWrite, or the rows would be read at the wrong
  // stride.
  const int components = c.Layout.In == JCS_GRAYSCALE ? 1 : c.Layout.In == JCS_CMYK ? 4 : 3;
  const int32_t width = kBlock * kBlocks;
  std::vector<uint8_t> samples;
  for (int32_t y = 0; y < kBlock; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Integer division picks the block: x = 40 gives 40 / 16 = 2, the third ink.
      const TInk& ink = kInks[x / kBlock];
      const uint32_t rgb = ink.Expected;
      if (components == 1) {
        samples.push_back(uint8_t(rgb >> 8));  // the green of each block as grey
      } else if (components == 3) {
        samples.insert(samples.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
      } else {
        // Inverted files store what the ink leaves uncovered: K = 51 is written as 204.
        for (uint8_t v : {ink.C, ink.M, ink.Y, ink.K}) samples.push_back(c.InvertInk ? uint8_t(255 - v) : v);
      }
    }
  const std::vector<uint8_t> file = WriteJpeg(c.Layout, width, kBlock, samples);
  ASSERT_FALSE(file.empty());

  TDecodedImage image = Sentinel();
  const TCodecResult result = DecodeJpeg(file.data(), file.size(), image);
  ASSERT_TRUE(result.Ok) << result.Error;
  ASSERT_EQ(image.Width, width);
  ASSERT_EQ(image.Height, kBlock);
  for (int32_t b = 0; b < kBlocks; ++b) {
    uint32_t expected = kInks[b].Expected;
    // Grey samples were taken from green alone, so green is repeated in all three channels. Block
    // 0, Rgb(0, 255, 255), is therefore expected as white and block 1 as black.
    if (components == 1) expected = Rgb((expected >> 8) & 0xFF, (expected >> 8) & 0xFF, (expected >> 8) & 0xFF);
    // Rows and columns 4 to 11 of each block, leaving a border of 4 pixels on every side.
    for (int32_t y = 4; y < 12; ++y)
      for (int32_t x = b * kBlock + 4; x < b * kBlock + 12; ++x) {
        const uint32_t pixel = image.Pixels[size_t(y) * size_t(width) + size_t(x)];
        ASSERT_EQ(pixel >> 24, 0xFFu);
        ASSERT_LE(ChannelDifference(pixel, expected), 3)
            << "block " << b << std::hex << " got " << pixel << " want " << expected;
      }
  }
}

// The case name becomes the test's suffix, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, JpegColourTable, testing::ValuesIn(kColourCases),
                         [](const testing::TestParamInfo<TColourCase>& info) { return std::string(info.param.Name); });

// ---- Warnings, errors and damaged files ----------------------------------

size_t FindMarker(const std::vector<uint8_t>& file, uint8_t marker) {
  // Starts past the two-byte start marker, so a hit is at least 2 and 0 can mean not found. This
  // is a plain byte search that does not follow segment lengths, so it returns the first matching
  // pair wherever it lies.
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == marker) return i;
  return 0;
}

TEST(JpegCodec, WarningsStaySilentAndDoNotFail) {
  const std::vector<uint8_t> clean = Encode(Gradient(32, 16), 80);
  // Junk between two header segments: libjpeg warns about extraneous data.
  const size_t tables = FindMarker(clean, 0xDB);
  ASSERT_GT(tables, 0u);
  std::vector<uint8_t> file = clean;
  file.insert(file.begin() + ptrdiff_t(tables), {0x00, 0x11, 0x22});

  TDecodedImage expected, image;
  ASSERT_TRUE(DecodeJpeg(clean.data(), clean.size(), expected).Ok);
  // The capture spans the junk, damaged and halved files; for the last two only the silence
  // matters, not their results.
  testing::internal::CaptureStderr();
  const TCodecResult result = DecodeJpeg(file.data(), file.size(), image);
  std::vector<uint8_t> damaged = clean;
  // The marker takes two bytes, the length two and the table number one, so offset 5 is the first
  // table value.
  damaged[tables + 5] ^= 0xFF;  // inside the quantisation table's length or values
  TDecodedImage ignored;
  DecodeJpeg(damaged.data(), damaged.size(), ignored);
  DecodeJpeg(clean.data(), clean.size() / 2, ignored);
  // Ends the capture before the ASSERT below, which could otherwise leave the test with stderr
  // still redirected.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(image.Pixels, expected.Pixels);
}

// A progressive file is included because, cut between scans, it already holds a complete coarse
// picture that could pass for a finished one.
TEST(JpegCodec, EveryPrefixIsRefused) {
  ExpectPrefixesRefused(DecodeJpeg, Encode(Gradient(24, 16), 75));
  ExpectPrefixesRefused(
      DecodeJpeg, WriteJpeg({JCS_RGB, JCS_YCbCr, true, false}, 24, 16, std::vector<uint8_t>(24 * 16 * 3, 99)));
}

TEST(JpegCodec, TruncationIsNamed) {
  const std::vector<uint8_t> file = Encode(Gradient(24, 16), 75);
  TDecodedImage image = Sentinel();
  // Removes the two-byte end marker and the eight bytes before it.
  const TCodecResult result = DecodeJpeg(file.data(), file.size() - 10, image);
  EXPECT_EQ(result.Error, "The JPEG file is truncated.");
  ExpectSentinel(image);
}

// Compressed data that stops early but is closed properly: libjpeg alone
// would pad the rest with grey and report a decoded picture.
TEST(JpegCodec, ScanDataCutShortIsRefused) {
  const std::vector<std::vector<uint8_t>> files = {
      Encode(Gradient(64, 64), 90),
      WriteJpeg({JCS_RGB, JCS_YCbCr, true, false}, 64, 64, std::vector<uint8_t>(64 * 64 * 3, 99)),
      WriteJpeg({JCS_CMYK, JCS_YCCK, false, true}, 64, 64, std::vector<uint8_t>(64 * 64 * 4, 30))};
  for (const std::vector<uint8_t>& good : files) {
    const size_t scan = FindMarker(good, 0xDA);
    ASSERT_GT(scan, 0u);
    // The big-endian length after the marker counts its own two bytes. A scan of three components
    // has length 12, so its data start at scan + 2 + 12 = scan + 14.
    const size_t scanData = scan + 2 + (size_t(good[scan + 2]) << 8 | good[scan + 3]);
    // Keeps eight bytes of compressed data, far too few for 64 x 64 pixels. The end marker added
    // next makes the file look finished, hence the expected text says damaged and not truncated.
    std::vector<uint8_t> file(good.begin(), good.begin() + ptrdiff_t(scanData + 8));
    file.insert(file.end(), {0xFF, 0xD9});
    ExpectRefused(DecodeJpeg, file, "The JPEG file is damaged.");
  }
}

struct TJpegDamage {
  const char* Name;
  // The header holds 16 bits for each side, so values must not exceed 65535.
  uint32_t Width, Height;  // patched into the frame header
  const char* Error;
};

TEST(JpegCodec, FrameSizesAreCheckedBeforeDecoding) {
  // 65000 x 65000 is 4,225,000,000, which no longer fits a signed 32-bit integer, and 10001 x
  // 10000 is 100,010,000, just past the limit. The strip has only 960,000 pixels, so it passes the
  // size check and fails later.
  const TJpegDamage cases[] = {
      {"Huge", 65000, 65000, "The image is too large: at most 100 million pixels can be opened."},
      {"PixelsOverLimit", 10001, 10000, "The image is too large: at most 100 million pixels can be opened."},
      // Within the limit a long side passes; the scan is then too short.
      {"LongStrip", 60000, 16, "The JPEG file is damaged."},
      // The library keeps each side to 65500.
      {"WidthPastLibraryLimit", 65535, 16, "The JPEG file is damaged."},
      {"ZeroWidth", 0, 16, "The JPEG file is damaged."},
      {"ZeroHeight", 24, 0, "The JPEG file is damaged."},
  };
  const std::vector<uint8_t> good = Encode(Gradient(24, 16), 75);
  const size_t frame = FindMarker(good, 0xC0);
  ASSERT_GT(frame, 0u);
  for (const TJpegDamage& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = good;
    // After the marker, the length and the precision byte, height comes first and then width, both
    // high byte first. A width of 60000 is 0xEA60, stored as 0xEA, 0x60.
    file[frame + 5] = uint8_t(c.Height >> 8);
    file[frame + 6] = uint8_t(c.Height);
    file[frame + 7] = uint8_t(c.Width >> 8);
    file[frame + 8] = uint8_t(c.Width);
    ExpectRefused(DecodeJpeg, file, c.Error);
  }
}

TEST(JpegCodec, NotJpegOrGarbageIsRefused) {
  // Besides cut signatures, these include a start marker followed by no marker, a file that ends
  // right after it starts, and a segment that claims 65535 bytes but has two left.
  const std::vector<std::vector<uint8_t>> files = {
      {},
      {0xFF},
      {0xFF, 0xD8},
      {0xFF, 0xD8, 0x00, 0x01},
      {0xFF, 0xD8, 0xFF, 0xD9},
      {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 1, 2},
      {'B', 'M', 0, 0}};
  for (const std::vector<uint8_t>& file : files) {
    TDecodedImage image = Sentinel();
    const TCodecResult result = DecodeJpeg(file.data(), file.size(), image);
    EXPECT_FALSE(result.Ok);
    // Only the presence of a message is required, as these inputs can fail for different reasons.
    EXPECT_FALSE(result.Error.empty());
    ExpectSentinel(image);
  }
}

// A progressive file whose last scan repeats until the scan limit trips:
// libjpeg itself would only warn and keep decoding.
TEST(JpegCodec, EndlessScansAreRefused) {
  const std::vector<uint8_t> good =
      WriteJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, true, false}, 16, 16, std::vector<uint8_t>(256, 100));
  size_t lastScan = 0;
  // Each hit overwrites the previous one, leaving the last scan. Compressed data cannot match by
  // accident, because JPEG puts a 0x00 after every 0xFF data byte.
  for (size_t i = 2; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  // Drops the end marker so that 1200 more copies of the last scan can follow, and a single end
  // marker closes the file again.
  std::vector<uint8_t> file(good.begin(), good.end() - 2);
  const std::vector<uint8_t> scan(good.begin() + ptrdiff_t(lastScan), good.end() - 2);
  for (int i = 0; i < 1200; ++i) file.insert(file.end(), scan.begin(), scan.end());
  file.insert(file.end(), {0xFF, 0xD9});
  ExpectRefused(DecodeJpeg, file, "The JPEG file is damaged.");
}

// A grey progression of one coefficient per scan: the DC, each of the 63
// others, then with Refined a second pass over each of those for its last bit.
std::vector<jpeg_scan_info> OneCoefficientScans(bool Refined) {
  const int low = Refined ? 1 : 0;
  // The values are the component count, the component indices, the first and last coefficient,
  // then the previous and current bit position. The DC has a scan of its own because a progressive
  // scan may not mix it with other coefficients.
  std::vector<jpeg_scan_info> scans = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, low});
  // The first pass left out the lowest bit, and this one goes from bit position 1 to 0. The total
  // becomes 1 + 63 + 63 = 127 scans, against 64 without it.
  if (Refined)
    for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 1, 0});
  return scans;
}

// Every scan is a pass over the picture, so a valid file of many scans
// costs many decodes: past a hundred it is refused, below it decodes.
TEST(JpegCodec, ValidFilesOfTooManyScansAreRefused) {
  const std::vector<uint8_t> samples(16 * 16, 100);
  // Progressive stays false because the scan list itself makes the file progressive.
  const std::vector<uint8_t> many = WriteJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false, false}, 16, 16, samples, OneCoefficientScans(false));
  TDecodedImage image;
  const TCodecResult decoded = DecodeJpeg(many.data(), many.size(), image);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(image.Pixels, std::vector<uint32_t>(16 * 16, Rgb(100, 100, 100)));

  const std::vector<uint8_t> tooMany =
      WriteJpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false, false}, 16, 16, samples, OneCoefficientScans(true));
  // Shows that libjpeg accepted the scan list; an empty file would be refused for another reason.
  ASSERT_FALSE(tooMany.empty());
  ExpectRefused(DecodeJpeg, tooMany, "The JPEG file is damaged.");
}

// A frame header that declares far more rows than the data hold costs the
// rows the data give, not the declared picture.
TEST(JpegCodec, FrameLargerThanItsDataIsRefusedWithoutTakingItsSize) {
  std::vector<uint8_t> file = Encode(Gradient(24, 16), 75);
  const size_t frame = FindMarker(file, 0xC0);
  ASSERT_GT(frame, 0u);
  // Patches height and width to 10000 each, stored as 0x27, 0x10. The product is exactly 100
  // million, which the limit still allows, so the size check alone does not stop this file.
  for (const size_t at : {frame + 5, frame + 7}) {
    file[at] = uint8_t(10000 >> 8);
    file[at + 1] = uint8_t(10000 & 0xFF);
  }
  const TPeakMemoryWatch watch;
  ASSERT_TRUE(watch.Watching());
  TDecodedImage image = Sentinel();
  const TCodecResult result = DecodeJpeg(file.data(), file.size(), image);
  // 64 MiB is far below the 400 million bytes that the declared picture would need at four bytes
  // per pixel.
  EXPECT_LT(watch.Growth(), int64_t(64) << 20);
  EXPECT_FALSE(result.Ok);
  ExpectSentinel(image);
}

TEST(JpegCodec, FlippedBytesNeverEscape) {
  const std::vector<std::vector<uint8_t>> files = {
      Encode(Gradient(24, 16), 75),
      WriteJpeg({JCS_RGB, JCS_YCbCr, true, false}, 24, 16, std::vector<uint8_t>(24 * 16 * 3, 99)),
      WriteJpeg({JCS_CMYK, JCS_YCCK, false, true}, 16, 8, std::vector<uint8_t>(16 * 8 * 4, 30))};
  // Damages one byte at a time, in its lowest bit, its highest bit or all bits. Some flips still
  // leave a decodable file, so either a whole picture or a refusal is accepted.
  for (const std::vector<uint8_t>& good : files)
    for (size_t at = 0; at < good.size(); ++at)
      for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> file = good;
        file[at] ^= flip;
        ExpectWholeOrRefused(DecodeJpeg, file);
      }
}

}  // namespace
}  // namespace quillora
