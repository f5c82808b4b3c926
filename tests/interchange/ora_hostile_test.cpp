// Archives from someone who means harm, or from a broken writer: each is
// refused with a message that says why, builds no document, leaves the
// recording alone, and is refused before anything large is allocated.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "allocation_watch.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "hand_zip.h"
#include "interchange/ora_file.h"
#include "interchange/zip_archive.h"
#include "ora_test_support.h"

namespace quillora {
namespace {

using test::HandZip;
using test::TextData;
using test::THandEntry;

// Nothing a refusal needs comes near this.
constexpr size_t kLargeAllocation = size_t(16) << 20;

const std::string kGoodStack =
    "<image w='8' h='8'><stack><layer src='data/a.png' composite-op='svg:multiply'/></stack></image>";

std::vector<uint8_t> GoodPng() {
  return test::MakePng(8, 8, [](int32_t X, int32_t Y) { return 0xFF000000u | uint32_t(X * 30 + Y); });
}

// A PNG's signature and IHDR for W x H pixels of 8-bit RGBA, then Tail.
std::vector<uint8_t> PngHead(uint32_t W, uint32_t H, const std::vector<uint8_t>& Tail = {}) {
  std::vector<uint8_t> Png = GoodPng();
  for (int32_t i = 0; i < 4; ++i) {
    Png[size_t(16 + i)] = uint8_t(W >> (24 - 8 * i));
    Png[size_t(20 + i)] = uint8_t(H >> (24 - 8 * i));
  }
  Png.resize(33);
  Png.insert(Png.end(), Tail.begin(), Tail.end());
  return Png;
}

// A well-formed PNG of W x H pixels of the given depth and colour type
// whose image data unpack to Rows.
std::vector<uint8_t> PngOf(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type, const std::vector<uint8_t>& Rows) {
  std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto Chunk = [&Png](const char* Type, const std::vector<uint8_t>& Data) {
    for (int32_t i = 0; i < 4; ++i) Png.push_back(uint8_t(Data.size() >> (24 - 8 * i)));
    std::vector<uint8_t> Body(Type, Type + 4);
    Body.insert(Body.end(), Data.begin(), Data.end());
    Png.insert(Png.end(), Body.begin(), Body.end());
    const uint32_t Crc = uint32_t(crc32(0, Body.data(), uInt(Body.size())));
    for (int32_t i = 0; i < 4; ++i) Png.push_back(uint8_t(Crc >> (24 - 8 * i)));
  };
  std::vector<uint8_t> Header;
  for (const uint32_t V : {W, H})
    for (int32_t i = 0; i < 4; ++i) Header.push_back(uint8_t(V >> (24 - 8 * i)));
  Header.insert(Header.end(), {Depth, Type, 0, 0, 0});
  Chunk("IHDR", Header);
  uLongf Size = compressBound(uLong(Rows.size()));
  std::vector<uint8_t> Packed(Size);
  compress2(Packed.data(), &Size, Rows.data(), uLong(Rows.size()), Z_BEST_COMPRESSION);
  Packed.resize(Size);
  Chunk("IDAT", Packed);
  Chunk("IEND", {});
  return Png;
}

// One that declares W x H pixels of 8-bit RGBA but holds the rows of only
// a few: its chunks and checksums are right, so a decoder that trusts the
// header allocates the whole image before it finds out.
std::vector<uint8_t> LyingPng(uint32_t W, uint32_t H) { return PngOf(W, H, 8, 6, std::vector<uint8_t>(4096)); }



std::vector<uint8_t> Ora(const std::string& Stack, std::vector<THandEntry> Layers) {
  std::vector<THandEntry> Entries = {{"mimetype", TextData("image/openraster")}, {"stack.xml", TextData(Stack)}};
  for (THandEntry& E : Layers) Entries.push_back(std::move(E));
  return HandZip(Entries);
}

std::vector<uint8_t> OraWithLayer(THandEntry Layer) { return Ora(kGoodStack, {std::move(Layer)}); }

// An honest black picture of 10000 x 10000 pixels at one bit each, in about
// 12 KB, named by Layers layers of one stack over a canvas of 5000 x 5000.
std::vector<uint8_t> LayersOfOneLargeImage(int32_t Layers) {
  std::string Stack = "<image w='5000' h='5000'><stack>";
  for (int32_t i = 0; i < Layers; ++i) Stack += "<layer src='data/a.png' composite-op='svg:overlay'/>";
  Stack += "</stack></image>";
  return Ora(Stack, {{"data/a.png", PngOf(10000, 10000, 1, 0, std::vector<uint8_t>(size_t(10000) * 1251)), false}});
}

struct THostile {
  const char* Name;
  std::vector<uint8_t> (*Make)();
  const char* Why;  // a part of the message
};

const std::string kLaughs =
    "<?xml version='1.0'?><!DOCTYPE image [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>"
    "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'>]><image w='8' h='8'><stack><layer name='&c;' src='data/a.png'/>"
    "</stack></image>";

const THostile kHostile[] = {
    {"NotAnArchive", [] { return TextData("PK\x03\x04 this is no zip at all"); }, "not a readable zip archive"},
    {"NoMimetype",
     [] {
       return HandZip({{"stack.xml", TextData(kGoodStack)}, {"data/a.png", GoodPng()}});
     },
     "has no mimetype entry"},
    {"WrongMimetype",
     [] {
       return HandZip({{"mimetype", TextData("image/png")}, {"stack.xml", TextData(kGoodStack)}});
     },
     "its mimetype is \"image/png\""},
    {"MissingStack",
     [] {
       return HandZip({{"mimetype", TextData("image/openraster")}, {"data/a.png", GoodPng()}});
     },
     "has no stack.xml"},
    {"ParentPath",
     [] {
       return OraWithLayer({"data/../../etc/a.png", GoodPng()});
     },
     "points outside the archive"},
    {"BackslashParentPath",
     [] {
       return OraWithLayer({"data\\..\\..\\a.png", GoodPng()});
     },
     "points outside the archive"},
    {"RootPath",
     [] {
       return OraWithLayer({"/tmp/a.png", GoodPng()});
     },
     "points outside the archive"},
    {"DrivePath",
     [] {
       return OraWithLayer({"C:a.png", GoodPng()});
     },
     "points outside the archive"},
    {"EntityExpansion",
     [] {
       return Ora(kLaughs, {{"data/a.png", GoodPng()}});
     },
     "document type declaration"},
    {"MalformedStack", [] { return Ora("<image w='8' h='8'><stack><layer", {}); }, "stack.xml is malformed"},
    {"StackWithoutImage", [] { return Ora("<stack/>", {}); }, "the root element is <stack>"},
    {"ImageWithoutSize", [] { return Ora("<image w='0' h='8'><stack/></image>", {}); }, "is not 1 to"},
    {"NoLayers", [] { return Ora("<image w='8' h='8'><stack/></image>", {}); }, "has no layers"},
    {"LayerWithoutImage", [] { return Ora("<image w='8' h='8'><stack><layer/></stack></image>", {}); },
     "names no image"},
    {"MissingLayerImage", [] { return Ora(kGoodStack, {}); }, "has no entry \"data/a.png\""},
    {"LayerNotPng",
     [] {
       return OraWithLayer({"data/a.png", TextData(std::string(64, 'J'))});
     },
     "is not a PNG image"},
    {"HugeStackXml",
     [] {
       return HandZip(
           {{"mimetype", TextData("image/openraster")}, {"stack.xml", TextData("<image/>"), true, uint32_t(3) << 29}});
     },
     "more than the 1048576 such an entry may have"},
    // The classic bomb: a few kilobytes that claim to unpack to hundreds of megabytes.
    {"ZipBomb",
     [] {
       return OraWithLayer({"data/a.png", PngHead(8, 8, std::vector<uint8_t>(4096)), true, uint32_t(400) << 20});
     },
     "zip bomb"},
    // And one that claims little but unpacks to far more.
    {"UnpacksPastItsSize",
     [] {
       return OraWithLayer({"data/a.png", PngHead(8, 8, std::vector<uint8_t>(1 << 20)), true, 4096});
     },
     "data/a.png"},
    {"BadChecksum",
     [] {
       return OraWithLayer({"data/a.png", GoodPng(), true, std::nullopt, 0x12345678});
     },
     "data/a.png"},
    {"PngOverTheDecodeLimit",
     [] {
       return OraWithLayer({"data/a.png", PngHead(20000, 20000), false});
     },
     "more than an image may have here"},
    // 81 million pixels declared by a PNG of a few dozen bytes.
    {"LyingPngSize",
     [] {
       return OraWithLayer({"data/a.png", LyingPng(9000, 9000)});
     },
     "pixels, more than its"},
    // Each layer is decoded: a few kilobytes named by thousands of layers
    // would take minutes.
    {"ManyLayersOfOneLargeImage", [] { return LayersOfOneLargeImage(45); }, "million pixels together"},
    {"TruncatedPng",
     [] {
       std::vector<uint8_t> Png = GoodPng();
       Png.resize(Png.size() - 20);
       return OraWithLayer({"data/a.png", Png});
     },
     "The PNG file is truncated."},
};

class OraHostile : public ::testing::TestWithParam<THostile> {};

TEST_P(OraHostile, IsRefusedBeforeAnythingLargeIsAllocated) {
  const std::vector<uint8_t> File = GetParam().Make();
  TPaper Paper;
  TEventPacket Packet;
  Packet.WriteNewCanvas(3, 3);
  test::TAllocationWatch Watch;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "hostile.ora", Packet);
  const size_t Largest = Watch.Largest();
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Error.find(GetParam().Why), std::string::npos) << R.Error;
  EXPECT_LT(Largest, kLargeAllocation);
  EXPECT_FALSE(Paper.HasDocument());
  EXPECT_EQ(Packet.Memory().Size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Archives, OraHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<THostile>& Info) { return std::string(Info.param.Name); });

