/*
 * Checks the pixel block coding and the picture file built around it, down to single bytes. The
 * pixel tests send colours through the encoder and the decoder and compare the results with blocks
 * worked out by hand. The file tests either paint a paper and save it, or describe a file in a
 * TPictureSpec, turn it into bytes with Build and load it through LoadBytes, so that one field at
 * a time can be made false. LoadBytes puts a marker event into the packet first, which lets a test
 * tell a packet left alone from one replaced or cleared.
 */
#include "events/picture_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "file_size_limit.h"
#include "temp_folder.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Red sits in bits 16 to 23, blue in the lowest byte. Blocks store red first, so kRed is written
// as FF 00 00.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// ---------------------------------------------------------------- pixel blocks

std::vector<uint8_t> Encode(const std::vector<uint32_t>& Pixels) {
  // An empty vector may hand over a null pointer here, together with a count of 0; the "none" case
  // relies on the encoder taking that.
  return EncodePicturePixels(Pixels.data(), int64_t(Pixels.size()));
}

// The output starts out filled with 0x12345678, so a pixel the decoder fails to write shows up as
// a wrong colour instead of a plausible zero. The vector comes back even when decoding failed, so
// a caller who cares has to pass Ok.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& Data, int64_t Count, bool* Ok = nullptr,
                             std::string* Reason = nullptr) {
  std::vector<uint32_t> Out(size_t(Count), 0x12345678u);
  const bool Result = DecodePicturePixels(Data.data(), Data.size(), Out.data(), Count, Reason);
  if (Ok != nullptr) *Ok = Result;
  return Out;
}

// The top byte of a pixel is not stored, and the decoder sets it to 0xFF. A round trip turns
// 0x7F123456 into 0xFF123456, so both sides of a comparison must be cut to 24 bits first. The
// parameter is a copy, so the caller's pixels stay as they are.
std::vector<uint32_t> Masked(std::vector<uint32_t> Pixels) {
  for (uint32_t& P : Pixels) P &= 0xFFFFFF;
  return Pixels;
}

struct TEncodingCase {
  const char* Name;
  std::vector<uint32_t> Pixels;
  std::vector<uint8_t> Expected;
};

// A run block is four bytes whatever its length: the count, then the colour once. The count has to
// fit in one byte.
std::vector<uint8_t> RepeatRun(int Count, uint8_t R, uint8_t G, uint8_t B) { return {uint8_t(Count), R, G, B}; }

