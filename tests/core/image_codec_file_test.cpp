/*
 * Decodes image files from disk and checks how the format is recognised and how failures are
 * reported. Each test writes raw bytes into a temporary folder, passes the path to DecodeImageFile
 * and inspects the result and the target image. The target starts as Sentinel(), so a refusal that
 * had touched it would show.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "core/image_test_files.h"
#include "temp_folder.h"

namespace quillora {
namespace {

using namespace testfiles;

class ImageFile : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // Binary mode keeps bytes such as 0x0A unchanged on Windows. The stream closes when Write
    // returns, so the path is ready for reading.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // Must stay above dir_, whose initialiser calls folder_.Path(): members are initialised in
  // declaration order.
  test::TempFolder folder_;
  const std::filesystem::path& dir_ = folder_.Path();
};

TDecodedImage Small() {
  TDecodedImage image;
  image.Width = 3;
  image.Height = 2;
  // Row by row from the top. Three 24-bit pixels take 9 bytes, so a BMP row needs padding to 12.
  image.Pixels = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(1, 2, 3), Rgb(250, 251, 252), Rgb(128, 128, 128)};
  return image;
}

// The decoder follows the signature, not the name.
TEST_F(ImageFile, PicksTheDecoderBySignature) {
  const TDecodedImage small = Small();
  std::vector<uint8_t> png, jpeg;
  ASSERT_TRUE(EncodePng(small, png).Ok);
  ASSERT_TRUE(EncodeJpeg(small, 100, jpeg).Ok);
  const std::vector<uint8_t> bmp = MakeBmp(TBmpLayout{}, 3, 2, {}, PackDirect(24, {}, 3, 2, small.Pixels, false));

  for (const auto& [name, bytes] : {std::pair{"picture.jpg", bmp}, std::pair{"picture.bmp", png},
                                    std::pair{"picture.png", jpeg}}) {
    SCOPED_TRACE(name);
    TDecodedImage image = Sentinel();
    const TCodecResult result = DecodeImageFile(Write(name, bytes), image);
    ASSERT_TRUE(result.Ok) << result.Error;
    ASSERT_EQ(image.Width, 3);
    ASSERT_EQ(image.Height, 2);
    // JPEG is lossy, so for it only the size is compared.
    if (bytes != jpeg) {
      EXPECT_EQ(image.Pixels, small.Pixels);
    }
  }
}

TEST_F(ImageFile, RefusalsAreNamedAndLeaveTheTarget) {
  struct TCase {
    const char* Name;
    std::string Path;
    const char* Error;
  };
  // The Write calls run while this array is built, so their files exist before the loop starts.
  const TCase cases[] = {
      {"Missing", (dir_ / "absent.bmp").string(), "The file does not exist."},
      {"Directory", dir_.string(), "The file could not be opened."},
      {"Empty", Write("empty.bmp", {}), "The file is not a BMP, JPEG or PNG image."},
      {"OtherFormat", Write("picture.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}),
       "The file is not a BMP, JPEG or PNG image."},
      {"BmpSignatureOnly", Write("short.bmp", {'B', 'M'}), "The BMP file is truncated."},
      {"JpegSignatureOnly", Write("short.jpg", {0xFF, 0xD8, 0xFF}), "The JPEG file is truncated."},
      {"PngSignatureOnly", Write("short.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}),
       "The PNG file is truncated."},
      {"AlmostPngSignature", Write("almost.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}),
       "The file is not a BMP, JPEG or PNG image."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecodedImage image = Sentinel();
    const TCodecResult result = DecodeImageFile(c.Path, image);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, c.Error);
    ExpectSentinel(image);
  }
}

}  // namespace
}  // namespace quillora
