// quillora-cli render: every input and output kind, the replay scale, and
// the refusals.

#include <pty.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli/cli_test_fixture.h"
#include "core/image_codec.h"
#include "core/true_canvas.h"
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

// Gives each test one recording on disk. EngineBmp replays a file in this process as the
// reference, and Render runs the program on the path that must succeed silently; most tests
// compare the two byte for byte.
class CliRenderTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    TEventPacket p;
    WriteDrawing(p);
    drawing_ = WriteFile("drawing.wpe", p);
  }

  // What the program itself exports after replaying File at Scale: the full
  // recomposite of the document as a 24-bit BMP.
  std::vector<uint8_t> EngineBmp(const std::string& file, float scale = 1.0f) const {
    TDrawingEngine engine;
    TNullPaperView view;
    const TEngineResult opened = engine.OpenToEnd(file, scale, view);
    EXPECT_TRUE(opened.Ok) << opened.Detail;
    // The replay alone can leave the composite out of date, so it is rebuilt before it is saved.
    engine.Paper.RecompositeAll();
    // Each call overwrites the same file, so the bytes are returned and not the path.
    const std::string path = PathOf("engine.bmp");
    EXPECT_TRUE(engine.Paper.Composite().SaveBMP(path));
    return ReadBytes(path);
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

TEST_F(CliRenderTest, BmpIsTheEnginesFullCompositeOnEveryRun) {
  Render({drawing_, PathOf("one.bmp")});
  Render({drawing_, PathOf("two.BMP")});
  const std::vector<uint8_t> one = ReadBytes(PathOf("one.bmp"));
  EXPECT_EQ(one, ReadBytes(PathOf("two.BMP")));
  EXPECT_EQ(one, EngineBmp(drawing_));
  // 54 header bytes (14 + 40), then 120 rows of 160 * 3 = 480 bytes. 480 is a multiple of 4, so
  // the rows need no padding, and the total is 57654. The size is asserted before the header
  // fields are read by offset.
  ASSERT_EQ(one.size(), 54u + 160 * 3 * 120);
  // In a BMP header the width is at offset 18, the height at 22 and the bits per pixel at 28.
  EXPECT_EQ(Le32(one, 18), 160u);
  EXPECT_EQ(Le32(one, 22), 120u);
  EXPECT_EQ(one[28], 24);

  // The opacity change near the end is a whole-picture refresh the replay
  // leaves to its caller: without the recomposite the image would differ.
  TDrawingEngine stale;
  TNullPaperView view;
  ASSERT_TRUE(stale.OpenToEnd(drawing_, 1.0f, view).Ok);
  // Saved without RecompositeAll on purpose, unlike EngineBmp.
  ASSERT_TRUE(stale.Paper.Composite().SaveBMP(PathOf("stale.bmp")));
  EXPECT_NE(one, ReadBytes(PathOf("stale.bmp")));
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
  EXPECT_EQ(ReadBytes(PathOf("saved.bmp")), EngineBmp(drawing_));
  // Its recording goes on after the load's undo boundary.
  Render({PathOf("saved.WPB"), PathOf("saved.wpe")});
  std::vector<uint8_t> expected = ReadBytes(drawing_);
  // The end marker is the last two bytes, so the new word goes in just before it. 06 02 is 0x0206
  // with the low byte first, and the exported file is two bytes longer than the drawing.
  expected.insert(expected.end() - 2, {0x06, 0x02});  // evResetUndo before the evEnd
  EXPECT_EQ(ReadBytes(PathOf("saved.wpe")), expected);

  // Images become one-layer pictures with their own colours.
  const TDecodedImage image = Gradient(37, 23);
  std::vector<uint8_t> png, jpg;
  ASSERT_TRUE(EncodePng(image, png).Ok);
  ASSERT_TRUE(EncodeJpeg(image, 90, jpg).Ok);
  TTC canvas;
  canvas.SetSize(image.Width, image.Height);
  // Copies the gradient pixel by pixel, so the BMP input shows the same picture as the PNG one.
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) canvas.SetPixel(x, y, image.Pixels[size_t(y * image.Width + x)]);
  ASSERT_TRUE(canvas.SaveBMP(PathOf("in.bmp")));
  const std::string inputs[] = {WriteBytes("in.png", png), WriteBytes("in.jpg", jpg), WriteBytes("in.JPEG", jpg),
                                PathOf("in.bmp")};
  // Each pass overwrites image.png and image.wpb. The BMP comes last, so image.png holds its
  // result when the loop ends, and the check after the loop depends on that order.
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    Render({input, PathOf("image.png")});
    // Compared with the decoded input and not with the gradient, because a JPEG input has already
    // lost some of the colours.
    EXPECT_EQ(Colours(Decode(PathOf("image.png"))), Colours(Decode(input)));
    // A picture that came from an image keeps its converted mark.
    Render({input, PathOf("image.wpb")});
    const RunResult info = Run({"info", PathOf("image.wpb")});
    // The two events are the new canvas, which a recording must begin with, and the end marker,
    // which it must have.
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
  // Each image is indexed with its own row length, 5000 and 5003. The samples run from x = 0 to
  // 4990 in steps of 499. An image shrunk to 5000 would show column 4993 or so at x = 4990, and
  // the blue value, which changes with each column, would give that away.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5000; x += 499)
      EXPECT_EQ(cut.Pixels[size_t(y * 5000 + x)] & 0xFFFFFFu, wide.Pixels[size_t(y * 5003 + x)] & 0xFFFFFFu);
}