TEST(PicturePixelEncoding, ExamplesByteForByte) {
  const uint32_t A = 0x102030, B = 0xA0B0C0;
  // The encoder caps a run at 120 pixels, so 250 equal ones become 120 + 120 + 10 and take 12
  // bytes.
  std::vector<uint8_t> Runs250 =
      test::Join({RepeatRun(120, 0x12, 0x34, 0x56), RepeatRun(120, 0x12, 0x34, 0x56), RepeatRun(10, 0x12, 0x34, 0x56)});
  // A literal block of K pixels starts with 255 - K: three pixels give 0xFC, two give 0xFD. In
  // "red green green" the literal takes red and the first green and stops because the next pixel
  // repeats it; the green left over is the last pixel and becomes a run of one.
  const std::vector<TEncodingCase> Cases = {
      {"two white", {kWhite, kWhite}, {0x02, 0xFF, 0xFF, 0xFF}},
      {"red green blue", {kRed, kGreen, kBlue}, {0xFC, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
      {"red green green", {kRed, kGreen, kGreen}, {0xFD, 0xFF, 0, 0, 0, 0xFF, 0, 0x01, 0, 0xFF, 0}},
      {"250 identical", std::vector<uint32_t>(250, 0x123456), Runs250},
      {"a b b b", {A, B, B, B}, {0xFD, 0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0, 0x02, 0xA0, 0xB0, 0xC0}},
      {"one pixel", {kBlue}, {0x01, 0, 0, 0xFF}},
      {"a b as the last two", {A, B}, {0xFD, 0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0}},
      // Only the 24 colour bits count: differing marker bytes still make a run.
      {"marker bytes ignored", {0xFF123456, 0x00123456, 0x7F123456}, {0x03, 0x12, 0x34, 0x56}},
      {"none", {}, {}},
  };
  for (const TEncodingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<uint8_t> Encoded = Encode(C.Pixels);
    EXPECT_EQ(Encoded, C.Expected);
    // Holds for the empty picture too, where nothing is written.
    EXPECT_LE(Encoded.size(), EncodedPixelBound(int64_t(C.Pixels.size())));
    bool Ok = false;
    EXPECT_EQ(Masked(Decode(Encoded, int64_t(C.Pixels.size()), &Ok)), Masked(C.Pixels)) << "decoded differently";
    EXPECT_TRUE(Ok);
  }
}

TEST(PicturePixelEncoding, LiteralBlocksStopAt120Pixels) {
  std::vector<uint32_t> Distinct;
  // The largest value, 240 * 0x010203 = 15852240, still fits in 24 bits, so no two pixels become
  // equal once the top byte is dropped.
  for (uint32_t i = 0; i < 241; ++i) Distinct.push_back(i * 0x010203u);
  const std::vector<uint8_t> Encoded = Encode(Distinct);
  // 241 pixels split into 120 + 120 + 1. Each full literal takes one code byte and 120 * 3 = 360
  // colour bytes, and the last pixel takes a four-byte run, which makes 726.
  ASSERT_EQ(Encoded.size(), size_t(1 + 360 + 1 + 360 + 4));
  EXPECT_EQ(Encoded[0], 255 - 120);
  // The second block starts right after the first one's 1 + 360 bytes, and the third at 2 * 361 =
  // 722.
  EXPECT_EQ(Encoded[361], 255 - 120);
  EXPECT_EQ(Encoded[722], 1);  // the last pixel alone is a run of one
}

// The structure every encoding must have, checked block by block against the
// pixels: blocks of 1..120, literals free of repeats and ended only by a
// repeat, the cap or the end; runs ended only by a different pixel, the cap or
// the end; single-pixel runs only for the very last pixel.
void ExpectWellFormedEncoding(const std::vector<uint32_t>& Pixels, const std::vector<uint8_t>& Data) {
  const std::vector<uint32_t> P = Masked(Pixels);
  const size_t N = P.size();
  // Pos walks the encoded bytes and At the pixels they stand for. A failed ASSERT leaves this
  // helper only; the calling test goes on with its next line.
  size_t Pos = 0, At = 0;
  while (Pos < Data.size()) {
    const uint8_t Code = Data[Pos++];
    if (Code <= 120) {
      ASSERT_GE(Code, 1);
      // Must come before the pixel comparisons below, which would otherwise read past the end of
      // P.
      ASSERT_LE(At + Code, N);
      if (Code == 1) {
        ASSERT_EQ(At, N - 1) << "run of one before the end";
      }
      for (size_t i = 1; i < Code; ++i) ASSERT_EQ(P[At + i], P[At]);
      const size_t End = At + Code;
      // A run shorter than the cap has to be as long as it can be: the pixel after it must differ.
      // At 120 the next block may repeat the same colour.
      if (Code < 120 && End < N) {
        ASSERT_NE(P[End], P[At]) << "run stopped early at " << At;
      }
      Pos += 3;
      At = End;
    } else {
      // Codes 121 to 134 would give 134 to 121 pixels, and 254 and 255 give one and none. The
      // decoder takes the wide ones, but the encoder must not write any of these, so the two
      // checks below refuse them.
      const size_t K = 255 - Code;
      ASSERT_GE(K, 2u);
      ASSERT_LE(K, 120u);
      ASSERT_LE(At + K, N);
      for (size_t i = 1; i < K; ++i) ASSERT_NE(P[At + i], P[At + i - 1]);
      const size_t End = At + K;
      // The literal may stop early only because its last pixel is repeated next. That pixel stays
      // in the literal and the run starts at the repeat, as in "a b b b".
      if (K < 120 && End < N) {
        ASSERT_EQ(P[End], P[End - 1]) << "literal stopped early at " << At;
      }
      Pos += 3 * K;
      At = End;
    }
  }
  // Blocks that are each well formed could still cover too few pixels; this catches a picture that
  // was not filled.
  ASSERT_EQ(At, N);
}

TEST(PicturePixelEncoding, RandomPicturesEncodeByTheRulesAndDecodeBack) {
  // The standard fixes the numbers mt19937 yields for a seed, so a failing round can be run again
  // with the same pixels.
  std::mt19937 Rng(20240611);
  for (int Round = 0; Round < 400; ++Round) {
    // Cycles through one to five colours. One colour gives nothing but runs, and more colours
    // bring more literals and more changes between the two kinds.
    const int Colours = 1 + Round % 5;
    const size_t N = 1 + Rng() % 700;
    std::vector<uint32_t> Pixels(N);
    // The top byte takes random values from 0 to 3, which must not split a run. The largest
    // colour, 4 * 0x1F3D5B, stays within 24 bits and so does not spill into that byte.
    for (uint32_t& Px : Pixels) Px = (Rng() % 4) << 24 | (Rng() % uint32_t(Colours)) * 0x1F3D5Bu;
    SCOPED_TRACE("round " + std::to_string(Round));
    const std::vector<uint8_t> Encoded = Encode(Pixels);
    ASSERT_LE(Encoded.size(), EncodedPixelBound(int64_t(N)));
    ExpectWellFormedEncoding(Pixels, Encoded);
    bool Ok = false;
    ASSERT_EQ(Masked(Decode(Encoded, int64_t(N), &Ok)), Masked(Pixels));
    ASSERT_TRUE(Ok);
  }
}

TEST(PicturePixelEncoding, WorstCaseStaysWithinTheBound) {
  // a b b c c d d ...: literals of two, the costliest steady pattern.
  std::vector<uint32_t> Pixels = {0};
  // Grows 0, 1, 1, 2, 2 up to 500, 500, which is 1001 pixels. Each literal takes the second of one
  // pair and the first of the next, so 500 literals of 7 bytes and a last run of 4 come to 3504
  // bytes. That is 3.5 bytes a pixel, against about 3 for full literals.
  for (uint32_t i = 1; Pixels.size() < 1001; ++i) Pixels.insert(Pixels.end(), {i, i});
  const std::vector<uint8_t> Encoded = Encode(Pixels);
  EXPECT_LE(Encoded.size(), EncodedPixelBound(int64_t(Pixels.size())));
  ExpectWellFormedEncoding(Pixels, Encoded);
}

// The decoder reads more than the encoder writes: count bytes up to 124 are runs, and from 125 on
// they are literals of 255 minus the byte. A limit of 120 in the decoder would refuse these
// blocks.
TEST(PicturePixelDecoding, AcceptsTheWiderCountBytes) {
  std::vector<uint8_t> Data = {0x00, 1,    2,    3,     // run of none
                               124,  0x11, 0x22, 0x33,  // run of 124
                               121,  0x44, 0x55, 0x66,  // run of 121
                               255};                    // literal of none
  Data.push_back(125);                                  // literal of 130
  std::vector<uint32_t> Expected(124, 0xFF112233u);
  Expected.insert(Expected.end(), 121, 0xFF445566u);
  for (uint32_t i = 0; i < 130; ++i) {
    Data.insert(Data.end(), {uint8_t(i), 7, 9});
    // The three bytes i, 7, 9 come back as red, green and blue under a top byte of 0xFF.
    Expected.push_back(0xFF000000u | i << 16 | 0x0709);
  }
  // 255 - 134 = 121. Repeats inside a literal break the encoder's rules but not the decoder's.
  Data.push_back(134);  // literal of 121, all the same pixel
  for (int i = 0; i < 121; ++i) Data.insert(Data.end(), {1, 1, 1});
  Expected.insert(Expected.end(), 121, 0xFF010101u);
  bool Ok = false;
  // Compared without masking, so the 0xFF in the top byte is checked as well.
  EXPECT_EQ(Decode(Data, int64_t(Expected.size()), &Ok), Expected);
  EXPECT_TRUE(Ok);
  // The check without an output buffer has to agree with the real decoding.
  EXPECT_TRUE(CheckPicturePixels(Data.data(), Data.size(), int64_t(Expected.size())));
}

TEST(PicturePixelDecoding, RefusesDataThatDoNotFillThePictureExactly) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    int64_t Count;
    const char* Reason;
  };
  // The counts are chosen to miss by little: a run of 2 for 3 pixels, a run of 3 for 2, a literal
  // of 2 (0xFD) for 1. A block whose colour bytes are missing gets a reason of its own, even
  // though its count would have filled the picture exactly.
  const std::vector<TCase> Cases = {
      {"ends early", {0x02, 1, 2, 3}, 3, "the pixels end before the picture is filled"},
      {"nothing at all", {}, 1, "the pixels end before the picture is filled"},
      {"run past the end", {0x03, 1, 2, 3}, 2, "the pixels run past the end of the picture"},
      {"literal past the end", {0xFD, 1, 2, 3, 4, 5, 6}, 1, "the pixels run past the end of the picture"},
      {"extra block after the picture",
       {0x02, 1, 2, 3, 0x01, 1, 2, 3},
       2,
       "the pixels run past the end of the picture"},
      {"run cut short", {0x02, 1, 2}, 2, "a run block is cut short"},
      {"literal cut short", {0xFD, 1, 2, 3, 4, 5}, 2, "a literal block is cut short"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Reason;
    EXPECT_FALSE(CheckPicturePixels(C.Data.data(), C.Data.size(), C.Count, &Reason));
    EXPECT_EQ(Reason, C.Reason);
    bool Ok = true;
    Decode(C.Data, C.Count, &Ok);
    EXPECT_FALSE(Ok);
  }
  // Empty blocks after the picture is full add no pixels and are harmless.
  const std::vector<uint8_t> Padded = {0x01, 1, 2, 3, 0x00, 9, 9, 9, 0xFF};
  EXPECT_TRUE(CheckPicturePixels(Padded.data(), Padded.size(), 1));
}

// ---------------------------------------------------------------- files

using test::ReadAll;
using test::TempFolder;
using test::WriteAll;

// Appends the lowest byte first, the order of the file's numbers: 0x00C0FFEE becomes EE FF C0 00.
void PutLe32(std::vector<uint8_t>& B, uint32_t V) {
  for (int i = 0; i < 4; ++i) B.push_back(uint8_t(V >> (8 * i)));
}

// A recording of the canvas event alone, ending with evEnd.
std::vector<uint8_t> CanvasRecording(int32_t W, int32_t H) {
  TEventPacket P;
  P.WriteNewCanvas(W, H);
  P.WriteEnd();
  return Bytes(P);
}

struct TLayerSpec {
  uint8_t Mode = 0, Opacity = 255, Visible = 1;
  std::vector<uint8_t> Pixels;
  std::optional<uint32_t> Length;  // a length that lies
};

struct TPictureSpec {
  std::string Magic = "WPB2";
  uint32_t Omitted = 0;
  int32_t Width = 2, Height = 1;
  uint32_t Paper = 0xFFFFFF;
  std::optional<uint8_t> Top;  // layer count - 1 unless given
  uint8_t Active = 0, Converted = 0;
  std::vector<TLayerSpec> Layers;
  std::vector<uint8_t> Events;
  std::optional<uint32_t> EventLength;
};

// Lays out a 32-byte header, then for each layer a 12-byte record and its pixels, then the
// recording. In the header the layer count less one is at byte 20, the active layer at 21, the
// converted flag at 22 and the event length at 24. These offsets hold only while Magic has four
// characters.
std::vector<uint8_t> Build(const TPictureSpec& S) {
  std::vector<uint8_t> B(S.Magic.begin(), S.Magic.end());
  PutLe32(B, S.Omitted);
  PutLe32(B, uint32_t(S.Width));
  PutLe32(B, uint32_t(S.Height));
  PutLe32(B, S.Paper);
  // Without layers, size() - 1 wraps round and the byte becomes 255, so a spec with no layers
  // should set Top itself.
  B.push_back(S.Top ? *S.Top : uint8_t(S.Layers.size() - 1));
  B.insert(B.end(), {S.Active, S.Converted, 0});
  PutLe32(B, S.EventLength ? *S.EventLength : uint32_t(S.Events.size()));
  PutLe32(B, 0);
  for (const TLayerSpec& L : S.Layers) {
    B.insert(B.end(), {L.Mode, L.Opacity, L.Visible, 0, 0, 0, 0, 0});
    // The pixels below are written in full even when Length gives another number, so the two can
    // disagree.
    PutLe32(B, L.Length ? *L.Length : uint32_t(L.Pixels.size()));
    B.insert(B.end(), L.Pixels.begin(), L.Pixels.end());
  }
  B.insert(B.end(), S.Events.begin(), S.Events.end());
  return B;
}

// A good two-layer 2 x 1 picture with its recording.
TPictureSpec GoodSpec() {
  TPictureSpec S;
  S.Paper = 0x00C0FFEE;
  S.Active = 1;
  // Layer 0 is a run of two pixels of 0x112233; layer 1 is hidden and holds the literal 010203,
  // 040506. Mode, opacity and visibility differ between the two, so mixed-up records would show.
  S.Layers = {{0, 200, 1, {0x02, 0x11, 0x22, 0x33}, {}}, {1, 90, 0, {0xFD, 1, 2, 3, 4, 5, 6}, {}}};
  S.Events = CanvasRecording(2, 1);
  return S;
}

struct TLoaded {
  TPaper Paper;
  TEventPacket Packet;
  TPictureResult Result;
};

// Loads into a fresh paper whose packet holds a marker, so any change to it shows.
std::unique_ptr<TLoaded> LoadBytes(const TempFolder& Folder, const std::vector<uint8_t>& File) {
  auto L = std::make_unique<TLoaded>();
  // The name is the same on each call, so a call overwrites the file before it. A test may look at
  // picture.wpb afterwards and finds the bytes it has just loaded.
  const std::string Name = Folder / "picture.wpb";
  WriteAll(Name, File);
  // The marker is one bare opcode of two bytes. A packet size of 2 after loading therefore means
  // untouched, and 0 means cleared.
  L->Packet.WriteRotateLeft();
  L->Result = LoadPicture(L->Paper, Name, L->Packet);
  return L;
}

TEST(PictureFileLayout, ASmallPictureIsWrittenByteForByte) {
  TempFolder Folder;
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("x", 2, 1));
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(0x00ABCDEF);
  Layers.AddLayer(bmSubtract);
  Layers.SetLayerOpacity(1, 77);
  Layers.SetLayerVisible(1, false);
  // Fills the right-hand pixel only. The left one stays empty, so the file must show what an empty
  // pixel of a subtract layer is written as.
  Layers.FillLayerRect(1, 1, 0, 1, 1, 0x00010203);
  Layers.SetActive(0);
  Paper.SetConverted(true);
  TEventPacket Packet;
  Packet.WriteNewCanvas(2, 1);
  const std::vector<uint8_t> Before = Bytes(Packet);

  const std::string Name = Folder / "small.wpb";
  const TPictureResult R = SavePicture(Paper, Name, Packet);
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_EQ(Bytes(Packet), Before) << "the evEnd must be dropped again";

  // Width 2, height 1 and the paper colour 0x00ABCDEF, lowest byte first; then top layer 1, active
  // layer 0 and the converted flag.
  std::vector<uint8_t> Expected = {'W', 'P', 'B', '2', 0,    0,    0,    0,    2, 0, 0, 0,
                                   1,   0,   0,   0,   0xEF, 0xCD, 0xAB, 0x00, 1, 0, 1, 0};
  // The length counts the two bytes of evEnd, which the file holds after the recording although
  // the packet does not keep them.
  PutLe32(Expected, uint32_t(Before.size() + 2));
  PutLe32(Expected, 0);
  // Layer 0: multiply, empty, so two white pixels in one run.
  Expected.insert(Expected.end(), {0, 255, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x02, 0xFF, 0xFF, 0xFF});
  // Layer 1: subtract (empty is black), hidden, opacity 77; black then 01 02 03.
  Expected.insert(Expected.end(), {2, 77, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0xFD, 0, 0, 0, 1, 2, 3});
  Expected.insert(Expected.end(), Before.begin(), Before.end());
  Expected.insert(Expected.end(), {0xFF, 0xFF});
  EXPECT_EQ(ReadAll(Name), Expected);
  EXPECT_EQ(Folder.EntryCount(), 1u) << "no temporary may be left behind";
}

