// quillora-cli render: every input and output kind, the replay scale, and
// the refusals.

#include <algorithm>
#include <initializer_list>

#include "cli/cli_test_fixture.h"
#include "core/image_codec.h"
#include "core/true_canvas.h"
#include "document/blend_mode.h"
#include "events/drawing_engine.h"
#include "events/picture_file.h"

namespace quillora {
namespace {

using test::CliTest;
using test::ReadText;
using test::RunResult;

// Reads four bytes, low byte first: 40 01 00 00 gives 320. The caller makes sure that at + 3 lies
// inside b. Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow
// a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Colour bits of every pixel, rows top-down.
std::vector<uint32_t> Colours(const TDecodedImage& image) {
  // The top eight bits are cleared so that two images can be compared by colour alone, whatever
  // the file kinds put there.
  std::vector<uint32_t> out(image.Pixels);
  for (uint32_t& p : out) p &= 0xFFFFFFu;
  return out;
}

// A failed decode is recorded as a test failure but does not stop the caller, which goes on with
// whatever the image then holds.
TDecodedImage Decode(const std::string& path) {
  TDecodedImage image;
  const TCodecResult r = DecodeImageFile(path, image);
  EXPECT_TRUE(r.Ok) << path << ": " << r.Error;
  return image;
}

// A gradient image with every row different, rows top-down.
TDecodedImage Gradient(int32_t w, int32_t h) {
  TDecodedImage image;
  image.Width = w;
  image.Height = h;
  // Appending row by row puts pixel (x, y) at index y * w + x, which the tests use to look pixels
  // up. Red grows with x and green with y; at width 37 the last column has red 36 * 255 / 37 =
  // 248. Blue is the low byte of x + y, so it changes with each column and each row.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      image.Pixels.push_back(0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x + y) & 0xFF));
  return image;
}

// The composition's three modes at opacity 255, byte by byte (0x00RRGGBB).
uint32_t PerByte(uint32_t d, uint32_t s, int (*f)(int, int)) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) out |= uint32_t(f(int(d >> shift & 0xFF), int(s >> shift & 0xFF))) << shift;
  return out;
}
uint32_t Multiply(uint32_t d, uint32_t s) {
  return PerByte(d, s, [](int a, int b) { return a * b / 255; });
}
uint32_t Subtract(uint32_t d, uint32_t s) {
  return PerByte(d, s, [](int a, int b) { return std::max(0, a - b); });
}

// Pixel (x, y) of a 24-bit bottom-up BMP, as 0x00RRGGBB.
uint32_t BmpPixel(const std::vector<uint8_t>& bmp, int32_t x, int32_t y) {
  const int32_t width = int32_t(Le32(bmp, 18)), height = int32_t(Le32(bmp, 22));
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  const size_t at = Le32(bmp, 10) + size_t(height - 1 - y) * stride + size_t(x) * 3;
  return uint32_t(bmp.at(at + 2)) << 16 | uint32_t(bmp.at(at + 1)) << 8 | bmp.at(at);
}

// Places of WriteDrawing that no stroke or line comes near, and their
// colours by the composition rules: the sky and the hill filled on the
// multiply layer over the paper, and the subtract layer's rectangle over
// the hill. A rectangle is stored as it is; a polygon is tinted through its
// mask, which keeps the lowest bit of each old byte (white's 1).
struct TKnownPixel {
  int32_t X, Y;
  uint32_t Colour;
};
std::vector<TKnownPixel> KnownDrawingPixels() {
  constexpr uint32_t kPaper = 0xF0E8D8, kSky = 0x6080C0, kHill = 0x70A050 | 0x010101, kShade = 0x303030;
  return {{5, 5, Multiply(kPaper, kSky)},
          {150, 3, Multiply(kPaper, kSky)},
          {20, 118, Multiply(kPaper, kHill)},
          {155, 70, Multiply(kPaper, kHill)},
          {110, 85, Subtract(Multiply(kPaper, kHill), kShade)},
          {127, 82, Subtract(Multiply(kPaper, kHill), kShade)}};
}

// Expects the known pixels of WriteDrawing, drawn at Scale, in bmp.
void ExpectDrawingPixels(const std::vector<uint8_t>& bmp, int32_t scale = 1) {
  ASSERT_GE(bmp.size(), 54u);
  for (const TKnownPixel& p : KnownDrawingPixels())
    for (int32_t dy = 0; dy < scale; ++dy)
      for (int32_t dx = 0; dx < scale; ++dx)
        EXPECT_EQ(BmpPixel(bmp, p.X * scale + dx, p.Y * scale + dy), p.Colour)
            << std::hex << "at " << std::dec << p.X << "," << p.Y << " scale " << scale;
}

class CliRenderTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    TEventPacket p;
    WriteDrawing(p);
    drawing_ = WriteFile("drawing.wpe", p);
  }

  // Runs render and expects success without a word.
  void Render(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = Run(all);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty()) << r.err;
  }

  std::string drawing_;
};

TEST_F(CliRenderTest, BmpIsTheFullCompositeOnEveryRun) {
  Render({drawing_, PathOf("one.bmp")});
  Render({drawing_, PathOf("two.BMP")});
  const std::vector<uint8_t> one = ReadBytes(PathOf("one.bmp"));
  EXPECT_EQ(one, ReadBytes(PathOf("two.BMP")));
  ASSERT_EQ(one.size(), 54u + 160 * 3 * 120);
  EXPECT_EQ(Le32(one, 18), 160u);
  EXPECT_EQ(Le32(one, 22), 120u);
  EXPECT_EQ(one[28], 24);
  ExpectDrawingPixels(one);

  // An opacity change is a whole-picture refresh that the replay leaves to
  // its caller: the add layer shows at half strength only after the
  // recomposite (0x40 at opacity 128 adds 32 to each byte of the paper;
  // without it the whole 0x40 would show). The program's own export, byte
  // for byte: rows of 4 pixels need no padding.
  TEventPacket p;
  p.WriteNewCanvas(4, 3);
  p.WritePaperColor(0x102030);
  p.WriteNewLayer(bmAdd);
  p.WriteFillRect(1, 0, 0, 4, 3, 0x404040);
  p.WriteLayerOpacity(1, 128);
  p.WriteEnd();
  Render({WriteFile("faded.wpe", p), PathOf("faded.bmp")});
  std::vector<uint8_t> expected = {'B', 'M', 90, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                   40, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 24, 0};
  expected.resize(54, 0);
  for (int i = 0; i < 12; ++i) expected.insert(expected.end(), {0x50, 0x40, 0x30});
  EXPECT_EQ(ReadBytes(PathOf("faded.bmp")), expected);
}

TEST_F(CliRenderTest, EveryOutputKind) {
  Render({drawing_, PathOf("ref.bmp")});
  const std::vector<uint8_t> bmp = ReadBytes(PathOf("ref.bmp"));
  const TDecodedImage reference = Decode(PathOf("ref.bmp"));

  // PNG is lossless: the same colours.
  Render({drawing_, PathOf("out.png")});
  Render({drawing_, PathOf("OUT.PNG")});
  EXPECT_EQ(Colours(Decode(PathOf("out.png"))), Colours(reference));
  EXPECT_EQ(ReadBytes(PathOf("out.png")), ReadBytes(PathOf("OUT.PNG")));

  // JPEG at 80 unless told, smaller at a lower quality.
  Render({drawing_, PathOf("default.jpg")});
  Render({drawing_, PathOf("q80.jpeg"), "--jpeg-quality", "80"});
  Render({drawing_, PathOf("q10.JPG"), "--jpeg-quality=10"});
  Render({drawing_, PathOf("q95.jpg"), "--jpeg-quality", "95"});
  // Equal bytes show that the default is 80 and also that .jpg and .jpeg lead to the same encoder.
  // The runs above cover both ways to pass the value, as the next argument and after an equals
  // sign.
  EXPECT_EQ(ReadBytes(PathOf("default.jpg")), ReadBytes(PathOf("q80.jpeg")));
  EXPECT_LT(ReadBytes(PathOf("q10.JPG")).size(), ReadBytes(PathOf("q95.jpg")).size());
  const TDecodedImage jpeg = Decode(PathOf("default.jpg"));
  EXPECT_EQ(jpeg.Width, 160);
  EXPECT_EQ(jpeg.Height, 120);

  // The picture file holds the recording; it renders to the same image.
  Render({drawing_, PathOf("out.wpb")});
  EXPECT_EQ(Run({"check", PathOf("out.wpb")}).out, "accepted\n");
  // Goes from recording to picture to BMP, and must end at the same bytes as the direct way.
  Render({PathOf("out.wpb"), PathOf("again.bmp")});
  EXPECT_EQ(ReadBytes(PathOf("again.bmp")), bmp);

  // The event file is the recording as it was read.
  Render({drawing_, PathOf("out.wpe")});
  EXPECT_EQ(ReadBytes(PathOf("out.wpe")), ReadBytes(drawing_));
}

