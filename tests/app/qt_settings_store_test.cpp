/*
 * Checks that a settings store backed by a file gives each value back only as the kind it was
 * written as, both from the store that wrote it and from a second store opened on the same file.
 * The tests write through one store, call Sync, let that store go out of scope and read through a
 * fresh one, so a pass depends on what reached the disk. They also cover absent values, groups
 * without values and a file written as plain text. A reader that finds nothing of its kind returns
 * an empty optional, which the expectations tell apart from an empty or zero value.
 */
#include "app/platform/qt_settings_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

namespace quillora {
namespace {

using TBytes = std::vector<uint8_t>;

class QtSettings : public ::testing::Test {
 protected:
  QTemporaryDir Folder;
  // Initialised from Folder, so it must stay declared after it. The file itself does not exist
  // until a test writes it, and it goes away with the folder when the fixture is destroyed.
  const QString File = Folder.filePath("quillora.conf");
};

// What one value reads as through each of the three readers.
struct TReadBack {
  std::optional<TBytes> Binary;
  std::optional<int32_t> Int;
  std::optional<std::string> Text;
};

TReadBack ReadEveryKind(const SettingsStore& S, std::string_view Group, std::string_view Name) {
  return {S.ReadBinary(Group, Name), S.ReadInt(Group, Name), S.ReadString(Group, Name)};
}

// Text that looks like a number is the hard case: "42" written as text must come back as text and
// not as an int, although a bare 100 typed into the file reads as an int.
TEST_F(QtSettings, EveryKindSurvivesANewSettingsObjectAndOnlyReadsAsItself) {
  struct TCase {
    const char* Name;
    std::function<void(SettingsStore&)> Write;
    TReadBack Expected;
    // Last and defaulted, so that a case names a group only when it needs one other than "".
    std::string Group = "";
  };
  // Holds a zero byte, a line break, punctuation and bytes that are not valid UTF-8, so storing it
  // as unescaped text would damage it.
  const TBytes Binary = {0, 1, 0xFF, '\n', '@', ',', 0x80};
  // In Expected, {} means that the reader must find nothing, while TBytes{} and "" mean a value
  // that is present but empty.
  const std::vector<TCase> Cases = {
      {"binary", [&](SettingsStore& S) { S.WriteBinary("", "v", Binary); }, {Binary, {}, {}}},
      {"empty binary", [](SettingsStore& S) { S.WriteBinary("", "v", {}); }, {TBytes{}, {}, {}}},
      {"int", [](SettingsStore& S) { S.WriteInt("", "v", 1234); }, {{}, 1234, {}}},
      {"negative int", [](SettingsStore& S) { S.WriteInt("", "v", -7); }, {{}, -7, {}}},
      {"smallest int", [](SettingsStore& S) { S.WriteInt("", "v", INT32_MIN); }, {{}, INT32_MIN, {}}},
      {"largest int", [](SettingsStore& S) { S.WriteInt("", "v", INT32_MAX); }, {{}, INT32_MAX, {}}},
      {"text", [](SettingsStore& S) { S.WriteString("", "v", "/usr/bin/quillora"); }, {{}, {}, "/usr/bin/quillora"}},
      {"empty text", [](SettingsStore& S) { S.WriteString("", "v", ""); }, {{}, {}, ""}},
      {"text like an int", [](SettingsStore& S) { S.WriteString("", "v", "42"); }, {{}, {}, "42"}},
      {"text like a negative int", [](SettingsStore& S) { S.WriteString("", "v", "-42"); }, {{}, {}, "-42"}},
      {"text with the mark", [](SettingsStore& S) { S.WriteString("", "v", "'quoted'"); }, {{}, {}, "'quoted'"}},
      {"text with a leading zero", [](SettingsStore& S) { S.WriteString("", "v", "007"); }, {{}, {}, "007"}},
      {"text of Qt's own escapes", [](SettingsStore& S) { S.WriteString("", "v", "@ByteArray(x), a=b; c"); },
       {{}, {}, "@ByteArray(x), a=b; c"}},
      {"unicode text", [](SettingsStore& S) { S.WriteString("", "v", "한국어 日本語\nline"); },
       {{}, {}, "한국어 日本語\nline"}},
      {"sub-key", [](SettingsStore& S) { S.WriteInt("pen1", "v", 3); }, {{}, 3, {}}, "pen1"},
      {"kind replaced", [](SettingsStore& S) { S.WriteInt("", "v", 3); S.WriteString("", "v", "x"); },
       {{}, {}, "x"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every case uses the name "v", so a value left by the previous case could otherwise be read
    // here.
    QFile::remove(File);
    const std::string& Group = C.Group;
    TReadBack Before, After;
    {
      TQtSettingsStore Writer(File);
      C.Write(Writer);
      // Read before Sync, so the writing store must already answer correctly for its own unsaved
      // values.
      Before = ReadEveryKind(Writer, Group, "v");
      ASSERT_TRUE(Writer.Sync());
    }
    // A later run reads the file from scratch.
    TQtSettingsStore Reader(File);
    After = ReadEveryKind(Reader, Group, "v");
    for (const TReadBack* R : {&Before, &After}) {
      EXPECT_EQ(R->Binary, C.Expected.Binary);
      EXPECT_EQ(R->Int, C.Expected.Int);
      EXPECT_EQ(R->Text, C.Expected.Text);
    }
  }
}

TEST_F(QtSettings, TypedHelpersAndMissingValues) {
  {
    TQtSettingsStore S(File);
    // 2.75 is exact in binary, so the comparison after reloading needs no tolerance.
    S.WriteDouble("pen2", "WIDTH", 2.75);
    S.WriteBool("", "EventWait", true);
    S.WriteBool("", "Maximized", false);
    ASSERT_TRUE(S.Sync());
  }
  TQtSettingsStore S(File);
  EXPECT_EQ(S.ReadDouble("pen2", "WIDTH"), 2.75);
  EXPECT_EQ(S.ReadBool("", "EventWait"), true);
  // Compared with false rather than tested by EXPECT_FALSE, which would also pass if the value
  // were missing.
  EXPECT_EQ(S.ReadBool("", "Maximized"), false);
  EXPECT_FALSE(S.ReadInt("", "WinLeft"));
  EXPECT_FALSE(S.ReadDouble("pen2", "MIN"));
  EXPECT_FALSE(S.ReadBinary("pen3", "WIDTH")) << "a value of another group";
}

TEST_F(QtSettings, GroupsExistOnceCreatedEvenWithoutValues) {
  {
    TQtSettingsStore S(File);
    EXPECT_FALSE(S.HasGroup("pen1"));
    S.CreateGroup("pen1");
    EXPECT_TRUE(S.HasGroup("pen1"));
    // No CreateGroup here: writing a value must be enough to make its group exist.
    S.WriteInt("pen2", "MIN", 10);
    EXPECT_TRUE(S.HasGroup("pen2"));
    ASSERT_TRUE(S.Sync());
  }
  TQtSettingsStore S(File);
  EXPECT_TRUE(S.HasGroup("pen1"));
  EXPECT_TRUE(S.HasGroup("pen2"));
  EXPECT_FALSE(S.HasGroup("pen3"));
  EXPECT_TRUE(S.HasGroup("")) << "the program's own key";
  // The marker that keeps an empty group is no value of it.
  EXPECT_FALSE(S.ReadInt("pen1", "~group"));
  // Writing into a group that was reloaded empty must keep the group and store the value normally.
  S.WriteInt("pen1", "MIN", 5);
  EXPECT_TRUE(S.HasGroup("pen1"));
  EXPECT_EQ(S.ReadInt("pen1", "MIN"), 5);
}

TEST_F(QtSettings, AFileEditedByHandReadsByItsForm) {
  QFile Out(File);
  ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
  // Entries under [General] are the ones read with the empty group name. Nothing here marks a
  // kind, so the form decides: 100 is an int, while +5 and true are text.
  Out.write("[General]\nWinLeft=100\nWinTop=+5\nLastExecute=/opt/q\nMaximized=true\n");
  // Closing flushes the buffered text, so the store opened next finds the whole file.
  Out.close();
  TQtSettingsStore S(File);
  EXPECT_EQ(S.ReadInt("", "WinLeft"), 100);
  EXPECT_FALSE(S.ReadString("", "WinLeft"));
  EXPECT_FALSE(S.ReadInt("", "WinTop")) << "not the plain decimal form";
  EXPECT_EQ(S.ReadString("", "WinTop"), "+5");
  EXPECT_EQ(S.ReadString("", "LastExecute"), "/opt/q");
  EXPECT_FALSE(S.ReadBool("", "Maximized")) << "a truth value is an integer";
}

}  // namespace
}  // namespace quillora