TEST(PictureFileRoundTrip, KeepsLayersPaperPixelsAndRecording) {
  TempFolder Folder;
  constexpr int32_t W = 150, H = 70;  // crosses tile edges both ways
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("original", W, H));
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(0x00336699);
  Layers.FillLayerRect(0, 10, 5, 100, 50, 0x00808080);
  Layers.AddLayer(bmAdd);
  Layers.SetLayerOpacity(1, 128);
  Layers.FillLayerRect(1, 60, 0, 90, 70, 0x00102030);
  Layers.AddLayer(bmSubtract);
  Layers.SetLayerVisible(2, false);
  Layers.AddLayer(bmReserved);
  Layers.SetLayerOpacity(3, 3);
  std::mt19937 Rng(7);
  for (int i = 0; i < 500; ++i) {
    // The order in which the arguments draw from Rng is not fixed by the language, so the
    // positions may vary between builds. That does no harm, as the loaded picture is compared with
    // this paper and not with fixed pixels.
    Layers.LayerPixels(2)->SetPixel(int32_t(Rng() % W), int32_t(Rng() % H), Rng() & 0xFFFFFF);
    Layers.LayerPixels(3)->SetPixel(int32_t(Rng() % W), int32_t(Rng() % H), Rng() & 0xFFFFFF);
  }
  // Gives layer 1 an undo step, so that the count of 0 after loading shows that undo steps do not
  // travel with the file.
  Layers.SaveUndo(1);
  Layers.SetActive(1);
  Paper.RecompositeAll();

  TEventPacket Packet;
  Packet.WriteNewCanvas(W, H);
  Packet.WritePaperColor(0x336699);
  // Disagrees with the paper on purpose: layer 0 was never set to 17. Its opacity can match after
  // loading only if it came from the layer record and not from replaying the recording.
  Packet.WriteLayerOpacity(0, 17);
  const std::vector<uint8_t> Recording = Bytes(Packet);

  const std::string Name = Folder / "round.wpb";
  ASSERT_TRUE(SavePicture(Paper, Name, Packet).Ok);
  EXPECT_EQ(Bytes(Packet), Recording);
  EXPECT_TRUE(HasPictureMagic(Name));

  TPaper Again;
  TEventPacket Loaded;
  const TPictureResult R = LoadPicture(Again, Name, Loaded);
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_FALSE(R.RecordingRejected);
  EXPECT_TRUE(R.Message.empty());
  ASSERT_TRUE(Again.HasDocument());
  EXPECT_EQ(Again.Name(), Name);
  EXPECT_FALSE(Again.Converted());
  const TLayerMng& Back = *Again.Layers();
  EXPECT_EQ(Back.Width(), W);
  EXPECT_EQ(Back.Height(), H);
  EXPECT_EQ(Back.PaperColor(), 0x00336699u);
  // Stops the test here on a wrong count, because the loop below indexes four layers.
  ASSERT_EQ(Back.LayerCount(), 4);
  EXPECT_EQ(Back.ActiveIndex(), 1);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    EXPECT_EQ(Back.LayerMode(i), Layers.LayerMode(i));
    EXPECT_EQ(Back.LayerOpacity(i), Layers.LayerOpacity(i));
    EXPECT_EQ(Back.LayerVisible(i), Layers.LayerVisible(i));
    EXPECT_EQ(Back.Layer(i)->UndoCount(), 0);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        ASSERT_EQ(Back.LayerPixels(i)->GetPixel(x, y) & 0xFFFFFF, Layers.LayerPixels(i)->GetPixel(x, y) & 0xFFFFFF)
            << x << "," << y;
  }
  // Nothing here recomposites the loaded paper, so the load itself must have left its composite up
  // to date.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      ASSERT_EQ(Again.Composite().GetPixel(x, y) & 0xFFFFFF, Paper.Composite().GetPixel(x, y) & 0xFFFFFF);

  // The recording goes on after an undo boundary: evEnd gone, evResetUndo added.
  std::vector<uint8_t> Expected = Recording;
  Expected.insert(Expected.end(), {uint8_t(evResetUndo & 0xFF), uint8_t(evResetUndo >> 8)});
  EXPECT_EQ(Bytes(Loaded), Expected);
  // The read position is back at the start, so a replay of the loaded packet begins with
  // evNewCanvas.
  EXPECT_EQ(Loaded.Memory().ReadPosition(), 0);
}

TEST(PictureFileRoundTrip, ConvertedFlagTravelsWithThePicture) {
  TempFolder Folder;
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("c", 4, 4));
  Paper.SetConverted(true);
  TEventPacket Packet;
  Packet.WriteNewCanvas(4, 4);
  const std::string Name = Folder / "c.wpb";
  ASSERT_TRUE(SavePicture(Paper, Name, Packet).Ok);
  // Byte 22 of the header holds the flag.
  EXPECT_EQ(ReadAll(Name)[22], 1);
  TPaper Again;
  TEventPacket Loaded;
  ASSERT_TRUE(LoadPicture(Again, Name, Loaded).Ok);
  EXPECT_TRUE(Again.Converted());
}

TEST(PictureFileLoading, HeaderFlagsAndOddValues) {
  TempFolder Folder;
  {
    SCOPED_TRACE("any non-zero converted byte counts");
    TPictureSpec S = GoodSpec();
    S.Converted = 2;
    const auto L = LoadBytes(Folder, Build(S));
    ASSERT_TRUE(L->Result.Ok);
    EXPECT_TRUE(L->Paper.Converted());
    EXPECT_FALSE(L->Result.RecordingRejected);
  }
  {
    SCOPED_TRACE("an active index past the top becomes the top layer");
    TPictureSpec S = GoodSpec();
    S.Active = 9;
    const auto L = LoadBytes(Folder, Build(S));
    ASSERT_TRUE(L->Result.Ok);
    EXPECT_EQ(L->Paper.Layers()->ActiveIndex(), 1);
    EXPECT_FALSE(L->Paper.Converted());
  }
  {
    SCOPED_TRACE("a visible byte other than 0 and 1 leaves the layer shown");
    TPictureSpec S = GoodSpec();
    S.Layers[1].Visible = 7;
    const auto L = LoadBytes(Folder, Build(S));
    ASSERT_TRUE(L->Result.Ok);
    EXPECT_TRUE(L->Paper.Layers()->LayerVisible(1));
    EXPECT_EQ(L->Paper.Layers()->LayerOpacity(1), 90);
  }
  {
    SCOPED_TRACE("layer data omitted: no records, the one default layer, events at 32");
    // The spec has no layers, so Build puts the events right behind the header. Top and Active
    // still claim six layers and layer 3, and both claims must be ignored.
    TPictureSpec S;
    S.Omitted = 1;
    S.Top = 5;
    S.Active = 3;
    S.Events = CanvasRecording(2, 1);
    const auto L = LoadBytes(Folder, Build(S));
    ASSERT_TRUE(L->Result.Ok) << L->Result.Detail;
    const TLayerMng& Layers = *L->Paper.Layers();
    EXPECT_EQ(Layers.LayerCount(), 1);
    EXPECT_EQ(Layers.ActiveIndex(), 0);
    EXPECT_EQ(Layers.LayerMode(0), bmMultiply);
    EXPECT_EQ(Layers.LayerOpacity(0), 255);
    EXPECT_EQ(L->Packet.Memory().Size(), int32_t(S.Events.size()));  // loaded, evEnd swapped for evResetUndo
  }
}