// The watch itself: an honest large layer is allocated, so the hostile
// cases above would show one.
TEST(OraHostileWatch, SeesTheAllocationsOfAnHonestLargeFile) {
  const int32_t Side = 2100;
  const std::vector<uint8_t> File =
      Ora("<image w='2100' h='2100'><stack><layer src='data/a.png'/></stack></image>",
          {{"data/a.png", test::MakePng(Side, Side, [](int32_t X, int32_t) { return 0xFF000000u | uint32_t(X); })}});
  TPaper Paper;
  TEventPacket Packet;
  test::TAllocationWatch Watch;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "large.ora", Packet);
  EXPECT_GE(Watch.Largest(), kLargeAllocation);
  ASSERT_TRUE(R.Ok) << R.Error;
}

TEST(OraHostileLimits, RefusesArchivesOfTooManyEntries) {
  std::vector<THandEntry> Entries = {{"mimetype", TextData("image/openraster")}, {"stack.xml", TextData(kGoodStack)}};
  for (int64_t i = 0; i <= kMaxZipEntries; ++i) Entries.push_back({"x" + std::to_string(i), {}});
  const std::vector<uint8_t> File = HandZip(Entries);
  TPaper Paper;
  TEventPacket Packet;
  const TOraResult R = LoadOraFromMemory(Paper, File.data(), File.size(), "many.ora", Packet);
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Error.find("10003 entries"), std::string::npos) << R.Error;
}

}  // namespace
}  // namespace quillora
