#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/workers.h"
#include "event_test_util.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "temp_folder.h"

// Picture files are encoded and decoded a part of a layer at a time and a
// layer per worker; the bytes and the document must be those of doing it all
// at once, whatever the part size and the number of workers.

namespace quillora {
namespace {

using test::ReadAll;
using test::TempFolder;

// Runs, literal stretches, repeats right at part edges and lone pixels, with
// marker bytes that the encoding must ignore.
std::vector<uint32_t> MixedPixels(size_t Count, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::vector<uint32_t> P;
  while (P.size() < Count) {
    const uint32_t Colour = Rng() & 0xFFFFFF;
    const size_t Length = 1 + Rng() % (Rng() % 4 == 0 ? 300 : 6);
    const bool Literal = Rng() % 2 == 0;
    for (size_t i = 0; i < Length && P.size() < Count; ++i)
      P.push_back((Rng() & 0xFF000000u) | (Literal ? (Colour + uint32_t(i)) & 0xFFFFFF : Colour));
  }
  return P;
}

std::vector<uint8_t> EncodeInParts(const std::vector<uint32_t>& Pixels, size_t PartSize) {
  std::vector<uint8_t> Out(EncodedPixelBound(int64_t(Pixels.size())));
  std::vector<uint32_t> Part;
  size_t Next = 0, Bytes = 0;
  do {
    const size_t Take = std::min(PartSize, Pixels.size() - Next);
    Part.insert(Part.end(), Pixels.begin() + ptrdiff_t(Next), Pixels.begin() + ptrdiff_t(Next + Take));
    Next += Take;
    int64_t Used = 0;
    Bytes += EncodeSettledBlocks(Part.data(), int64_t(Part.size()), Next == Pixels.size(), Out.data() + Bytes, Used);
    Part.erase(Part.begin(), Part.begin() + Used);
  } while (Next < Pixels.size());
  EXPECT_TRUE(Part.empty()) << "the last part must settle every block";
  Out.resize(Bytes);
  return Out;
}

constexpr size_t kPartSizes[] = {1, 2, 119, 120, 121, 1000, 100000};

TEST(PicturePixelParts, EncodingInPartsGivesTheBytesOfTheWholeSequence) {
  const std::vector<std::vector<uint32_t>> Sequences = {
      MixedPixels(5000, 1), MixedPixels(777, 2), std::vector<uint32_t>(1000, 0xFF123456u), {0xFF000001u}};
  for (const std::vector<uint32_t>& Pixels : Sequences)
    for (const size_t PartSize : kPartSizes) {
      SCOPED_TRACE(std::to_string(Pixels.size()) + " pixels in parts of " + std::to_string(PartSize));
      EXPECT_EQ(EncodeInParts(Pixels, PartSize), EncodePicturePixels(Pixels.data(), int64_t(Pixels.size())));
    }
}

// Pixel data handed over Step bytes at a time, into a window of 400 bytes.
class TTrickleFeed final : public TPixelDataFeed {
 public:
  TTrickleFeed(const std::vector<uint8_t>& Source, size_t Step) : Source_(Source), Step_(Step) {}
  bool More(const uint8_t*& Data, size_t& Size, size_t& Pos) override {
    if (Next_ == Source_.size() || Size - Pos == sizeof Window_) return false;
    if (Size > Pos) std::memmove(Window_, Data + Pos, Size - Pos);
    const size_t Kept = Size - Pos, Add = std::min({Step_, Source_.size() - Next_, sizeof Window_ - Kept});
    std::memcpy(Window_ + Kept, Source_.data() + Next_, Add);
    Next_ += Add;
    Data = Window_;
    Size = Kept + Add;
    Pos = 0;
    return true;
  }