TEST_F(CliRenderTest, EveryInputKind) {
  // A picture file renders as the program opens it: the stored layers.
  {
    TDrawingEngine engine;
    TNullPaperView view;
    ASSERT_TRUE(engine.OpenToEnd(drawing_, 1.0f, view).Ok);
    ASSERT_TRUE(SavePicture(engine.Paper, PathOf("saved.WPB"), engine.Streams[0]).Ok);
  }
  Render({PathOf("saved.WPB"), PathOf("saved.bmp")});
  Render({drawing_, PathOf("replayed.bmp")});
  EXPECT_EQ(ReadBytes(PathOf("saved.bmp")), ReadBytes(PathOf("replayed.bmp")));
  ExpectDrawingPixels(ReadBytes(PathOf("saved.bmp")));
  // Its recording goes on after the load's undo boundary.
  Render({PathOf("saved.WPB"), PathOf("saved.wpe")});
  std::vector<uint8_t> expected = ReadBytes(drawing_);
  expected.insert(expected.end() - 2, {0x06, 0x02});  // evResetUndo before the evEnd
  EXPECT_EQ(ReadBytes(PathOf("saved.wpe")), expected);

  // Images become one-layer pictures with their own colours.
  const TDecodedImage image = Gradient(37, 23);
  std::vector<uint8_t> png, jpg;
  ASSERT_TRUE(EncodePng(image, png).Ok);
  ASSERT_TRUE(EncodeJpeg(image, 90, jpg).Ok);
  TTC canvas;
  canvas.SetSize(image.Width, image.Height);
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) canvas.SetPixel(x, y, image.Pixels[size_t(y * image.Width + x)]);
  ASSERT_TRUE(canvas.SaveBMP(PathOf("in.bmp")));
  const std::string inputs[] = {WriteBytes("in.png", png), WriteBytes("in.jpg", jpg), WriteBytes("in.JPEG", jpg),
                                PathOf("in.bmp")};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    Render({input, PathOf("image.png")});
    EXPECT_EQ(Colours(Decode(PathOf("image.png"))), Colours(Decode(input)));
    // A picture that came from an image keeps its converted mark.
    Render({input, PathOf("image.wpb")});
    const RunResult info = Run({"info", PathOf("image.wpb")});
    EXPECT_NE(info.out.find("events: 2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("width: 37\nheight: 23\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("converted: 1\n"), std::string::npos) << info.out;
  }
  EXPECT_EQ(Colours(Decode(PathOf("image.png"))), Colours(image));  // the BMP round trip is exact

  // Cut to 5000 per side, from the top left.
  const TDecodedImage wide = Gradient(5003, 2);
  ASSERT_TRUE(EncodePng(wide, png).Ok);
  Render({WriteBytes("wide.png", png), PathOf("cut.png")});
  const TDecodedImage cut = Decode(PathOf("cut.png"));
  ASSERT_EQ(cut.Width, 5000);
  ASSERT_EQ(cut.Height, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5000; x += 499)
      EXPECT_EQ(cut.Pixels[size_t(y * 5000 + x)] & 0xFFFFFFu, wide.Pixels[size_t(y * 5003 + x)] & 0xFFFFFFu);

  // A long strip of few pixels opens as well: a 24-bit BMP of 100000 x 2
  // (600 KB) written byte by byte, red 0x10 in the top row and 0x80 below.
  constexpr uint32_t kLong = 100000;
  std::vector<uint8_t> strip = {'B', 'M'};
  for (const uint32_t v : {54 + kLong * 6, 0u, 54u, 40u, kLong, 2u})
    strip.insert(strip.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  strip.insert(strip.end(), {1, 0, 24, 0});
  strip.resize(54, 0);
  for (const uint8_t red : {0x80, 0x10})  // bottom row first
    for (uint32_t x = 0; x < kLong; ++x) strip.insert(strip.end(), {uint8_t(x), uint8_t(x >> 8), red});
  Render({WriteBytes("strip.bmp", strip), PathOf("strip.png")});
  const TDecodedImage stripCut = Decode(PathOf("strip.png"));
  ASSERT_EQ(stripCut.Width, 5000);
  ASSERT_EQ(stripCut.Height, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 5000; x += 333)
      EXPECT_EQ(stripCut.Pixels[size_t(y * 5000) + x] & 0xFFFFFFu, uint32_t(y == 0 ? 0x10 : 0x80) << 16 | (x & 0xFFFF));
}

