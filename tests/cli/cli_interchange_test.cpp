// quillora-cli with layered exchange files (render to and from .ora) and
// timelapses of recordings.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_fixture.h"
#include "core/image_codec.h"

namespace quillora {
namespace {

using test::CliTest;
using test::RunResult;

TDecodedImage Decode(const std::string& path) {
  TDecodedImage image;
  const TCodecResult r = DecodeImageFile(path, image);
  // ASSERT_ macros need a void function, so a failed decode is only recorded here and the caller
  // goes on with whatever the image holds.
  EXPECT_TRUE(r.Ok) << path << ": " << r.Error;
  return image;
}

// The lines of `info` that describe the document, not the recording.
std::vector<std::string> DocumentLines(const std::string& info) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < info.size()) {
    // Without a last newline end is npos; substr then stops at the end of the text, and the loop
    // breaks after that line.
    const size_t end = info.find('\n', start);
    const std::string line = info.substr(start, end - start);
    // The space in "layer " keeps it from matching the "layers:" line, so no line is added twice.
    // The active and converted lines are left out, and the latter differs between the two files
    // compared below.
    for (const char* key : {"width:", "height:", "paper:", "layers:", "layer "})
      if (line.rfind(key, 0) == 0) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class CliInterchangeTest : public CliTest {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, which therefore has to be called here.
    CliTest::SetUp();
    TEventPacket p;
    WriteDrawing(p);
    drawing_ = WriteFile("drawing.wpe", p);
  }

  // Hands the result back so that a test can look further into it. A wrong exit status is recorded
  // with the tool's error text and does not stop the test.
  RunResult Expect(const std::vector<std::string>& args, int exitCode) const {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    return r;
  }

  // Path of the recording, written anew for each test because every test gets its own fixture
  // object.
  std::string drawing_;
};

// A drawing goes out as .ora and comes back with its layers and its look;
// what comes back is a converted picture, as any imported image is.
TEST_F(CliInterchangeTest, RenderWritesAndReadsLayeredFiles) {
  const RunResult written = Expect({"render", drawing_, PathOf("drawing.ORA")}, 0);
  EXPECT_EQ(written.err, "");
  Expect({"render", PathOf("drawing.ORA"), PathOf("back.png")}, 0);
  Expect({"render", drawing_, PathOf("direct.png")}, 0);
  EXPECT_EQ(Decode(PathOf("back.png")).Pixels, Decode(PathOf("direct.png")).Pixels);

  Expect({"render", PathOf("drawing.ORA"), PathOf("back.wpb")}, 0);
  Expect({"render", drawing_, PathOf("direct.wpb")}, 0);
  const RunResult back = Expect({"info", PathOf("back.wpb")}, 0);
  const RunResult direct = Expect({"info", PathOf("direct.wpb")}, 0);
  EXPECT_EQ(DocumentLines(back.out), DocumentLines(direct.out)) << back.out;
  // Also rules out that the comparison above passed on two empty lists.
  EXPECT_EQ(DocumentLines(back.out).size(), 7u) << back.out;  // size, paper, count and three layers
  EXPECT_NE(back.out.find("converted: 1"), std::string::npos) << back.out;

  // A layered file written from a layered file is the same picture again.
  Expect({"render", PathOf("drawing.ORA"), PathOf("again.ora")}, 0);
  Expect({"render", PathOf("again.ora"), PathOf("again.png")}, 0);
  EXPECT_EQ(Decode(PathOf("again.png")).Pixels, Decode(PathOf("direct.png")).Pixels);
}

TEST_F(CliInterchangeTest, RenderRefusesWhatALayeredFileCannotGive) {
  Expect({"render", drawing_, PathOf("drawing.ora")}, 0);
  // Starts with the signature of a zip entry and then breaks off, so it looks like an archive but
  // cannot be read as one.
  WriteBytes("broken.ora", {'P', 'K', 3, 4, 0, 0});
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Status 1 means that the command line was sound but a file could not serve; status 2 means that
  // the command line itself was refused.
  const TCase cases[] = {
      {{"render", PathOf("drawing.ora"), PathOf("out.wpe")}, 1, "converted"},
      {{"render", PathOf("broken.ora"), PathOf("out.png")}, 1, "not a readable zip archive"},
      {{"render", PathOf("missing.ora"), PathOf("out.png")}, 1, "no such file"},
      {{"render", PathOf("drawing.ora"), PathOf("out.png"), "--scale", "2"}, 2, "--scale applies to a recording"},
      {{"render", drawing_, PathOf("out.xyz")}, 2, "expected .bmp, .jpg, .jpeg, .png, .ora, .wpb or .wpe"},
  };
  for (const TCase& c : cases) {
    const RunResult r = Run(c.args);
    // Every case in this table has at least three arguments, which these indexes need. The
    // timelapse table further down has one with two, so its loop prints the message instead.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << " -> " << c.args[2] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A refused render must not leave an output behind. Both names are used by the refused cases
  // alone.
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.wpe")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.png")));
}