 private:
  const std::vector<uint8_t>& Source_;
  size_t Step_, Next_ = 0;
  uint8_t Window_[400] = {};
};

TEST(PicturePixelParts, ReadingInPartsGivesThePixelsAndRefusalsOfOneRead) {
  const std::vector<uint32_t> Pixels = MixedPixels(3000, 3);
  const std::vector<uint8_t> Good = EncodePicturePixels(Pixels.data(), int64_t(Pixels.size()));
  std::vector<uint8_t> Long = Good;
  Long.insert(Long.end(), {0x00, 1, 2, 3, 0xFF, 0x01, 1, 2, 3});  // empty blocks, then one too many
  std::vector<uint8_t> Cut(Good.begin(), Good.end() - 2);
  const struct {
    const char* Name;
    const std::vector<uint8_t>& Data;
    int64_t Count;
  } Cases[] = {{"whole", Good, 3000}, {"one pixel too many at the end", Long, 3000},
               {"cut inside the last block", Cut, 3000}, {"shorter picture", Good, 2999},
               {"longer picture", Good, 3001}};
  for (const auto& C : Cases)
    for (const size_t PartSize : kPartSizes) {
      SCOPED_TRACE(std::string(C.Name) + ", parts of " + std::to_string(PartSize));
      std::vector<uint32_t> Whole(size_t(C.Count)), InParts(size_t(C.Count));
      std::string WholeReason, PartsReason;
      const bool WholeOk = DecodePicturePixels(C.Data.data(), C.Data.size(), Whole.data(), C.Count, &WholeReason);
      TPicturePixelReader Reader(C.Data.data(), C.Data.size(), C.Count);
      bool PartsOk = true;
      for (int64_t Done = 0; PartsOk && Done < C.Count; Done += int64_t(PartSize))
        PartsOk = Reader.Read(InParts.data() + Done, std::min<int64_t>(int64_t(PartSize), C.Count - Done), &PartsReason);
      PartsOk = PartsOk && Reader.Finish(&PartsReason);
      EXPECT_EQ(PartsOk, WholeOk);
      EXPECT_EQ(PartsReason, WholeReason);
      if (WholeOk) {
        EXPECT_TRUE(InParts == Whole);
      }
      // The same with the data themselves arriving a few bytes at a time.
      for (const size_t Step : {size_t(1), size_t(5), size_t(397)}) {
        TTrickleFeed Feed(C.Data, Step);
        TPicturePixelReader Fed(Feed, C.Count);
        std::vector<uint32_t> FedPixels(size_t(C.Count));
        std::string FedReason;
        bool FedOk = true;
        for (int64_t Done = 0; FedOk && Done < C.Count; Done += int64_t(PartSize))
          FedOk = Fed.Read(FedPixels.data() + Done, std::min<int64_t>(int64_t(PartSize), C.Count - Done), &FedReason);
        FedOk = FedOk && Fed.Finish(&FedReason);
        EXPECT_EQ(FedOk, WholeOk) << "fed " << Step;
        EXPECT_EQ(FedReason, WholeReason) << "fed " << Step;
        if (WholeOk) {
          EXPECT_TRUE(FedPixels == Whole) << "fed " << Step;
        }
      }
    }
}

// ---- whole files with one worker and many ----

uint32_t Le32At(const std::vector<uint8_t>& F, size_t Pos) {
  return uint32_t(F[Pos]) | uint32_t(F[Pos + 1]) << 8 | uint32_t(F[Pos + 2]) << 16 | uint32_t(F[Pos + 3]) << 24;
}

class PictureWorkers : public ::testing::TestWithParam<int32_t> {
 protected:
  void TearDown() override { SetWorkerThreads(0); }
};

// Six layers of every mode with runs, noise and empty tiles, on a picture
// whose sides are no multiple of the tile side; opaque, as a loaded layer is.
void PaintDocument(TPaper& Paper, TEventPacket& Recording) {
  constexpr int32_t W = 333, H = 201;
  ASSERT_TRUE(Paper.NewDocument("parts", W, H));
  Recording.WriteNewCanvas(W, H);
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(0x00E0D0C0);
  for (int32_t i = 1; i < 6; ++i) Layers.AddLayer(TBlendMode(i % 4));
  std::mt19937 Rng(11);
  for (int32_t i = 0; i < 6; ++i) {
    TBlockImage& P = *Layers.LayerPixels(i);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t Kind = (x / 41 + y / 29 + i) % 4;
        if (Kind == 0) continue;
        P.SetPixel(x, y, 0xFF000000u | (Kind == 1 ? 0x203040u : Kind == 2 ? Rng() : uint32_t(x / 3) * 0x010101u));
      }
    P.PruneUniform();
    Layers.Layer(i)->UpdateThumbnail();
  }
  Layers.SetLayerOpacity(2, 90);
  Layers.SetLayerVisible(3, false);
  Layers.SetActive(4);
  Paper.RecompositeAll();
}

// The file as the format lays it out, each layer rendered whole and encoded
// in one go.
std::vector<uint8_t> ExpectedFile(const TPaper& Paper, const std::vector<uint8_t>& Events) {
  const TLayerMng& Layers = *Paper.Layers();
  std::vector<uint8_t> F = {'W', 'P', 'B', '2', 0, 0, 0, 0};
  auto Le32 = [&F](uint32_t V) {
    for (int b = 0; b < 4; ++b) F.push_back(uint8_t(V >> (8 * b)));
  };
  Le32(uint32_t(Layers.Width()));
  Le32(uint32_t(Layers.Height()));
  Le32(Layers.PaperColor());
  F.insert(F.end(), {uint8_t(Layers.LastIndex()), uint8_t(Layers.ActiveIndex()), uint8_t(Paper.Converted()), 0});
  Le32(uint32_t(Events.size()));
  Le32(0);
  TTC Canvas;
  Canvas.SetSize(Layers.Width(), Layers.Height());
  for (int32_t i = 0; i <= Layers.LastIndex(); ++i) {
    F.insert(F.end(), {uint8_t(Layers.LayerMode(i)), Layers.LayerOpacity(i), uint8_t(Layers.LayerVisible(i)), 0, 0,
                       0, 0, 0});
    Layers.LayerPixels(i)->RenderToCanvas(Canvas, 0, 0);
    const std::vector<uint8_t> Pixels =
        EncodePicturePixels(Canvas.Data(), int64_t(Layers.Width()) * Layers.Height());
    Le32(uint32_t(Pixels.size()));
    F.insert(F.end(), Pixels.begin(), Pixels.end());
  }
  F.insert(F.end(), Events.begin(), Events.end());
  return F;
}

// The document with the colours of every thumbnail, which DescribeDocument
// leaves out. (Marker bytes are not stored, so a loaded layer's differ.)
std::string Everything(const TPaper& Paper) {
  std::string S = DescribeDocument(Paper);
  const TLayerMng& Layers = *Paper.Layers();
  for (int32_t i = 0; i <= Layers.LastIndex(); ++i) {
    const TTC& T = Layers.Layer(i)->Thumbnail();
    for (int32_t y = 0; y < T.Height(); ++y)
      for (int32_t x = 0; x < T.Width(); ++x) S += std::to_string(T.Row(y)[x] & 0xFFFFFF) + " ";
  }
  return S;
}

TEST_P(PictureWorkers, SavedBytesAndLoadedDocumentAreThoseOfTheWholeLayerWalk) {
  TempFolder Folder;
  TPaper Paper;
  TEventPacket Recording;
  PaintDocument(Paper, Recording);
  std::vector<uint8_t> Events = test::Bytes(Recording);
  Events.insert(Events.end(), {uint8_t(evEnd & 0xFF), uint8_t(evEnd >> 8)});

  SetWorkerThreads(GetParam());
  const std::string Name = Folder / "parts.wpb";
  ASSERT_TRUE(SavePicture(Paper, Name, Recording).Ok);
  EXPECT_TRUE(ReadAll(Name) == ExpectedFile(Paper, Events));

  TPaper Again;
  TEventPacket Loaded;
  const TPictureResult R = LoadPicture(Again, Name, Loaded);
  ASSERT_TRUE(R.Ok) << R.Detail;
  // The loaded document also names its file; the rest must match the original.
  Again.SetName(Paper.Name());
  EXPECT_TRUE(Everything(Again) == Everything(Paper)) << DescribeDocument(Again) << DescribeDocument(Paper);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(Again.Layers()->LayerPixels(i)->TileCount(), Paper.Layers()->LayerPixels(i)->TileCount())
        << "layer " << i << ": tiles left all empty must not be made";
}

TEST_P(PictureWorkers, TheFirstDamageInTheFileIsReported) {
  TempFolder Folder;
  TPaper Paper;
  TEventPacket Recording;
  PaintDocument(Paper, Recording);
  std::vector<uint8_t> Events = test::Bytes(Recording);
  Events.insert(Events.end(), {uint8_t(evEnd & 0xFF), uint8_t(evEnd >> 8)});
  const std::string Name = Folder / "damaged.wpb";
  ASSERT_TRUE(SavePicture(Paper, Name, Recording).Ok);
  std::vector<uint8_t> File = ReadAll(Name);
  ASSERT_TRUE(File == ExpectedFile(Paper, Events));

  // Layer 1's pixel data one byte short, so everything after it is read from
  // the wrong place too; and a copy also cut inside layer 4's record. Either
  // way layer 1's pixels come first in the file, and they are reported.
  const size_t Layer1 = 32 + 12 + Le32At(File, 32 + 8);
  size_t Layer4 = Layer1;
  for (int32_t i = 1; i < 4; ++i) Layer4 += 12 + Le32At(File, Layer4 + 8);
  const uint32_t Length1 = Le32At(File, Layer1 + 8);
  for (int b = 0; b < 4; ++b) File[Layer1 + 8 + size_t(b)] = uint8_t((Length1 - 1) >> (8 * b));
  std::vector<uint8_t> Bad = File;
  Bad.resize(Layer4 + 5);

  SetWorkerThreads(GetParam());
  for (const auto* Bytes : {&File, &Bad}) {
    TPictureLayout Layout;
    const TPictureResult Parsed = ParsePicture(Bytes->data(), Bytes->size(), Layout);
    EXPECT_FALSE(Parsed.Ok);
    test::WriteAll(Name, *Bytes);
    TPaper Again;
    TEventPacket Packet;
    const TPictureResult Loaded = LoadPicture(Again, Name, Packet);
    EXPECT_FALSE(Loaded.Ok);
    EXPECT_FALSE(Again.HasDocument());
    EXPECT_EQ(Loaded.Detail, Parsed.Detail);
    EXPECT_EQ(Loaded.Detail.rfind("layer 1: ", 0), 0u) << Loaded.Detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, PictureWorkers, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int32_t>& I) {
                           return std::to_string(I.param) + (I.param == 1 ? "Worker" : "Workers");
                         });

}  // namespace
}  // namespace quillora