TEST_F(CliRenderTest, ScaleMagnifiesTheReplay) {
  Render({drawing_, PathOf("x2.bmp"), "--scale", "2"});
  const std::vector<uint8_t> doubled = ReadBytes(PathOf("x2.bmp"));
  // Ensures that the header is there before Le32 reads from it.
  ASSERT_GE(doubled.size(), 54u);
  EXPECT_EQ(Le32(doubled, 18), 320u);
  EXPECT_EQ(Le32(doubled, 22), 240u);
  // The scale applies to the replay itself, so the reference is a replay at 2 and not an enlarged
  // copy of the image at 1.
  EXPECT_EQ(doubled, EngineBmp(drawing_, 2.0f));

  Render({drawing_, PathOf("half.bmp"), "--scale=0.5"});
  const std::vector<uint8_t> half = ReadBytes(PathOf("half.bmp"));
  EXPECT_EQ(Le32(half, 18), 80u);
  EXPECT_EQ(Le32(half, 22), 60u);

  Render({drawing_, PathOf("one.bmp"), "--scale", "1.0"});
  // An explicit scale of 1.0 gives the same bytes as a replay at the default scale.
  EXPECT_EQ(ReadBytes(PathOf("one.bmp")), EngineBmp(drawing_));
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
  // The event data are the tail of the file, so the size minus the length at offset 24 is where
  // they begin. Changing the low byte of the first word keeps all lengths right, and the file
  // still opens as a picture.
  bytes[bytes.size() - Le32(bytes, 24)] = 0xEF;  // the first event word becomes 0x02EF, no event
  const std::string broken = WriteBytes("broken.wpb", bytes);

  const RunResult r = Run({"render", broken, PathOf("broken.bmp")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("quillora-cli: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the event data are unusable"), std::string::npos) << r.err;
  // The image comes from the stored layers, so the damaged events cost nothing but the warning.
  EXPECT_EQ(ReadBytes(PathOf("broken.bmp")), EngineBmp(drawing_));

  const RunResult events = Run({"render", broken, PathOf("broken.wpe")});
  // With its events unusable the picture counts as converted, and exporting a recording is refused
  // as for a picture made from an image.
  EXPECT_EQ(events.exitCode, 1);
  EXPECT_NE(events.err.find("refused: the picture is converted"), std::string::npos);
}

// Runs the command on a pseudo-terminal and returns what it wrote there.
std::string RunOnTerminal(const std::string& cli, const std::vector<std::string>& args, int& exitCode) {
  std::vector<std::string> all = {cli};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in all, which must stay unchanged until execv has run. The
  // list is complete before the fork, leaving the child nothing to do but start the program.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as standard input, output and error, so the returned text
  // mixes both output streams. If the fork fails, the result is empty and exitCode keeps the
  // caller's value.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(cli.c_str(), argv.data());
    // Reached only if execv fails. _exit ends the child without running the exit handlers or
    // flushing the buffers it shares by copy with the test process.
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  char buffer[4096];
  // Reads to the end before waiting for the child. If waitpid came first, a child that filled the
  // terminal's buffer would block on its write and neither side would go on.
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seen;
}

TEST_F(CliRenderTest, ProgressOnlyOnATerminalAndOnlyForLongReplays) {
  // Wide watercolour strokes over a large canvas: a replay of a few seconds.
  TEventPacket p;
  p.WriteNewCanvas(2000, 2000);
  TStroke b;
  b.SetBrushTool(1);
  b.SetWidth(60);
  b.SetColour(0x4080C0);
  b.SetIfSize(true);
  // 30 strokes of 600 points, 18000 in all. The last point is at x = 20 + 599 * 3 = 1817 and the
  // lowest stroke reaches y = 20 + 29 * 30 + 8 = 898, so the points stay inside the canvas.
  for (int s = 0; s < 30; ++s) {
    p.WriteStrokeBegin(b, 20, float(20 + s * 30), 1);
    for (int i = 0; i < 600; ++i) p.WriteStrokePoint(b, float(20 + i * 3), float(20 + s * 30 + (i % 9)), 1);
    p.WriteStrokeEnd();
  }
  p.WriteEnd();
  const std::string longer = WriteFile("long.wpe", p);

  int exitCode = -1;
  const std::string shown = RunOnTerminal(cli_, {"render", longer, PathOf("long.bmp")}, exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(shown.find("replaying ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\n');

  // The same replay with standard error redirected: not a word.
  const RunResult quiet = Run({"render", longer, PathOf("quiet.bmp")});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;
  // Showing progress must not change the image.
  EXPECT_EQ(ReadBytes(PathOf("quiet.bmp")), ReadBytes(PathOf("long.bmp")));

  // A short replay on a terminal: nothing either (unless a loaded machine
  // made it long).
  const auto start = std::chrono::steady_clock::now();
  const std::string brief = RunOnTerminal(cli_, {"render", drawing_, PathOf("short.bmp")}, exitCode);
  EXPECT_EQ(exitCode, 0);
  // The time covers the whole run of the program, start included. From 400 ms on, the output is
  // not checked, since progress may then appear.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
    EXPECT_EQ(brief, "");
  }
}

}  // namespace
}  // namespace quillora
