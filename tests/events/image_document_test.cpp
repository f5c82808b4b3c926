/*
 * Checks opening an image file as a one-layer document and saving a document's composite back to a
 * file whose kind follows from its extension. Opening goes through OpenImageDocument, which fills
 * a TPaper and leaves a new-canvas event of the final size in the packet; saving goes through
 * SaveImage, which takes the same two objects. The tests write their source files into a temporary
 * folder, then compare pixels, packet bytes and whole files with references made through
 * lower-level calls. Failed opens must build nothing, and failed saves must leave both the folder
 * and the old target as they were.
 */
#include "events/image_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/image_codec.h"
#include "core/true_canvas.h"
#include "event_test_util.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "file_size_limit.h"
#include "temp_folder.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

using test::ReadAll;
using test::WriteAll;

// GoogleTest builds a new fixture for each test, so files and entry counts from one test do not
// reach another.
class ImageDocumentTest : public ::testing::Test {
 protected:
  std::string In(const std::string& Name) const { return Folder / Name; }
  // Compared before and after a save, this count reveals a stray file whatever its name is.
  size_t Entries() const { return Folder.EntryCount(); }

  test::TempFolder Folder;
};

// Appends the low Bytes bytes of V, lowest first: PutLe(B, 66, 4) adds 42 00 00 00 in hex. Bytes
// must not exceed 4, since a shift by 32 or more on a 32-bit value is undefined.
void PutLe(std::vector<uint8_t>& B, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) B.push_back(uint8_t(V >> (8 * i)));
}

// Run-length 8-bit BMP: every row palette index 0 (red) up to column Split,
// index 1 (blue) from there, except the top row, which is index 2 (green).
std::vector<uint8_t> RleBmp(int32_t W, int32_t H, int32_t Split) {
  std::vector<uint8_t> Data;
  auto Runs = [&](int32_t Count, uint8_t Index) {
    // A run holds at most 255 pixels, so 6000 pixels become 23 runs of 255 and one of 135. A count
    // of zero writes nothing, which matters because a leading zero byte would be read as an escape
    // code.
    for (; Count > 0; Count -= 255) Data.insert(Data.end(), {uint8_t(std::min(Count, 255)), Index});
  };
  for (int32_t Row = 0; Row < H; ++Row) {  // bottom row first
    // With a positive height the rows are stored bottom-up, so the last one written is the top row
    // of the picture, y = 0.
    if (Row == H - 1) {
      Runs(W, 2);
    } else {
      Runs(Split, 0);
      Runs(W - Split, 1);
    }
    // The pair 0, 0 ends a row in this encoding, and 0, 1 after the loop ends the bitmap.
    Data.insert(Data.end(), {0, 0});
  }
  Data.insert(Data.end(), {0, 1});
  std::vector<uint8_t> B = {'B', 'M'};
  // File header, info header and three palette entries of four bytes: 14 + 40 + 12 = 66, where the
  // pixel data starts.
  const uint32_t Offset = 14 + 40 + 3 * 4;
  PutLe(B, Offset + uint32_t(Data.size()), 4);
  PutLe(B, 0, 4);
  PutLe(B, Offset, 4);
  PutLe(B, 40, 4);
  PutLe(B, uint32_t(W), 4);
  PutLe(B, uint32_t(H), 4);
  PutLe(B, 1, 2);
  PutLe(B, 8, 2);
  PutLe(B, 1, 4);  // run-length, 8 bits
  PutLe(B, uint32_t(Data.size()), 4);
  PutLe(B, 2835, 4);
  PutLe(B, 2835, 4);
  PutLe(B, 3, 4);
  PutLe(B, 0, 4);
  B.insert(B.end(), {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0});  // red, blue, green as B G R 0
  B.insert(B.end(), Data.begin(), Data.end());
  return B;
}

// The exact bytes a packet should hold after an image of this size has been opened.
std::vector<uint8_t> NewCanvasEvent(int32_t W, int32_t H) {
  TEventPacket P;
  P.WriteNewCanvas(W, H);
  return Bytes(P);
}