TEST(PictureFileLoading, PictureWithoutEventDataCountsAsConverted) {
  TempFolder Folder;
  TPictureSpec S = GoodSpec();
  // The event length becomes 0. There is no recording to reject, yet the picture cannot be
  // replayed either, so it counts as converted.
  S.Events.clear();
  const auto L = LoadBytes(Folder, Build(S));
  ASSERT_TRUE(L->Result.Ok);
  EXPECT_FALSE(L->Result.RecordingRejected);
  EXPECT_TRUE(L->Paper.Converted());
  EXPECT_EQ(L->Packet.Memory().Size(), 2) << "the packet is left as it was";
}

TEST(PictureFileLoading, UnusableRecordingKeepsThePictureAndClearsThePacket) {
  TempFolder Folder;
  TEventPacket Big;
  Big.WriteNewCanvas(6000, 10);  // passes the check, but names no possible canvas
  Big.WriteEnd();
  // The first case is evEnd alone; the second is a 2 x 1 canvas with nothing after it.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> Recordings = {
      {"no evNewCanvas first", {0xFF, 0xFF}},
      {"no evEnd", {0x00, 0x02, 2, 0, 1, 0}},
      {"garbage", {0x34, 0x12, 0x99, 0x88}},
      {"canvas too large", Bytes(Big)},
  };
  for (const auto& [Name, Events] : Recordings) {
    SCOPED_TRACE(Name);
    TPictureSpec S = GoodSpec();
    S.Events = Events;
    const auto L = LoadBytes(Folder, Build(S));
    ASSERT_TRUE(L->Result.Ok);
    EXPECT_TRUE(L->Result.RecordingRejected);
    EXPECT_EQ(L->Result.Message, kBrokenEventDataText);
    EXPECT_FALSE(L->Result.Detail.empty());
    EXPECT_TRUE(L->Paper.Converted());
    // Unlike a refused file, an unusable recording empties the packet, marker included, so that
    // events of an earlier picture do not stay with the new one.
    EXPECT_EQ(L->Packet.Memory().Size(), 0);
    ASSERT_TRUE(L->Paper.HasDocument());
    EXPECT_EQ(L->Paper.Layers()->LayerCount(), 2);
    // The colour comes from layer 0's run and shows that the pixels were kept.
    EXPECT_EQ(L->Paper.Layers()->LayerPixels(0)->GetPixel(1, 0) & 0xFFFFFF, 0x112233u);
  }
}

