// quillora-cli --threads: a global option before or after the command, the
// same bytes whatever the number of workers, and its refusals.

#include <string>
#include <vector>

#include "cli/cli_test_fixture.h"

namespace quillora {
namespace {

using test::CliTest;
using test::RunResult;

// Starts the real program once per command line and judges it by its exit code, its error text and
// the files it writes. The first test renders one sample recording under several worker counts and
// holds the later results against those of the first case. The second passes unusable counts and
// expects exit code 2 with a message and the usage line.
class CliThreadsTest : public CliTest {};

TEST_F(CliThreadsTest, AnyNumberOfWorkersWritesTheSameFiles) {
  TEventPacket p;
  WriteSample(p);
  const std::string input = WriteFile("sample.wpe", p);
  const struct {
    const char* Name;
    std::vector<std::string> Before, After;
  } Cases[] = {{"default", {}, {}},
               {"one worker, before the command", {"--threads", "1"}, {}},
               {"five workers, after the command", {}, {"--threads", "5"}},
               {"0 is one per core, and the last one counts", {"--threads", "3"}, {"--threads", "0"}}};
  std::vector<uint8_t> firstPicture, firstBmp;
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    for (const char* out : {"out.wpb", "out.bmp"}) {
      std::vector<std::string> args = c.Before;
      // Builds the line in three parts, so the last case runs as --threads 3 render sample.wpe
      // out.wpb --threads 0.
      args.insert(args.end(), {"render", input, PathOf(out)});
      args.insert(args.end(), c.After.begin(), c.After.end());
      const RunResult r = Run(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Still empty only in the first case, whose two files become the reference; the assertion
    // below keeps an empty picture from passing as one.
    if (firstPicture.empty()) {
      firstPicture = ReadBytes(PathOf("out.wpb"));
      firstBmp = ReadBytes(PathOf("out.bmp"));
      ASSERT_FALSE(firstPicture.empty());
      continue;
    }
    EXPECT_TRUE(ReadBytes(PathOf("out.wpb")) == firstPicture);
    EXPECT_TRUE(ReadBytes(PathOf("out.bmp")) == firstBmp);
  }
}

TEST_F(CliThreadsTest, BadCountsAreUsageErrors) {
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } Cases[] = {{{"--threads"}, "--threads needs a number"},
               {{"info", "x.wpe", "--threads"}, "--threads needs a number"},
               {{"--threads", "-1", "info", "x.wpe"}, "not \"-1\""},
               {{"--threads", "two", "info", "x.wpe"}, "not \"two\""},
               {{"--threads", "4x", "info", "x.wpe"}, "not \"4x\""},
               {{"--threads", "1025", "info", "x.wpe"}, "not \"1025\""}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Message);
    // No x.wpe is ever written, so the expected refusal cannot depend on what the input holds.
    const RunResult r = Run(c.Args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.Message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: quillora-cli [--threads N]"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillora
