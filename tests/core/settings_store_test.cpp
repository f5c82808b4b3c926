/*
 * Checks an in-memory settings store that keeps values by group and name, where a value has a
 * kind: binary, integer or text. Doubles and truth values have no kind of their own; they are
 * stored as eight bytes and as an integer. A read that finds nothing, or a value of an unsuitable
 * kind, gives an empty result and not a default.
 */
#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillora {
namespace {

TEST(MemorySettingsStore, EachKindReadsBackOnlyAsItself) {
  MemorySettingsStore store;
  const std::vector<uint8_t> blob = {1, 2, 3};
  store.WriteBinary("g", "bin", blob);
  store.WriteInt("g", "int", -7);
  store.WriteString("g", "text", "Übung");

  EXPECT_EQ(store.ReadBinary("g", "bin"), blob);
  EXPECT_EQ(store.ReadInt("g", "int"), -7);
  EXPECT_EQ(store.ReadString("g", "text"), "Übung");

  // A value of another kind counts as absent and is not converted.
  EXPECT_FALSE(store.ReadInt("g", "bin"));
  EXPECT_FALSE(store.ReadString("g", "int"));
  EXPECT_FALSE(store.ReadBinary("g", "text"));
  EXPECT_FALSE(store.ReadInt("g", "missing"));
  EXPECT_FALSE(store.ReadInt("other", "int"));
  EXPECT_FALSE(store.ReadInt("", "int"));  // the root is a group of its own
}

TEST(MemorySettingsStore, WriteReplacesValueOfAnotherKind) {
  MemorySettingsStore store;
  store.WriteString("pen1", "WIDTH", "wide");
  store.WriteDouble("pen1", "WIDTH", 3.5);
  EXPECT_FALSE(store.ReadString("pen1", "WIDTH"));
  EXPECT_EQ(store.ReadDouble("pen1", "WIDTH"), 3.5);
  // A count of one shows that the double took the text's place under the same name.
  EXPECT_EQ(store.ValueCount("pen1"), 1u);
}

TEST(MemorySettingsStore, DoubleIsEightLittleEndianBytesAndOtherSizesAreAbsent) {
  MemorySettingsStore store;
  store.WriteDouble("g", "d", 1.0);
  // 1.0 is 0x3FF0000000000000 in IEEE 754, so the low byte first order ends in F0 3F.
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(store.ReadBinary("g", "d"), expected);

  // These bytes are 1.0 as a four-byte float. They still read as absent, because a double needs
  // exactly eight.
  const std::vector<uint8_t> four = {0, 0, 0x80, 0x3F};
  store.WriteBinary("g", "short", four);
  EXPECT_FALSE(store.ReadDouble("g", "short"));
  store.WriteBinary("g", "long", std::vector<uint8_t>(9, 0));
  EXPECT_FALSE(store.ReadDouble("g", "long"));
  store.WriteInt("g", "int", 1);
  EXPECT_FALSE(store.ReadDouble("g", "int"));

  for (const double v : {0.0, -0.0, 0.1, -1e300, double(INFINITY)}) {
    store.WriteDouble("g", "v", v);
    const auto back = store.ReadDouble("g", "v");
    ASSERT_TRUE(back);
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*back), std::signbit(v));
    EXPECT_EQ(*back, v);
  }
}

TEST(MemorySettingsStore, TruthValuesAreIntegers) {
  MemorySettingsStore store;
  store.WriteBool("", "Japanese", true);
  EXPECT_EQ(store.ReadInt("", "Japanese"), 1);
  // The stored integer need not be 1 to read as true.
  store.WriteInt("", "Japanese", 2);
  EXPECT_EQ(store.ReadBool("", "Japanese"), true);
  store.WriteInt("", "Japanese", 0);
  EXPECT_EQ(store.ReadBool("", "Japanese"), false);
  store.WriteString("", "Japanese", "1");
  EXPECT_FALSE(store.ReadBool("", "Japanese"));
}

TEST(MemorySettingsStore, GroupsExistOnceCreatedOrWritten) {
  MemorySettingsStore store;
  EXPECT_FALSE(store.HasGroup("wc2"));
  store.CreateGroup("wc2");
  EXPECT_TRUE(store.HasGroup("wc2"));
  EXPECT_EQ(store.ValueCount("wc2"), 0u);
  // Writing a value creates its group without a call to CreateGroup.
  store.WriteInt("blur3", "ifEDGE", 0);
  EXPECT_TRUE(store.HasGroup("blur3"));
  store.CreateGroup("blur3");  // creating an existing group keeps its values
  EXPECT_EQ(store.ReadInt("blur3", "ifEDGE"), 0);
}

}  // namespace
}  // namespace quillora
