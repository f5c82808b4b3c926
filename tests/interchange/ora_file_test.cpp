// OpenRaster files we write: what comes back when we read them, and what
// another program that follows the format sees in them.

#include "interchange/ora_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "events/event_packet.h"
#include "events/paper.h"
#include "file_size_limit.h"
#include "hand_zip.h"
#include "interchange/ora_stack.h"
#include "ora_test_support.h"
#include "temp_folder.h"

namespace quillora {
namespace {

using test::FindEntry;
using test::ReadArchive;

// The account of the document without tile counts: a fill that reached past
// the picture's edge leaves tiles there whose pixels are no part of it.
std::string Described(const TPaper& Paper) {
  return std::regex_replace(DescribeDocument(Paper), std::regex(" tiles [0-9]+"), "");
}

std::vector<uint8_t> Bytes(const TEventPacket& P) {
  const uint8_t* Data = P.Memory().Memory();
  return std::vector<uint8_t>(Data, Data + P.Memory().Size());
}

struct TRoundTrip {
  uint32_t Seed;
  int32_t Width, Height, Layers;
};

class OraRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

// Layers, modes, opacities, visibility, pixels and the paper come back as
// they were; the picture is a converted one, whose recording is only its
// canvas.
TEST_P(OraRoundTrip, GivesBackTheDocument) {
  const TRoundTrip& C = GetParam();
  test::TempFolder Folder;
  TPaper Original;
  test::RandomDocument(Original, C.Seed, C.Width, C.Height, C.Layers);
  const std::string File = Folder / "picture.ora";
  const TOraResult Saved = SaveOra(Original, File);
  ASSERT_TRUE(Saved.Ok) << Saved.Error;

  TPaper Loaded;
  TEventPacket Packet;
  const TOraResult Opened = LoadOra(Loaded, File, Packet);
  ASSERT_TRUE(Opened.Ok) << Opened.Error;
  EXPECT_EQ(Opened.Warning, "");
  EXPECT_EQ(Described(Loaded), Described(Original));
  EXPECT_TRUE(Loaded.Converted());
  EXPECT_EQ(Loaded.Name(), File);
  TEventPacket Expected;
  Expected.WriteNewCanvas(C.Width, C.Height);
  EXPECT_EQ(Bytes(Packet), Bytes(Expected));
}

INSTANTIATE_TEST_SUITE_P(RandomDocuments, OraRoundTrip,
                         ::testing::Values(TRoundTrip{1, 1, 1, 1}, TRoundTrip{2, 97, 61, 5}, TRoundTrip{3, 130, 70, 24},
                                           TRoundTrip{4, 64, 64, 9}, TRoundTrip{5, 200, 3, 3},
                                           TRoundTrip{6, 33, 129, 14}));

// A program that keeps the format's attributes and drops ours (the paper
// mark, our mode names), and adds a background of its own, gives back our
// layers and paper as they were.
TEST(OraFile, ComesBackWholeThroughAReaderThatDropsOurAttributes) {
  test::TempFolder Folder;
  TPaper Original;
  Original.NewDocument("ours", 120, 80);
  TLayerMng& Stack = *Original.Layers();
  Stack.SetPaperColor(0xE8E0D0);
  test::TRandom R(21);
  for (int32_t i = 0; i < 24; ++i) {
    if (i > 0) Stack.AddLayer(i % 2 == 0 ? bmMultiply : bmAdd);
    for (int32_t k = 0; k < 3; ++k)
      Stack.FillLayerRect(i, R.Below(120) - 10, R.Below(80) - 10, 1 + R.Below(60), 1 + R.Below(40),
                          R.Next() & 0x7F7F7F);
    Stack.SetLayerOpacity(i, uint8_t(40 + i * 9));
    Stack.SetLayerVisible(i, i % 5 != 3);
  }
  Stack.SetActive(7);
  Original.RecompositeAll();
  const std::string File = Folder / "ours.ora";
  ASSERT_TRUE(SaveOra(Original, File).Ok);

  std::vector<test::THandEntry> Rewritten;
  for (const test::TArchiveEntry& E : ReadArchive(File)) {
    if (E.Name != "stack.xml") {
      Rewritten.push_back({E.Name, E.Data});
      continue;
    }
    const std::string Xml(E.Data.begin(), E.Data.end());
    std::string Plain = std::regex_replace(Xml, std::regex(" (xmlns:)?quillora:?[a-z]*=\"[^\"]*\""), "");
    ASSERT_EQ(Plain.find("quillora"), std::string::npos) << Plain;
    // And lays a white background of its own under ours.
    Plain.insert(Plain.rfind("  </stack>"), "    <layer src=\"data/white.png\"/>\n");
    Rewritten.push_back({E.Name, test::TextData(Plain), true});
    Rewritten.push_back({"data/white.png", test::MakePng(120, 80, [](int32_t, int32_t) { return 0xFFFFFFFFu; })});
  }
  const std::vector<uint8_t> Trip = test::HandZip(Rewritten);
  TPaper Loaded;
  TEventPacket Packet;
  const TOraResult Opened = LoadOraFromMemory(Loaded, Trip.data(), Trip.size(), "trip.ora", Packet);
  ASSERT_TRUE(Opened.Ok) << Opened.Error;
  EXPECT_EQ(Opened.Warning, "");
  EXPECT_EQ(Described(Loaded), Described(Original));
}

// The archive as the format lays it out: the mimetype first and stored,
// the layer list top first with the paper at the bottom, every mode as the
// standard operation and our own name, the exact composite, a thumbnail.
TEST(OraFile, LaysOutTheArchiveAsTheFormatSays) {
  test::TempFolder Folder;
  TPaper Paper;
  test::RandomDocument(Paper, 11, 300, 150, 4);
  TLayerMng& Stack = *Paper.Layers();
  const TBlendMode Modes[] = {bmMultiply, bmAdd, bmSubtract, bmReserved};
  for (int32_t i = 0; i < 4; ++i) {
    Stack.SetLayerMode(i, Modes[i]);
    Stack.SetLayerVisible(i, true);
  }
  Stack.SetLayerOpacity(1, 128);
  Stack.SetLayerVisible(2, false);
  Paper.RecompositeAll();
  const std::string File = Folder / "laid.ora";
  ASSERT_TRUE(SaveOra(Paper, File).Ok);

  const std::vector<test::TArchiveEntry> Entries = ReadArchive(File);
  ASSERT_FALSE(Entries.empty());
  EXPECT_EQ(Entries[0].Name, "mimetype");
  EXPECT_EQ(Entries[0].Method, ZIP_CM_STORE);
  EXPECT_EQ(std::string(Entries[0].Data.begin(), Entries[0].Data.end()), "image/openraster");

  const test::TArchiveEntry* Xml = FindEntry(Entries, "stack.xml");
  ASSERT_NE(Xml, nullptr);
  TOraStack Parsed;
  ASSERT_EQ(ParseOraStack(reinterpret_cast<const char*>(Xml->Data.data()), Xml->Data.size(), Parsed), "");
  EXPECT_EQ(Parsed.Width, 300);
  EXPECT_EQ(Parsed.Height, 150);
  ASSERT_EQ(Parsed.Layers.size(), 5u);
  struct TExpect {
    const char* Op;
    const char* Own;
    double Opacity;
    bool Visible;
  };
  // Top first; the reserved layer never shows, so it goes out hidden.
  const TExpect Expected[] = {{"svg:src-over", "reserved", Stack.LayerOpacity(3) / 255.0, false},
                              {"svg:difference", "subtract", Stack.LayerOpacity(2) / 255.0, false},
                              {"svg:plus", "add", 128 / 255.0, true},
                              {"svg:multiply", "multiply", Stack.LayerOpacity(0) / 255.0, true}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TOraLayer& L = Parsed.Layers[i];
    EXPECT_EQ(L.CompositeOp, Expected[i].Op);
    EXPECT_EQ(L.OwnMode, Expected[i].Own);
    EXPECT_NEAR(L.Opacity, Expected[i].Opacity, 0.5 / 255);
    EXPECT_EQ(L.Visible, Expected[i].Visible);
    EXPECT_FALSE(L.Paper);
    EXPECT_NE(FindEntry(Entries, L.Source), nullptr) << L.Source;
  }
  EXPECT_TRUE(Parsed.Layers[0].HasOwnVisible && Parsed.Layers[0].OwnVisible);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Parsed.Layers[i].Selected, 3 - int32_t(i) == Stack.ActiveIndex()) << i;
  const TOraLayer& PaperLayer = Parsed.Layers[4];
  EXPECT_TRUE(PaperLayer.Paper);
  EXPECT_EQ(PaperLayer.CompositeOp, "svg:src-over");
  const TDecodedImage PaperImage = test::DecodeWithAlpha(FindEntry(Entries, PaperLayer.Source)->Data);
  ASSERT_EQ(PaperImage.Pixels.size(), size_t(300 * 150));
  for (const uint32_t P : PaperImage.Pixels) ASSERT_EQ(P, 0xFF000000u | (Stack.PaperColor() & 0xFFFFFF));

  const TDecodedImage Merged = test::DecodeWithAlpha(FindEntry(Entries, "mergedimage.png")->Data);
  ASSERT_EQ(Merged.Width, 300);
  ASSERT_EQ(Merged.Height, 150);
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 300; ++x)
      ASSERT_EQ(Merged.Pixels[size_t(y * 300 + x)], 0xFF000000u | test::CanvasColour(Paper.Composite(), x, y))
          << x << ", " << y;

  const TDecodedImage Thumbnail = test::DecodeWithAlpha(FindEntry(Entries, "Thumbnails/thumbnail.png")->Data);
  EXPECT_EQ(Thumbnail.Width, 256);
  EXPECT_EQ(Thumbnail.Height, 128);
}

// A reader that knows only the format's operations, composing by the
// public compositing formulas on the layer PNGs with their alpha and
// opacity, sees our picture: multiply and add as they are, subtract as
// difference, which is the same while the picture below is the lighter.
TEST(OraFile, AReaderOfTheStandardOperationsSeesOurPicture) {
  test::TempFolder Folder;
  const int32_t W = 90, H = 50;
  TPaper Paper;
  Paper.NewDocument("look", W, H);
  TLayerMng& Stack = *Paper.Layers();
  // Dark enough that the add layer never reaches white, where a faded
  // plus and our faded add part ways.
  Stack.SetPaperColor(0xA09080);
  Stack.FillLayerRect(0, 10, 5, 60, 30, 0x8090A0);
  Stack.AddLayer(bmAdd);
  Stack.FillLayerRect(1, 30, 10, 50, 35, 0x402010);
  Stack.SetLayerOpacity(1, 170);
  Stack.AddLayer(bmSubtract);
  Stack.FillLayerRect(2, 0, 20, 45, 30, 0x303030);
  Stack.SetLayerOpacity(2, 200);
  Stack.AddLayer(bmMultiply);
  Stack.FillLayerRect(3, 60, 0, 30, 50, 0x20C060);
  Stack.SetLayerVisible(3, false);
  Paper.RecompositeAll();
  const std::string File = Folder / "look.ora";
  ASSERT_TRUE(SaveOra(Paper, File).Ok);

  const std::vector<test::TArchiveEntry> Entries = ReadArchive(File);
  const test::TArchiveEntry* Xml = FindEntry(Entries, "stack.xml");
  ASSERT_NE(Xml, nullptr);
  TOraStack Parsed;
  ASSERT_EQ(ParseOraStack(reinterpret_cast<const char*>(Xml->Data.data()), Xml->Data.size(), Parsed), "");
  std::vector<double> Picture(size_t(W * H * 3), 0.0);
  for (auto L = Parsed.Layers.rbegin(); L != Parsed.Layers.rend(); ++L) {
    if (!L->Visible) continue;
    const TDecodedImage Image = test::DecodeWithAlpha(FindEntry(Entries, L->Source)->Data);
    ASSERT_EQ(Image.Width, W);
    for (size_t p = 0; p < size_t(W * H); ++p) {
      const double A = (Image.Pixels[p] >> 24) / 255.0 * L->Opacity;
      for (int32_t c = 0; c < 3; ++c) {
        const double S = (Image.Pixels[p] >> (16 - 8 * c) & 0xFF) / 255.0;
        double& D = Picture[p * 3 + size_t(c)];
        const double Blend = L->CompositeOp == "svg:multiply"     ? D * S
                             : L->CompositeOp == "svg:plus"       ? std::min(1.0, D + S)
                             : L->CompositeOp == "svg:difference" ? std::abs(D - S)
                                                                  : S;
        D = (1 - A) * D + A * Blend;
      }
    }
  }
  int32_t Worst = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t Ours = int32_t(test::CanvasColour(Paper.Composite(), x, y) >> (16 - 8 * c) & 0xFF);
        const int32_t Theirs = int32_t(std::lround(Picture[size_t(y * W + x) * 3 + size_t(c)] * 255));
        Worst = std::max(Worst, std::abs(Ours - Theirs));
      }
  // Our arithmetic truncates at each layer; three layers lose under 3.
  EXPECT_LE(Worst, 3);
}

