/*
 * Checks that saving a file either replaces the target completely or leaves it as it was. Data
 * goes to a temporary file beside the target and reaches the target at the commit, so the tests
 * compare both the target's content and the number of entries in a private folder. Failures are
 * provoked with a file size limit, a missing folder, a directory in the way and a child process
 * killed halfway through a save. The remaining tests cover permissions, symbolic links and writers
 * that open the temporary by name.
 */
#include "core/safe_file.h"
#include "file_size_limit.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillora {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  // A missing file reads as an empty string, the same as an empty one.
  static std::string Read(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& Name, const std::string& Text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next step looks at it.
    std::ofstream(Name, std::ios::binary | std::ios::trunc) << Text;
  }
  size_t Entries() const { return Temp.EntryCount(); }

  // Must stay declared before Folder and Target, because members are initialised in declaration
  // order and both are built from it.
  test::TempFolder Temp;
  const fs::path& Folder = Temp.Path();
  std::string Target = Temp / "target.bin";
};

TEST_F(SafeFileTest, ReplacesTheTargetOnlyOnCommit) {
  Write(Target, "old");
  {
    TSafeFile File;
    ASSERT_TRUE(File.Open(Target));
    // Being in the target's own folder is also what lets the entry counts below see the temporary.
    EXPECT_EQ(fs::path(File.TemporaryName()).parent_path(), Folder);
    EXPECT_TRUE(File.Write("new ", 4));
    // Stored low byte first as 61 62 63 64, which is the text "abcd" expected after the commit.
    EXPECT_TRUE(File.WriteInt(0x64636261));
    EXPECT_EQ(Read(Target), "old") << "nothing may reach the target before the commit";
    EXPECT_EQ(Entries(), 2u);
    ASSERT_TRUE(File.Commit()) << File.Error();
    EXPECT_FALSE(File.Failed());
  }
  EXPECT_EQ(Read(Target), "new abcd");
  EXPECT_EQ(Entries(), 1u);

  // Abandoned before the commit: the target stays, the temporary goes.
  {
    TSafeFile File;
    ASSERT_TRUE(File.Open(Target));
    File.Write("half", 4);
  }
  EXPECT_EQ(Read(Target), "new abcd");
  EXPECT_EQ(Entries(), 1u);

  std::string Error;
  ASSERT_TRUE(WriteFileSafely((Folder / "fresh.bin").string(), "xyz", 3, &Error)) << Error;
  EXPECT_EQ(Read((Folder / "fresh.bin").string()), "xyz");
}

TEST_F(SafeFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
  Write(Target, "precious");
  {
    SCOPED_TRACE("disk full");
    TSafeFile File;
    ASSERT_TRUE(File.Open(Target));
    const std::string Big(64 * 1024, 'x');
    bool Written;
    {
      // The limit lives only for this inner scope, so the one-byte write further down is refused
      // because of the remembered failure, not because of the limit.
      const TFileSizeLimit Limit(1000);
      Written = File.Write(Big.data(), Big.size());
    }
    EXPECT_FALSE(Written);
    EXPECT_TRUE(File.Failed());
    EXPECT_FALSE(File.Write("y", 1)) << "a failure sticks";
    EXPECT_FALSE(File.Commit());
    EXPECT_FALSE(File.Error().empty());
    EXPECT_EQ(Read(Target), "precious");
    // File is still alive here, so the temporary was removed by the failure and not by the
    // destructor.
    EXPECT_EQ(Entries(), 1u);
  }
  {
    SCOPED_TRACE("a writer that reports failure");
    std::string Error;
    EXPECT_FALSE(WriteFileSafelyWith(
        Target,
        [](const std::string& Temporary) {
          // Leaves real content in the temporary, so the test shows that the returned false
          // decides and not the state of the file.
          std::ofstream(Temporary) << "partial";
          return false;
        },
        &Error));
    EXPECT_FALSE(Error.empty());
    EXPECT_EQ(Read(Target), "precious");
    EXPECT_EQ(Entries(), 1u);
  }
  {
    SCOPED_TRACE("the folder does not exist");
    std::string Error;
    EXPECT_FALSE(WriteFileSafely((Folder / "no/such/folder.bin").string(), "a", 1, &Error));
    EXPECT_NE(Error.find("temporary"), std::string::npos) << Error;
  }
  {
    SCOPED_TRACE("a folder in the target's place");
    fs::create_directory(Folder / "dir.bin");
    std::string Error;
    EXPECT_FALSE(WriteFileSafely((Folder / "dir.bin").string(), "a", 1, &Error));
    EXPECT_TRUE(fs::is_directory(Folder / "dir.bin"));
    // The two entries are target.bin and dir.bin; no temporary is left.
    EXPECT_EQ(Entries(), 2u);
  }
  TSafeFile Closed;
  EXPECT_FALSE(Closed.Write("a", 1));
  EXPECT_FALSE(Closed.Commit());
  EXPECT_FALSE(TSafeFile().Open(""));
}