TEST(PictureFileLoading, DamagedFilesAreRefusedBeforeAnyDocumentExists) {
  TempFolder Folder;
  const std::vector<uint8_t> Good = Build(GoodSpec());
  std::vector<std::pair<const char*, std::vector<uint8_t>>> Cases;
  // Applies one change to a fresh good spec, so a refusal can be traced to that change alone.
  auto Add = [&](const char* Name, auto&& Change) {
    TPictureSpec S = GoodSpec();
    Change(S);
    Cases.emplace_back(Name, Build(S));
  };
  Add("width 0", [](TPictureSpec& S) { S.Width = 0; });
  Add("width 5001", [](TPictureSpec& S) { S.Width = 5001; });
  Add("negative height", [](TPictureSpec& S) { S.Height = -1; });
  Add("height 5001", [](TPictureSpec& S) { S.Height = 5001; });
  Add("25 layers", [](TPictureSpec& S) { S.Layers.assign(25, S.Layers[0]); });
  Add("256 layers claimed", [](TPictureSpec& S) { S.Top = 255; });
  // Claims three layers where two are stored, so the third record would have to come out of the
  // recording.
  Add("more layers claimed than stored", [](TPictureSpec& S) { S.Top = 2; });
  Add("mode 4", [](TPictureSpec& S) { S.Layers[1].Mode = 4; });
  Add("mode 255", [](TPictureSpec& S) { S.Layers[0].Mode = 255; });
  Add("pixels end early", [](TPictureSpec& S) { S.Layers[0].Pixels = {0x01, 1, 2, 3}; });
  Add("pixels run past", [](TPictureSpec& S) { S.Layers[1].Pixels = {0x03, 1, 2, 3}; });
  // Added to the offset of the pixels, this length passes the largest signed 32-bit number, so a
  // bounds check done in that type would not hold.
  Add("pixel length past the end", [](TPictureSpec& S) { S.Layers[1].Length = 0x7FFFFFF0u; });
  // Too long by a single byte, the tightest case that must still fail.
  Add("event length past the end", [](TPictureSpec& S) { S.EventLength = uint32_t(S.Events.size() + 1); });
  Add("event length huge", [](TPictureSpec& S) { S.EventLength = 0xFFFFFFFFu; });
  Cases.emplace_back("header cut short", std::vector<uint8_t>(Good.begin(), Good.begin() + 20));
  // A record takes 12 bytes and only 10 are there. The next case has the whole record but two of
  // its four pixel bytes.
  Cases.emplace_back("record cut short", std::vector<uint8_t>(Good.begin(), Good.begin() + 32 + 10));
  Cases.emplace_back("file cut inside the pixels", std::vector<uint8_t>(Good.begin(), Good.begin() + 32 + 12 + 2));

  for (const auto& [Name, File] : Cases) {
    SCOPED_TRACE(Name);
    const auto L = LoadBytes(Folder, File);
    EXPECT_FALSE(L->Result.Ok);
    EXPECT_FALSE(L->Result.Message.empty());
    EXPECT_FALSE(L->Result.Detail.empty());
    EXPECT_FALSE(L->Paper.HasDocument());
    // A refused file must leave the packet as it was, byte for byte.
    EXPECT_EQ(Bytes(L->Packet), std::vector<uint8_t>({uint8_t(evRotateLeft), uint8_t(evRotateLeft >> 8)}));
    TPictureLayout Layout;
    // Parsing alone refuses the same files, so the damage is found without a paper.
    EXPECT_FALSE(ParsePicture(File.data(), File.size(), Layout).Ok);
  }
  // Exactly 24 layers are fine.
  TPictureSpec S = GoodSpec();
  S.Layers.assign(24, S.Layers[0]);
  // The highest index 24 layers allow, so it must be kept as given and not be lowered.
  S.Active = 23;
  const auto L = LoadBytes(Folder, Build(S));
  ASSERT_TRUE(L->Result.Ok) << L->Result.Detail;
  EXPECT_EQ(L->Paper.Layers()->LayerCount(), 24);
  EXPECT_EQ(L->Paper.Layers()->ActiveIndex(), 23);
}