// The video and the frames of one timelapse; the frames end on the picture
// the recording renders to. (Decoding the video is the engine tests' part.)
TEST_F(CliInterchangeTest, TimelapseWritesAVideoAndItsFrames) {
  // 1.5 seconds at 10 frames a second give 15 frames, and the hold of 0.5 seconds adds 5. The size
  // is the drawing's own, so frames can be compared with a render pixel by pixel. The hold is
  // given in the --option=value form to cover that too.
  const RunResult r = Expect({"timelapse", drawing_, PathOf("made.mp4"), "--seconds", "1.5", "--fps", "10", "--size",
                              "160x120", "--hold=0.5", "--frames", PathOf("frames")},
                             0);
  EXPECT_EQ(r.err, "");
  const std::vector<uint8_t> video = ReadBytes(PathOf("made.mp4"));
  // Has to stop the test on failure, since the next line reads bytes 4 to 7. An MP4 file opens
  // with a box whose 4-byte length comes before its type, "ftyp".
  ASSERT_GT(video.size(), 12u);
  EXPECT_EQ(std::string(video.begin() + 4, video.begin() + 8), "ftyp");

  size_t frames = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf("frames"))) {
    (void)entry;
    ++frames;
  }
  // Counts every entry of the folder, so a stray extra file would fail here as well.
  EXPECT_EQ(frames, 20u);
  Expect({"render", drawing_, PathOf("finished.png")}, 0);
  EXPECT_EQ(Decode(PathOf("frames/frame_000020.png")).Pixels, Decode(PathOf("finished.png")).Pixels);
  // Frame 15 is the last before the hold and already shows the finished picture; frames 16 to 20
  // repeat it. Frame 1 must differ, or a video of the finished picture alone would pass.
  EXPECT_EQ(Decode(PathOf("frames/frame_000015.png")).Pixels, Decode(PathOf("finished.png")).Pixels);
  EXPECT_NE(Decode(PathOf("frames/frame_000001.png")).Pixels, Decode(PathOf("finished.png")).Pixels);

  // Frames alone, from the picture file the recording makes.
  Expect({"render", drawing_, PathOf("drawing.wpb")}, 0);
  // No frame rate is given, so this pins the default: 6 frames in 0.2 seconds are 30 a second. A
  // hold of 0 adds none, and so frame 7 must not exist.
  Expect({"timelapse", PathOf("drawing.wpb"), "--frames", PathOf("only"), "--seconds", "0.2", "--hold", "0"}, 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("only/frame_000006.png")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("only/frame_000007.png")));
}

TEST_F(CliInterchangeTest, TimelapseRefusesBadCommandLinesAndInputs) {
  Expect({"render", drawing_, PathOf("drawing.ora")}, 0);
  // Going through the layered file loses the recording, which gives the last case a picture that
  // is marked converted.
  Expect({"render", PathOf("drawing.ora"), PathOf("converted.wpb")}, 0);
  struct TCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::string out = PathOf("out.mp4");
  // The command line cases end with 2, the two about the files' contents or absence with 1. The
  // value -1 is read as a length and refused for its range, not taken for an option.
  const TCase cases[] = {
      {{"timelapse", drawing_}, 2, "expected an output video, or --frames DIR"},
      {{"timelapse", drawing_, out, "--size", "160x"}, 2, "bad size \"160x\""},
      {{"timelapse", drawing_, out, "--size", "161x120"}, 2, "even sides"},
      {{"timelapse", drawing_, out, "--fps", "0"}, 2, "the frame rate must be 1 to 120"},
      {{"timelapse", drawing_, out, "--fps", "2.5"}, 2, "bad frame rate"},
      {{"timelapse", drawing_, out, "--seconds", "-1"}, 2, "the length must be more than 0"},
      {{"timelapse", drawing_, out, "--fps", "10", "--fps", "20"}, 2, "--fps is given twice"},
      {{"timelapse", drawing_, out, "--speed", "2"}, 2, "unknown option --speed"},
      {{"timelapse", drawing_, PathOf("out.avi")}, 2, "expected .mp4"},
      {{"timelapse", PathOf("drawing.ora"), out}, 2, "expected .wpe or .wpb"},
      {{"timelapse", PathOf("missing.wpe"), out}, 1, "missing.wpe"},
      {{"timelapse", PathOf("converted.wpb"), out}, 1, "the picture is converted"},
  };
  for (const TCase& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// On a terminal the timelapse shows its bar; redirected, it says nothing.
TEST_F(CliInterchangeTest, TimelapseShowsProgressOnATerminal) {
  const std::vector<std::string> args = {"timelapse", drawing_, PathOf("shown.mp4"), "--seconds", "1"};
  // A delay of 0 makes the bar appear however short the work is.
  const RunResult shown = RunOnTerminal(args, {"QUILLORA_PROGRESS_DELAY_MS=0"});
  EXPECT_EQ(shown.exitCode, 0);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(shown.out.rfind("\rtimelapse [", 0), 0u) << shown.out;
  EXPECT_TRUE(shown.out.ends_with("\rtimelapse [" + std::string(40, '#') + "] 100%\r\n")) << shown.out;

  // Same arguments and delay, so only the redirected output can account for the silence.
  const RunResult quiet = Run(args, {"QUILLORA_PROGRESS_DELAY_MS=0"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace quillora