TEST(PictureKind, ByExtensionWhateverTheCase) {
  // Both cases of the letters are covered, and the last entry shows that a dot in a folder name
  // does not count as an extension.
  const std::vector<std::pair<const char*, TPictureKind>> Cases = {
      {"a.wpb", TPictureKind::Picture}, {"/x/y/A.WPB", TPictureKind::Picture},  {"b.bmp", TPictureKind::Bmp},
      {"b.BmP", TPictureKind::Bmp},     {"c.jpg", TPictureKind::Jpeg},          {"c.JPEG", TPictureKind::Jpeg},
      {"d.png", TPictureKind::Png},     {"e.wpe", TPictureKind::Events},        {"f.gif", TPictureKind::Unknown},
      {"noext", TPictureKind::Unknown}, {"dir.bmp/file", TPictureKind::Unknown}};
  for (const auto& [Name, Kind] : Cases) EXPECT_EQ(PictureKindOf(Name), Kind) << Name;
}

TEST_F(ImageDocumentTest, A6000By4000BmpOpensAs5000By4000) {
  const std::string Name = In("wide.bmp");
  // Blue starts at column 5000, the first one to be cut off. Scaling the image down or keeping its
  // right part would bring blue or shifted columns into the checked pixels.
  WriteAll(Name, RleBmp(6000, 4000, 5000));
  TPaper Paper;
  TEventPacket Packet;
  const TPictureResult R = OpenImageDocument(Paper, Name, Packet);
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_EQ(Paper.Width(), 5000);
  EXPECT_EQ(Paper.Height(), 4000);
  // The event carries the cropped size, not the 6000 columns of the file.
  EXPECT_EQ(Bytes(Packet), NewCanvasEvent(5000, 4000));
  EXPECT_TRUE(Paper.Converted());
  EXPECT_EQ(Paper.Name(), Name);
  const TLayerMng& Layers = *Paper.Layers();
  ASSERT_EQ(Layers.LayerCount(), 1);
  EXPECT_EQ(Layers.LayerMode(0), bmMultiply);
  const TBlockImage& Pixels = *Layers.LayerPixels(0);
  // The left 5000 columns are kept: all red below the green top row.
  for (int32_t x : {0, 1234, 4999}) {
    EXPECT_EQ(Pixels.GetPixel(x, 0) & 0xFFFFFF, 0x00FF00u) << x;
    EXPECT_EQ(Pixels.GetPixel(x, 1) & 0xFFFFFF, 0xFF0000u) << x;
    EXPECT_EQ(Pixels.GetPixel(x, 3999) & 0xFFFFFF, 0xFF0000u) << x;
    EXPECT_EQ(Paper.Composite().GetPixel(x, 3999) & 0xFFFFFF, 0xFF0000u) << x;
  }
}

TEST_F(ImageDocumentTest, ATallImageKeepsItsTopRows) {
  TTC Source;
  Source.SetSize(10, 6000);
  // Each pixel gets its own colour: x adds at most 873, less than the 2749 between rows, and the
  // largest value, 16492124, still fits in 24 bits. A shift by even one row or column therefore
  // shows.
  for (int32_t y = 0; y < 6000; ++y)
    for (int32_t x = 0; x < 10; ++x) Source.SetPixel(x, y, uint32_t(y * 2749 + x * 97) & 0xFFFFFF);
  const std::string Name = In("tall.bmp");
  ASSERT_TRUE(Source.SaveBMP(Name));
  TPaper Paper;
  TEventPacket Packet;
  ASSERT_TRUE(OpenImageDocument(Paper, Name, Packet).Ok);
  EXPECT_EQ(Paper.Width(), 10);
  EXPECT_EQ(Paper.Height(), 5000);
  EXPECT_EQ(Bytes(Packet), NewCanvasEvent(10, 5000));
  const TBlockImage& Pixels = *Paper.Layers()->LayerPixels(0);
  for (int32_t y = 0; y < 5000; ++y)
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(Pixels.GetPixel(x, y) & 0xFFFFFF, Source.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
}

TEST_F(ImageDocumentTest, PngAndJpegOpenAsOneLayerDocuments) {
  TDecodedImage Image;
  Image.Width = 40;
  Image.Height = 30;
  for (int32_t i = 0; i < 40 * 30; ++i) Image.Pixels.push_back(0xFF000000u | uint32_t(i * 7919) % 0xFFFFFF);
  std::vector<uint8_t> Png, Jpeg;
  ASSERT_TRUE(EncodePng(Image, Png).Ok);
  ASSERT_TRUE(EncodeJpeg(Image, 90, Jpeg).Ok);
  WriteAll(In("a.png"), Png);
  WriteAll(In("a.jpg"), Jpeg);

  for (const char* Name : {"a.png", "a.jpg"}) {
    SCOPED_TRACE(Name);
    TDecodedImage Expected;
    // The reference is the decoded file and not Image, because JPEG does not give back the exact
    // pixels that were encoded.
    ASSERT_TRUE(DecodeImageFile(In(Name), Expected).Ok);
    TPaper Paper;
    TEventPacket Packet;
    ASSERT_TRUE(OpenImageDocument(Paper, In(Name), Packet).Ok);
    EXPECT_EQ(Bytes(Packet), NewCanvasEvent(40, 30));
    EXPECT_TRUE(Paper.Converted());
    // A multiply layer over the white paper shows its pixels as they are.
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const uint32_t Want = Expected.Pixels[size_t(y * 40 + x)] & 0xFFFFFF;
        ASSERT_EQ(Paper.Layers()->LayerPixels(0)->GetPixel(x, y) & 0xFFFFFF, Want);
        ASSERT_EQ(Paper.Composite().GetPixel(x, y) & 0xFFFFFF, Want);
      }
  }
}

TEST_F(ImageDocumentTest, AFileThatIsNoImageBuildsNothing) {
  // Three ways to fail: a right signature with too little behind it, content that does not match
  // the extension, and no file.
  WriteAll(In("bad.bmp"), {'B', 'M', 1, 2, 3});
  WriteAll(In("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
  for (const std::string& Name : {In("bad.bmp"), In("text.jpg"), In("missing.png")}) {
    SCOPED_TRACE(Name);
    TPaper Paper;
    TEventPacket Packet;
    const TPictureResult R = OpenImageDocument(Paper, Name, Packet);
    EXPECT_FALSE(R.Ok);
    EXPECT_FALSE(R.Message.empty());
    EXPECT_FALSE(R.Detail.empty());
    EXPECT_FALSE(Paper.HasDocument());
    EXPECT_EQ(Packet.Memory().Size(), 0);
  }
}

// A paper with a picture worth saving: noise on two layers, odd width.
void MakePicture(TPaper& Paper, int32_t W, int32_t H) {
  ASSERT_TRUE(Paper.NewDocument("save", W, H));
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(0xFFEEDD);
  // The fixed seed gives the same noise on every run.
  std::mt19937 Rng(11);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) Layers.LayerPixels(0)->SetPixel(x, y, Rng() & 0xFFFFFF);
  Layers.AddLayer(bmAdd);
  Layers.SetLayerOpacity(1, 100);
  Layers.FillLayerRect(1, 3, 3, W / 2, H / 2, 0x404040);
  // The edits above went straight to the layers, so the composite has to be rebuilt before it is
  // compared or saved.
  Paper.RecompositeAll();
}

TEST_F(ImageDocumentTest, SavesTheCompositeByExtension) {
  TPaper Paper;
  MakePicture(Paper, 37, 23);
  TEventPacket Packet;
  Packet.WriteNewCanvas(37, 23);
  const std::vector<uint8_t> Recording = Bytes(Packet);

  // These files come from the composite's own writers and serve as the byte-for-byte references
  // for SaveImage below.
  ASSERT_TRUE(Paper.Composite().SaveBMP(In("direct.bmp")));
  ASSERT_TRUE(Paper.Composite().SaveJPEG(In("direct80.jpg"), 80).Ok);
  ASSERT_TRUE(Paper.Composite().SaveJPEG(In("direct30.jpg"), 30).Ok);
  const auto Bmp = ReadAll(In("direct.bmp"));
  const auto Jpeg80 = ReadAll(In("direct80.jpg"));
  const auto Jpeg30 = ReadAll(In("direct30.jpg"));
  // If both qualities gave equal files, the checks of the default and of the explicit quality
  // would prove nothing.
  ASSERT_NE(Jpeg80, Jpeg30);

  for (const char* Name : {"s.bmp", "S.BMP"}) {
    ASSERT_TRUE(SaveImage(Paper, In(Name), Packet).Ok) << Name;
    EXPECT_EQ(ReadAll(In(Name)), Bmp) << Name;
  }
  for (const char* Name : {"s.jpg", "s.JPEG"}) {
    ASSERT_TRUE(SaveImage(Paper, In(Name), Packet).Ok) << Name;
    EXPECT_EQ(ReadAll(In(Name)), Jpeg80) << Name << ": the default quality is 80";
  }
  ASSERT_TRUE(SaveImage(Paper, In("q.jpg"), Packet, 30).Ok);
  EXPECT_EQ(ReadAll(In("q.jpg")), Jpeg30);

  // PNG is lossless, so this one is checked by decoding it and comparing pixels instead of file
  // bytes.
  ASSERT_TRUE(SaveImage(Paper, In("s.Png"), Packet).Ok);
  TDecodedImage Png;
  ASSERT_TRUE(DecodeImageFile(In("s.Png"), Png).Ok);
  ASSERT_EQ(Png.Width, 37);
  ASSERT_EQ(Png.Height, 23);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x)
      ASSERT_EQ(Png.Pixels[size_t(y * 37 + x)] & 0xFFFFFF, Paper.Composite().GetPixel(x, y) & 0xFFFFFF);

  ASSERT_TRUE(SaveImage(Paper, In("s.WPB"), Packet).Ok);
  // Saving takes the packet along, but the recorded events must come out unchanged.
  EXPECT_EQ(Bytes(Packet), Recording);
  TPaper Again;
  TEventPacket Loaded;
  ASSERT_TRUE(LoadPicture(Again, In("s.WPB"), Loaded).Ok);
  EXPECT_EQ(Again.Layers()->LayerCount(), 2);

  // Kinds that cannot be saved as an image must be refused before a file appears, so the entry
  // count has to stay the same.
  const size_t Before = Entries();
  for (const char* Name : {"s.wpe", "s.gif", "noext"}) {
    const TPictureResult R = SaveImage(Paper, In(Name), Packet);
    EXPECT_FALSE(R.Ok) << Name;
    EXPECT_FALSE(R.Detail.empty());
  }
  EXPECT_EQ(Entries(), Before);
  TPaper Empty;
  EXPECT_FALSE(SaveImage(Empty, In("e.bmp"), Packet).Ok);
  EXPECT_FALSE(fs::exists(In("e.bmp")));
}

TEST_F(ImageDocumentTest, AFailedSaveOfAnyKindKeepsTheOldFile) {
  TPaper Paper;
  MakePicture(Paper, 64, 64);
  TEventPacket Packet;
  Packet.WriteNewCanvas(64, 64);
  const std::vector<uint8_t> Recording = Bytes(Packet);
  const std::vector<uint8_t> Old = {'k', 'e', 'e', 'p'};

  for (const char* Ext : {".wpb", ".bmp", ".jpg", ".png"}) {
    SCOPED_TRACE(Ext);
    const std::string Target = In(std::string("old") + Ext);
    // The target must exist beforehand with known content, so that a partly written or truncated
    // file can be told from an untouched one.
    WriteAll(Target, Old);
    const size_t Before = Entries();
    TPictureResult Full;
    {
      // The limit lives only in this block, so the saves further down, which have to succeed, are
      // not held by it.
      const TFileSizeLimit Limit(100);
      Full = SaveImage(Paper, Target, Packet);
    }
    EXPECT_FALSE(Full.Ok);
    EXPECT_FALSE(Full.Message.empty());
    EXPECT_FALSE(Full.Detail.empty());
    EXPECT_EQ(ReadAll(Target), Old);
    EXPECT_EQ(Entries(), Before) << "no temporary may be left behind";
    EXPECT_EQ(Bytes(Packet), Recording);

    // Two more failures: a parent folder that does not exist, and a target name already taken by a
    // folder, which must stay a folder.
    EXPECT_FALSE(SaveImage(Paper, In(std::string("none/new") + Ext), Packet).Ok);
    fs::create_directory(In(std::string("folder") + Ext));
    EXPECT_FALSE(SaveImage(Paper, In(std::string("folder") + Ext), Packet).Ok);
    EXPECT_TRUE(fs::is_directory(In(std::string("folder") + Ext)));

    // The same paper and packet still save once nothing stands in the way, so the failures above
    // were not due to the picture.
    ASSERT_TRUE(SaveImage(Paper, Target, Packet).Ok);
    EXPECT_NE(ReadAll(Target), Old);
  }
}

}  // namespace
}  // namespace quillora