TEST(PictureFileLoading, OldAndUnknownMagicAreRefusedWithTheWarning) {
  TempFolder Folder;
  struct TCase {
    const char* Magic;
    // What HasPictureMagic should say. "WPB " passes that test and is still refused by the load,
    // so passing it does not mean that a file can be loaded.
    bool PassesOpenTest;
  };
  for (const TCase& C : {TCase{"WPB ", true}, TCase{"WPB1", false}, TCase{"BM\0\0", false}}) {
    SCOPED_TRACE(C.Magic);
    TPictureSpec S = GoodSpec();
    // The length is given because one magic contains zero bytes. A plain assignment would stop
    // after "BM" and shift the rest of the header by two bytes.
    S.Magic.assign(C.Magic, 4);
    const auto L = LoadBytes(Folder, Build(S));
    EXPECT_EQ(HasPictureMagic(Folder / "picture.wpb"), C.PassesOpenTest);
    EXPECT_FALSE(L->Result.Ok);
    EXPECT_EQ(L->Result.Message, kUnknownFormatText);
    EXPECT_FALSE(L->Paper.HasDocument());
    EXPECT_EQ(L->Packet.Memory().Size(), 2);
  }
  const auto Empty = LoadBytes(Folder, {});
  EXPECT_FALSE(Empty->Result.Ok);
  EXPECT_EQ(Empty->Result.Message, kUnknownFormatText);
  EXPECT_FALSE(HasPictureMagic(Folder / "picture.wpb"));

  TPaper Paper;
  TEventPacket Packet;
  const TPictureResult Missing = LoadPicture(Paper, Folder / "absent.wpb", Packet);
  EXPECT_FALSE(Missing.Ok);
  EXPECT_FALSE(Missing.Detail.empty());
  EXPECT_FALSE(Paper.HasDocument());
  EXPECT_FALSE(HasPictureMagic(Folder / "absent.wpb"));
}