TEST_F(CliRenderTest, ScaleMagnifiesTheReplay) {
  Render({drawing_, PathOf("x2.bmp"), "--scale", "2"});
  const std::vector<uint8_t> doubled = ReadBytes(PathOf("x2.bmp"));
  ASSERT_GE(doubled.size(), 54u);
  EXPECT_EQ(Le32(doubled, 18), 320u);
  EXPECT_EQ(Le32(doubled, 22), 240u);
  ExpectDrawingPixels(doubled, 2);

  Render({drawing_, PathOf("half.bmp"), "--scale=0.5"});
  const std::vector<uint8_t> half = ReadBytes(PathOf("half.bmp"));
  EXPECT_EQ(Le32(half, 18), 80u);
  EXPECT_EQ(Le32(half, 22), 60u);

  Render({drawing_, PathOf("one.bmp"), "--scale", "1.0"});
  Render({drawing_, PathOf("unscaled.bmp")});
  EXPECT_EQ(ReadBytes(PathOf("one.bmp")), ReadBytes(PathOf("unscaled.bmp")));
}

TEST_F(CliRenderTest, RefusalsAndTheirExitStatus) {
  TEventPacket noEnd;
  noEnd.WriteNewCanvas(10, 10);
  TEventPacket large;
  // At scale 2 a side becomes 6000, above the limit of 5000; at 0.0001 it becomes 0.3, below 1. At
  // scale 1 this canvas would be within the range, so it is the scale that gets it refused.
  large.WriteNewCanvas(3000, 3000);
  large.WriteEnd();
  TEventPacket second;
  // The info command accepts a recording that begins this way and reports a canvas of 0 by 0.
  // Render has nothing to draw on, so it must refuse.
  second.WriteNewCanvas2(30, 30);
  second.WriteEnd();
  const std::string dangerous = WriteFile("dangerous.wpe", noEnd);
  const std::string big = WriteFile("big.wpe", large);
  const std::string noCanvas = WriteFile("second.wpe", second);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(Gradient(8, 8), png).Ok);
  const std::string image = WriteBytes("image.png", png);
  const std::string junk = WriteBytes("junk.png", {1, 2, 3, 4, 5});
  // Event bytes under a picture name: the extension picks the reader, which then rejects the
  // content.
  const std::string notPicture = WriteFile("drawing.wpb", noEnd);
  std::filesystem::create_directories(PathOf("folder.wpe"));
  // A picture without a recording: converted.
  Render({image, PathOf("image.wpb")});
  std::vector<uint8_t> bare = ReadBytes(PathOf("image.wpb"));
  const uint32_t events = Le32(bare, 24);
  // Cuts the event data off the end and then zeroes the length at offset 24, so that header and
  // file agree and the picture is valid but has no recording.
  bare.resize(bare.size() - events);
  std::fill(bare.begin() + 24, bare.begin() + 28, 0);
  const std::string norec = WriteBytes("norec.wpb", bare);
  // Used as the output of refused runs only. The loop below checks after each case that it does
  // not exist, so a run that succeeds must not write to it.
  const std::string out = PathOf("out.bmp");

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Status 2 is for a command line that is wrong in itself, status 1 for input or output that
  // fails. A missing input is therefore 1 here, while check and info return 2 for it. 1e39 is a
  // valid number but exceeds the largest float, about 3.4e38, so it is refused like inf.
  const Case cases[] = {
      // usage
      {{}, 2, "expected an INPUT and an OUTPUT"},
      {{drawing_}, 2, "expected an INPUT and an OUTPUT"},
      {{drawing_, out, PathOf("third.bmp")}, 2, "expected an INPUT and an OUTPUT"},
      {{drawing_, out, "--scale"}, 2, "--scale needs a value"},
      {{drawing_, out, "--scale", "0"}, 2, "bad scale \"0\""},
      {{drawing_, out, "--scale", "-2"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "two"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "2x"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "nan"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "inf"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "1e39"}, 2, "bad scale"},
      {{drawing_, out, "--scale", "1", "--scale", "2"}, 2, "given twice"},
      {{drawing_, PathOf("o.jpg"), "--jpeg-quality", "0"}, 2, "bad JPEG quality"},
      {{drawing_, PathOf("o.jpg"), "--jpeg-quality", "101"}, 2, "bad JPEG quality"},
      {{drawing_, PathOf("o.jpg"), "--jpeg-quality", "50.5"}, 2, "bad JPEG quality"},
      {{drawing_, out, "--jpeg-quality", "50"}, 2, "applies to a JPEG output only"},
      {{drawing_, out, "--colour", "red"}, 2, "unknown option --colour"},
      {{PathOf("drawing.txt"), out}, 2, "unknown input type"},
      {{drawing_, PathOf("out.gif")}, 2, "unknown output type"},
      {{drawing_, PathOf("noextension")}, 2, "unknown output type"},
      {{image, out, "--scale", "2"}, 2, "applies to a recording (.wpe) input only"},
      // unreadable or rejected input
      {{PathOf("missing.wpe"), out}, 1, "missing.wpe: no such file"},
      {{PathOf("missing.png"), out}, 1, "missing.png: no such file"},
      {{PathOf("folder.wpe"), out}, 1, "is a directory"},
      {{dangerous, out}, 1, "missing end marker (Aborted, because of dangerous data!)"},
      {{big, out, "--scale", "2"}, 1, "outside 1..5000"},
      {{big, out, "--scale", "0.0001"}, 1, "outside 1..5000"},
      {{noCanvas, out}, 1, "evNewCanvas2"},
      {{notPicture, out}, 1, "not a picture file"},
      {{junk, out}, 1, "junk.png"},
      // an output that cannot be written
      {{drawing_, PathOf("no/such/folder/out.bmp")}, 1, "no/such/folder"},
      {{drawing_, PathOf("no/such/folder/out.wpe")}, 1, "no/such/folder"},
      // a converted picture has no recording to export
      {{image, PathOf("out.wpe")}, 1, "refused: the picture is converted"},
      {{norec, PathOf("out.wpe")}, 1, "refused: the picture is converted"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace);
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.out.empty());
    // Position 0 as the start of rfind means the message has to begin with the program name.
    EXPECT_EQ(r.err.rfind("quillora-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The usage text is expected for a wrong command line; nothing is claimed about it for the
    // other failures.
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find("usage: quillora-cli render"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.wpe")));
  }
  // A refused render leaves an existing output as it was.
  const std::string kept = WriteBytes("kept.bmp", {'k', 'e', 'p', 't'});
  // The input is refused before the output is touched, so the four bytes written above are still
  // there.
  EXPECT_EQ(Run({"render", dangerous, kept}).exitCode, 1);
  EXPECT_EQ(ReadText(kept), "kept");
}

TEST_F(CliRenderTest, PictureWithAnUnusableRecordingRendersWithAWarning) {
  Render({drawing_, PathOf("good.wpb")});
  std::vector<uint8_t> bytes = ReadBytes(PathOf("good.wpb"));
  bytes[bytes.size() - Le32(bytes, 24)] = 0xEF;  // the first event word becomes 0x02EF, no event
  const std::string broken = WriteBytes("broken.wpb", bytes);

  const RunResult r = Run({"render", broken, PathOf("broken.bmp")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("quillora-cli: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the event data are unusable"), std::string::npos) << r.err;
  Render({drawing_, PathOf("good.bmp")});
  EXPECT_EQ(ReadBytes(PathOf("broken.bmp")), ReadBytes(PathOf("good.bmp")));

  const RunResult events = Run({"render", broken, PathOf("broken.wpe")});
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_NE(events.err.find("refused: the picture is converted"), std::string::npos);
}

TEST_F(CliRenderTest, ProgressOnlyOnATerminalAndOnlyAfterItsDelay) {
  const std::string bar = "\rreplaying [" + std::string(40, '#') + "] 100%";
  const std::vector<std::string> args = {"render", drawing_, PathOf("shown.bmp")};
  // With no wait the bar shows at once and ends its line.
  const RunResult shown = RunOnTerminal(args, {"QUILLORA_PROGRESS_DELAY_MS=0"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out.rfind("\rreplaying [", 0), 0u) << shown.out;
  // The terminal turns the line end into a carriage return and a line feed.
  EXPECT_TRUE(shown.out.ends_with(bar + "\r\n")) << shown.out;

  // The same replay with standard error redirected: not a word, the same picture.
  const RunResult quiet = Run(args, {"QUILLORA_PROGRESS_DELAY_MS=0"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;
  Render({drawing_, PathOf("plain.bmp")});
  EXPECT_EQ(ReadBytes(PathOf("shown.bmp")), ReadBytes(PathOf("plain.bmp")));

  // A replay shorter than the wait shows nothing on a terminal either.
  const RunResult brief = RunOnTerminal(args, {"QUILLORA_PROGRESS_DELAY_MS=3600000"});
  EXPECT_EQ(brief.exitCode, 0);
  EXPECT_EQ(brief.out, "");
}

}  // namespace
}  // namespace quillora
