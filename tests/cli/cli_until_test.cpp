// quillora-cli render --until: a replay cut short at an event, and the
// event count info gives for it.

#include <random>

#include "cli/cli_test_fixture.h"
#include "events/random_recording.h"

namespace quillora {
namespace {

using test::CliTest;
using test::RunResult;
using test::WriteRandomRecording;

// Compares bitmaps from pairs of render commands that should replay the same events: a full
// recording stopped by the option against a shorter recording, or a percentage against a plain
// count. Render is the path for these comparisons; it runs the program to its end and hands back
// the file's bytes. The refusal test calls Run directly, because it expects failing exit codes.
class CliUntilTest : public CliTest {
 protected:
  // Renders Args to a fresh BMP and gives its bytes; empty when it failed.
  std::vector<uint8_t> Render(std::vector<std::string> Args) {
    const std::string Out = PathOf("out" + std::to_string(Renders_++) + ".bmp");
    // The recording must come first in Args, since the output path goes in right behind it:
    // {full.wpe, --until, 3} becomes render full.wpe out0.bmp --until 3.
    Args.insert(Args.begin() + 1, Out);
    Args.insert(Args.begin(), "render");
    const RunResult r = Run(Args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Two failed renders would compare equal as empty vectors, but the check above has failed the
    // test by then.
    return r.exitCode == 0 ? ReadBytes(Out) : std::vector<uint8_t>{};
  }

 private:
  int Renders_ = 0;
};

TEST_F(CliUntilTest, RendersWhatTheRecordingCutBeforeEventNRenders) {
  std::mt19937 Rng(7);
  for (const uint32_t Seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(Seed);
    constexpr int32_t kEvents = 60;
    TEventPacket Full;
    WriteRandomRecording(Seed, kEvents, Full);
    const std::string FullPath = WriteFile("full" + std::to_string(Seed) + ".wpe", Full);

    const RunResult Info = Run({"info", FullPath});
    EXPECT_NE(Info.out.find("replay_events: " + std::to_string(kEvents) + "\n"), std::string::npos) << Info.out;

    // Tries both ends, 1 and 60, and one drawn count from 2 to 59 between them.
    for (const int32_t N : {1, std::uniform_int_distribution<int32_t>(2, kEvents - 1)(Rng), kEvents}) {
      SCOPED_TRACE(N);
      TEventPacket Cut;
      WriteRandomRecording(Seed, kEvents, Cut, N);
      const std::string CutPath = WriteFile("cut.wpe", Cut);
      // The expected picture is rendered without the option, so --until is measured against a
      // plain replay.
      const std::vector<uint8_t> Expected = Render({CutPath});
      ASSERT_FALSE(Expected.empty());
      EXPECT_EQ(Render({FullPath, "--until", std::to_string(N)}), Expected);
    }
    EXPECT_EQ(Render({FullPath, "--until=100%"}), Render({FullPath}));
  }
}

TEST_F(CliUntilTest, APercentCountsAShareOfTheEventsAndAtLeastTheCanvas) {
  TEventPacket Full;
  WriteRandomRecording(11, 41, Full);
  const std::string Path = WriteFile("full.wpe", Full);
  struct TCase {
    const char* Share;
    const char* Events;
  };
  // 41 events: 50% is 20.5, taken down to 20; 0% still replays the canvas.
  for (const TCase& Case : {TCase{"50%", "20"}, TCase{"0%", "1"}, TCase{"99.9%", "40"}, TCase{"100%", "41"}}) {
    SCOPED_TRACE(Case.Share);
    // For 99.9%, 41 events give 40.959, again taken down, to 40.
    EXPECT_EQ(Render({Path, "--until", Case.Share}), Render({Path, "--until", Case.Events}));
  }
}

TEST_F(CliUntilTest, RefusesWhatNamesNoEventOfTheRecording) {
  TEventPacket Full;
  WriteRandomRecording(5, 10, Full);
  const std::string Path = WriteFile("full.wpe", Full);
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;
  };
  const std::vector<TCase> Cases = {
      {{Path, "--until", "0"}, 2, "bad --until"},
      {{Path, "--until", "2.5"}, 2, "bad --until"},
      {{Path, "--until", "101%"}, 2, "bad --until"},
      {{Path, "--until", "-5%"}, 2, "bad --until"},
      {{Path, "--until"}, 2, "needs a value"},
      {{Path, "--until", "3", "--until", "4"}, 2, "given twice"},
      {{Path, "--until", "11"}, 1, "past the recording's 10 events"},
      {{PathOf("picture.bmp"), "--until", "3"}, 2, "recording (.wpe) input only"},
  };
  for (const TCase& Case : Cases) {
    // Args[0] is the input and the output path follows it; the rest of the case is appended from
    // its second element on.
    std::vector<std::string> Args = {"render", Case.Args[0], PathOf("out.bmp")};
    Args.insert(Args.end(), Case.Args.begin() + 1, Case.Args.end());
    const RunResult r = Run(Args);
    // A malformed value exits with 2, while 11, well formed but beyond the 10 events, exits with
    // 1.
    EXPECT_EQ(r.exitCode, Case.Exit) << Case.Says;
    EXPECT_NE(r.err.find(Case.Says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quillora
