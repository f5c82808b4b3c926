/*
 * Pins down a growable byte buffer and a small file wrapper by writing known bytes and checking
 * sizes, positions and contents afterwards. The buffer keeps a write end and a read cursor that
 * move separately, so most tests write first, then read from the front and look at both. Positions
 * outside the data are part of the contract, as is the way capacity grows. The last two tests go
 * through real files in a temporary folder.
 */
#include "core/my_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/my_file.h"
#include "temp_folder.h"

namespace quillora {
namespace {

TEST(TMyMemory, GrowsByStepOrByExactNeed) {
  TMyMemory m(16);
  std::vector<uint8_t> block(40, 7);
  m.WriteBlock(block.data(), 40);
  // The growth is added to the old capacity, 16 + 40 = 56, although 40 bytes alone would have been
  // enough.
  EXPECT_EQ(m.Capacity(), 56);  // one write bigger than a step grows by exactly that
  EXPECT_EQ(m.Size(), 40);
  std::vector<uint8_t> more(10, 1);
  m.WriteBlock(more.data(), 10);  // fits
  EXPECT_EQ(m.Capacity(), 56);
  m.WriteBlock(more.data(), 10);  // 60 > 56 and 10 < 16: grows by the step
  EXPECT_EQ(m.Capacity(), 72);
  // Bytes 39 and 40 lie on either side of the join between the first two writes, so they show that
  // growing kept the old contents in place.
  EXPECT_EQ(m.Memory()[39], 7);
  EXPECT_EQ(m.Memory()[40], 1);
}

TEST(TMyMemory, ValuesAreLittleEndianAndOffsetsPatch) {
  TMyMemory m(4);
  m.WriteWord(0x1234);
  m.WriteInt(0xA1B2C3D4);
  m.WriteByte(0x55);
  const uint8_t expected[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x55};
  ASSERT_EQ(m.Size(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m.Memory()[i], expected[i]) << i;

  // A negative offset counts back from the write end: 7 - 3 = 4, so the low byte EF lands at index
  // 4.
  m.WriteWord(0xBEEF, -3);  // patches bytes 4 and 5, size unchanged
  EXPECT_EQ(m.Size(), 7);
  EXPECT_EQ(m.Memory()[4], 0xEF);
  EXPECT_EQ(m.Memory()[5], 0xBE);

  TMyMemory w(8);
  w.WriteWord(1);
  w.WriteWord(0xFFFF, -2);
  EXPECT_EQ(w.Size(), 2);
  EXPECT_EQ(w.ReadWord(), 0xFFFF);
}

TEST(TMyMemory, PeekReadsDoNotMoveTheCursor) {
  TMyMemory m(8);
  m.WriteWord(0x0201);
  m.WriteWord(0x0403);
  // With an argument the read leaves the cursor alone; without one it moves on by the two bytes
  // read.
  EXPECT_EQ(m.ReadWord(2), 0x0403);
  EXPECT_EQ(m.ReadByte(1), 0x02);
  EXPECT_EQ(m.ReadPosition(), 0);
  EXPECT_EQ(m.ReadWord(), 0x0201);
  EXPECT_EQ(m.ReadPosition(), 2);
}

TEST(TMyMemory, ReadBlockIsAllOrNothing) {
  TMyMemory m(8);
  m.WriteInt(0x04030201);
  // The nines are sentinels: a refused read must not copy even the four bytes that are there.
  uint8_t out[5] = {9, 9, 9, 9, 9};
  EXPECT_FALSE(m.ReadBlock(out, 5));
  EXPECT_EQ(m.ReadPosition(), 0);
  EXPECT_EQ(out[0], 9);
  m.WriteByte(5);
  EXPECT_TRUE(m.ReadBlock(out, 5));
  EXPECT_EQ(out[4], 5);
  EXPECT_EQ(m.Available(), 0);
}

TEST(TMyMemory, ReadProgress) {
  TMyMemory empty(0);
  // With nothing written there is nothing left to read, so progress counts as complete instead of
  // dividing by zero.
  EXPECT_EQ(empty.ReadProgress(), 100.0f);
  TMyMemory m(256);
  EXPECT_EQ(m.ReadProgress(), 100.0f);
  std::vector<uint8_t> block(200);
  m.WriteBlock(block.data(), 200);
  m.Skip(50);
  // Measured against the 200 bytes written, not the capacity: 50 / 200 is 25 percent, while 50 /
  // 256 would be about 19.5.
  EXPECT_EQ(m.ReadProgress(), 25.0f);
}

TEST(TMyMemory, AdvanceDropsAnEndMarkerAndTheNextWriteOverwritesIt) {
  TMyMemory m(16);
  m.WriteWord(7);
  m.WriteWord(0xFFFF);
  m.Advance(-2);
  EXPECT_EQ(m.Size(), 2);
  m.WriteWord(0x0102);
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(m.Memory()[2], 0x02);
}

TEST(TMyMemory, TruncateRewindAndClear) {
  TMyMemory m(16);
  m.WriteInt(1);
  m.WriteInt(2);
  m.Skip(6);
  m.Truncate(4);
  EXPECT_EQ(m.Size(), 4);
  // The cursor stays at 6 while the write end drops to 4, so Available gives 4 - 6 = -2; callers
  // must allow for a negative result.
  EXPECT_EQ(m.Available(), -2);  // the cursor is not held at or below the write end
  m.Rewind();
  EXPECT_EQ(m.ReadWord(), 1);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.ReadPosition(), 0);
  EXPECT_EQ(m.Capacity(), 16);
}

TEST(TMyMemory, ReadsAndSkipsStayInsideTheBuffer) {
  TMyMemory m(8);
  m.WriteWord(0x1111);
  EXPECT_EQ(m.ReadWord(4), 0);  // past the written data reads as zero
  EXPECT_EQ(m.ReadByte(-5), 0);
  m.Skip(-100);
  EXPECT_EQ(m.ReadPosition(), 0);
  m.Skip(1'000'000);
  // Skip is held at the capacity of 8, not at the two bytes written.
  EXPECT_EQ(m.ReadPosition(), m.Capacity());
  EXPECT_EQ(m.ReadWord(), 0);
  EXPECT_EQ(m.ReadPosition(), m.Capacity());
  m.WriteWord(0x2222, -100);  // a patch outside the buffer is dropped
  m.Rewind();
  EXPECT_EQ(m.ReadWord(), 0x1111);
  m.Advance(1'000'000);
  EXPECT_LE(m.Size(), m.Capacity());
}

TEST(TMyMemory, LoadFromFileReplacesContentsAndKeepsTheGrowthStep) {
  const test::TempFolder folder;
  const std::filesystem::path& dir = folder.Path();
  const auto empty = (dir / "empty.bin").string();
  const auto data = (dir / "data.bin").string();
  { std::ofstream(empty, std::ios::binary); }
  { std::ofstream(data, std::ios::binary) << "abcdef"; }

  TMyMemory m(32);
  m.WriteInt(9);
  ASSERT_TRUE(m.LoadFromFile(empty));
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Capacity(), 0);
  m.WriteByte(1);
  // Growth from capacity 0 to 32 for one byte shows that the step given to the constructor
  // outlived the load.
  EXPECT_EQ(m.Capacity(), 32);

