/*
 * Saves small canvases as 24-bit BMP files and compares the result byte for byte with files built
 * by hand. The expected bytes are a header made from size, width and height, followed by the pixel
 * rows from bottom to top. The widths are chosen so that a row needs three, one or no padding
 * bytes, and one row is very long.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/true_canvas.h"
#include "temp_folder.h"

namespace quillora {
namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixed 54-byte header of a 24-bit BMP, written out field by field.
std::vector<uint8_t> Header(uint32_t fileSize, uint32_t w, uint32_t h) {
  // Least significant byte first, so 78 becomes 4E 00 00 00.
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  std::vector<uint8_t> out = {'B', 'M'};
  auto put = [&out](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  put(le32(fileSize));
  put({0, 0, 0, 0});  // two reserved 16-bit zeros
  put(le32(54));
  put(le32(40));
  put(le32(w));
  put(le32(h));
  put({1, 0, 24, 0});           // planes, bits per pixel
  // These 24 zeros complete the header: 14 bytes up to the pixel offset, 16 up to the bit depth,
  // and 24 more make 54.
  put(std::vector<uint8_t>(24, 0));  // compression, image size, resolutions, colours
  return out;
}

class SaveBMPTest : public ::testing::Test {
 protected:
  // Declared before file, whose initialiser uses it.
  test::TempFolder folder;
  std::filesystem::path file = folder.Path() / "canvas.bmp";
};

TEST_F(SaveBMPTest, ThreeByTwoPadsRowsToFourBytes) {
  TTC c;
  c.SetSize(3, 2);
  // Marker bytes are not written.
  c.SetPixel(0, 0, 0xAA010203);
  c.SetPixel(1, 0, 0xBB040506);
  c.SetPixel(2, 0, 0xCC070809);
  c.SetPixel(0, 1, 0xDD0A0B0C);
  c.SetPixel(1, 1, 0xEE0D0E0F);
  c.SetPixel(2, 1, 0xFF101112);
  ASSERT_TRUE(c.SaveBMP(file.string()));
  // A row of 3 * 3 = 9 bytes is padded to 12, so the file takes 54 + 2 * 12 = 78 bytes.
  std::vector<uint8_t> want = Header(78, 3, 2);
  // Bottom row first, blue green red, three pad bytes.
  for (uint8_t b : {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0}) want.push_back(b);
  for (uint8_t b : {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0}) want.push_back(b);
  EXPECT_EQ(ReadAll(file), want);
}

TEST_F(SaveBMPTest, OneByOneHasOnePadByte) {
  TTC c;
  c.SetSize(1, 1);
  c.Fill(0x00C0FFEE);
  ASSERT_TRUE(c.SaveBMP(file.string()));
  std::vector<uint8_t> want = Header(58, 1, 1);
  for (uint8_t b : {0xEE, 0xFF, 0xC0, 0}) want.push_back(b);
  EXPECT_EQ(ReadAll(file), want);
}

TEST_F(SaveBMPTest, FourByOneNeedsNoPad) {
  TTC c;
  c.SetSize(4, 1);
  for (int x = 0; x < 4; ++x) c.SetPixel(x, 0, 0x00102030u + uint32_t(x));
  ASSERT_TRUE(c.SaveBMP(file.string()));
  std::vector<uint8_t> want = Header(66, 4, 1);
  // Four pixels take 12 bytes, already a multiple of four. Blue alone varies, from 0x30 to 0x33,
  // so pixels in the wrong order would show.
  for (int x = 0; x < 4; ++x)
    for (uint8_t b : {uint8_t(0x30 + x), uint8_t(0x20), uint8_t(0x10)}) want.push_back(b);
  EXPECT_EQ(ReadAll(file), want);
}

TEST_F(SaveBMPTest, WideRowsAreNotLimitedByAFixedBuffer) {
  TTC c;
  c.SetSize(10001, 1);
  c.Fill(0x00010203);
  ASSERT_TRUE(c.SaveBMP(file.string()));
  const auto bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), 54u + 30003u + 1u);
  // The blue byte of the last pixel, number 10000. The row has 30003 bytes, so one pad byte
  // follows it.
  EXPECT_EQ(bytes[54 + 3 * 10000], 0x03);
  EXPECT_EQ(bytes.back(), 0);
}

TEST_F(SaveBMPTest, UnwritableFileFails) {
  TTC c;
  EXPECT_FALSE(c.SaveBMP((folder.Path() / "no_such_dir" / "x.bmp").string()));
}

}  // namespace
}  // namespace quillora