TEST(PictureFileSaving, FailuresAreReportedAndKeepTheOldFileAndThePacket) {
  TempFolder Folder;
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("p", 300, 300));
  std::mt19937 Rng(3);
  // Scattered pixels keep the file large. A blank 300 x 300 picture would be 90000 / 120 = 750
  // runs, about 3000 bytes, and would fit under the limit of 4096 used below.
  for (int i = 0; i < 3000; ++i)
    Paper.Layers()->LayerPixels(0)->SetPixel(int32_t(Rng() % 300), int32_t(Rng() % 300), Rng());
  TEventPacket Packet;
  Packet.WriteNewCanvas(300, 300);
  const std::vector<uint8_t> Before = Bytes(Packet);

  const std::string Target = Folder / "old.wpb";
  const std::vector<uint8_t> Old = {'o', 'l', 'd'};
  WriteAll(Target, Old);
  {
    SCOPED_TRACE("disk full");
    TPictureResult R;
    {
      // The limit lives in a block of its own, so it covers the save and not the checks after it;
      // R is declared outside to outlast it.
      const TFileSizeLimit Limit(4096);
      R = SavePicture(Paper, Target, Packet);
    }
    EXPECT_FALSE(R.Ok);
    EXPECT_FALSE(R.Detail.empty());
    EXPECT_EQ(ReadAll(Target), Old);
    EXPECT_EQ(Bytes(Packet), Before);
    // The old file must be the only entry, so a half-written one has to be removed again.
    EXPECT_EQ(Folder.EntryCount(), 1u);
  }
  {
    SCOPED_TRACE("no such folder");
    const TPictureResult R = SavePicture(Paper, Folder / "missing/new.wpb", Packet);
    EXPECT_FALSE(R.Ok);
    EXPECT_EQ(Bytes(Packet), Before);
  }
  {
    SCOPED_TRACE("a folder where the file should go");
    fs::create_directory(Folder / "taken.wpb");
    const TPictureResult R = SavePicture(Paper, Folder / "taken.wpb", Packet);
    EXPECT_FALSE(R.Ok);
    EXPECT_TRUE(fs::is_directory(Folder / "taken.wpb"));
    EXPECT_EQ(Bytes(Packet), Before);
  }
  {
    SCOPED_TRACE("then a save that works replaces the old file");
    // Uses the same paper and packet after three failed saves, so those must have left both fit
    // for use.
    ASSERT_TRUE(SavePicture(Paper, Target, Packet).Ok);
    EXPECT_TRUE(HasPictureMagic(Target));
    EXPECT_EQ(Bytes(Packet), Before);
  }
  TPaper Empty;
  EXPECT_FALSE(SavePicture(Empty, Folder / "nothing.wpb", Packet).Ok);
  EXPECT_EQ(Bytes(Packet), Before);
  EXPECT_FALSE(fs::exists(Folder / "nothing.wpb"));
}

}  // namespace
}  // namespace quillora