TEST_F(SafeFileTest, ASaveRemovesTheTemporariesKilledSavesLeftInItsFolder) {
  Write(Target, "old");
  // A save killed halfway leaves its temporary behind.
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TSafeFile File;
    // SIGKILL cannot be caught, so no destructor runs and the temporary stays on disk. The exit
    // below is reached only if opening or writing failed, and the parent's WIFSIGNALED check then
    // stops the test.
    if (File.Open(Target) && File.Write("half", 4)) ::raise(SIGKILL);
    ::_exit(1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status));
  ASSERT_EQ(Entries(), 2u);
  // One of another file's saves, killed too.
  Write(Temp / ".other.bin.0123456789ab.tmp", "stale");
  // Files of other names and a save still in progress stay.
  const std::vector<std::string> Kept = {".target.bin.notours12345.tmp", "target.bin.0123456789ab.tmp",
                                         ".target.bin.0123456789AB.tmp", ".0123456789ab.tmp"};
  // Each name misses the pattern in one way: letters that are not hex digits, no leading dot,
  // capital hex digits, or no file name before the digits.
  for (const std::string& Name : Kept) Write(Temp / Name, "x");
  TSafeFile Live;
  ASSERT_TRUE(Live.Open(Target));

  ASSERT_TRUE(WriteFileSafely(Target, "new", 3));
  EXPECT_EQ(Read(Target), "new");
  for (const std::string& Name : Kept) EXPECT_TRUE(fs::exists(Temp / Name)) << Name;
  EXPECT_TRUE(fs::exists(Live.TemporaryName()));
  // The target and Live's temporary make two, plus the four kept names; the two stale temporaries
  // are gone.
  EXPECT_EQ(Entries(), 2u + Kept.size());
}

TEST_F(SafeFileTest, KeepsPermissionsAndFollowsLinks) {
  Write(Target, "old");
  ::chmod(Target.c_str(), 0640);
  ASSERT_TRUE(WriteFileSafely(Target, "new", 3));
  struct stat Info {};
  ASSERT_EQ(::stat(Target.c_str(), &Info), 0);
  // st_mode also carries the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(Info.st_mode & 07777, 0640u);

  const fs::path Link = Folder / "link.bin";
  // The link text is relative and is resolved from the folder that holds the link.
  fs::create_symlink("target.bin", Link);
  ASSERT_TRUE(WriteFileSafely(Link.string(), "through", 7));
  // symlink_status looks at the link itself; a save that replaced the link would leave a regular
  // file here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Link)));
  EXPECT_EQ(Read(Target), "through");
}

TEST_F(SafeFileTest, ExternalWriterContentIsCommitted) {
  std::string Error;
  ASSERT_TRUE(WriteFileSafelyWith(
      Target,
      [](const std::string& Temporary) {
        std::ofstream(Temporary, std::ios::binary | std::ios::trunc) << "by name";
        return true;
      },
      &Error))
      << Error;
  EXPECT_EQ(Read(Target), "by name");
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace quillora