  ASSERT_TRUE(m.LoadFromFile(data));
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(m.Capacity(), 6);
  EXPECT_EQ(m.ReadByte(), 'a');

  EXPECT_FALSE(m.LoadFromFile((dir / "missing.bin").string()));
  EXPECT_EQ(m.Size(), 6);  // a failed load keeps what was there
}

TEST(TMyFile, WritesAndReadsIntsAndCountsBytes) {
  const test::TempFolder folder;
  const std::string path = folder / "file.bin";
  {
    // The inner scope ends the writer before the same file is opened for reading.
    TMyFile f;
    ASSERT_TRUE(f.CreateNew(path));
    EXPECT_TRUE(f.WriteInt(0x01020304));
    EXPECT_EQ(f.Write("xy", 2), 2);
  }
  TMyFile f;
  EXPECT_FALSE(TMyFile().OpenRead(path + ".missing"));
  ASSERT_TRUE(f.OpenRead(path));
  EXPECT_EQ(f.Length(), 6);
  EXPECT_EQ(f.ReadInt(), 0x01020304u);
  char rest[8] = {};
  EXPECT_EQ(f.Read(rest, 8), 2);
  // At the end of the file ReadInt gives 0, so the value alone cannot tell the end from a stored
  // zero.
  EXPECT_EQ(f.ReadInt(), 0u);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
}

}  // namespace
}  // namespace quillora