// Another program may multiply an opacity by 255 and round, or truncate,
// in double or in single precision: every byte comes back as itself.
TEST(OraFile, WritesOpacitiesEveryReaderTakesBackToTheSameByte) {
  TOraStack Stack;
  Stack.Width = Stack.Height = 1;
  for (int32_t Byte = 0; Byte < 256; ++Byte) {
    TOraLayer L;
    L.Source = "data/l.png";
    L.Opacity = Byte / 255.0;
    Stack.Layers.push_back(L);
  }
  const std::string Xml = WriteOraStack(Stack);
  const std::regex Opacity("opacity=\"([^\"]*)\"");
  int32_t Byte = 0;
  for (auto M = std::sregex_iterator(Xml.begin(), Xml.end(), Opacity); M != std::sregex_iterator(); ++M, ++Byte) {
    SCOPED_TRACE((*M)[1].str());
    const double Wide = std::strtod((*M)[1].str().c_str(), nullptr);
    const float Narrow = std::strtof((*M)[1].str().c_str(), nullptr);
    EXPECT_EQ(int32_t(Wide * 255), Byte);
    EXPECT_EQ(int32_t(std::lround(Wide * 255)), Byte);
    EXPECT_EQ(int32_t(Narrow * 255.0f), Byte);
    EXPECT_EQ(int32_t(std::lroundf(Narrow * 255.0f)), Byte);
    EXPECT_LE((*M)[1].length(), 5u);
  }
  EXPECT_EQ(Byte, 256);
}

// Written through a temporary: a save that fails (here a disk that fills
// up) leaves the earlier file whole, and says where it failed.
TEST(OraFile, AFailedSaveLeavesTheEarlierFileWhole) {
  test::TempFolder Folder;
  TPaper Empty;
  EXPECT_FALSE(SaveOra(Empty, Folder / "none.ora").Ok);
  EXPECT_EQ(Folder.EntryCount(), 0u);

  TPaper Small, Large;
  test::RandomDocument(Small, 3, 20, 20, 2);
  test::RandomDocument(Large, 4, 400, 400, 6);
  const std::string File = Folder / "picture.ora";
  ASSERT_TRUE(SaveOra(Small, File).Ok);
  const std::vector<uint8_t> Before = test::ReadAll(File);
  TOraResult R;
  {
    const TFileSizeLimit Limit(Before.size() + 1000);
    R = SaveOra(Large, File);
  }
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Error.find(File), std::string::npos) << R.Error;
  EXPECT_EQ(test::ReadAll(File), Before);
  EXPECT_EQ(Folder.EntryCount(), 1u);
}

}  // namespace
}  // namespace quillora
