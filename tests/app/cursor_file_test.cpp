// The user's own drawing-point cursor file: a cursor file built here byte by
// byte, read with its hotspot and pixels, refused when damaged, and taking
// the drawn point's place only when it reads.
#include "app/platform/cursor_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdint>
#include <vector>

#include "app/art/cursors.h"
#include "temp_folder.h"

namespace quillora::test {
namespace {

void Put16(std::vector<uint8_t>& B, uint16_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}

void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, uint16_t(V));
  Put16(B, uint16_t(V >> 16));
}

// A 4 x 4 cursor of 32-bit pixels, hotspot (1, 2): the top row red, the rest
// half-transparent blue; the rows are stored bottom up, then the 1-bit mask.
std::vector<uint8_t> FourByFourCursor() {
  std::vector<uint8_t> B;
  Put16(B, 0), Put16(B, 2), Put16(B, 1);                           // header: cursor, one image
  B.push_back(4), B.push_back(4), B.push_back(0), B.push_back(0);  // width, height, colours, reserved
  Put16(B, 1), Put16(B, 2);                                        // hotspot
  const uint32_t ImageSize = 40 + 4 * 4 * 4 + 4 * 4;
  Put32(B, ImageSize), Put32(B, 6 + 16);
  Put32(B, 40), Put32(B, 4), Put32(B, 8);  // info header: size, width, height doubled
  Put16(B, 1), Put16(B, 32);
  for (int i = 0; i < 6; ++i) Put32(B, 0);
  for (int Row = 3; Row >= 0; --Row)
    for (int X = 0; X < 4; ++X) Put32(B, Row == 0 ? 0xFFFF0000u : 0x800000FFu);
  for (int Row = 0; Row < 4; ++Row) Put32(B, 0);  // mask rows, padded to 32 bits
  return B;
}

QByteArray AsBytes(const std::vector<uint8_t>& B) {
  return QByteArray(reinterpret_cast<const char*>(B.data()), qsizetype(B.size()));
}

TEST(CursorFileTest, ReadsTheImageAndItsHotspot) {
  QString Reason;
  const std::optional<TCursorImage> Read = ReadCursorFile(AsBytes(FourByFourCursor()), &Reason);
  ASSERT_TRUE(Read) << Reason.toStdString();
  EXPECT_EQ(Read->Image.size(), QSize(4, 4));
  EXPECT_EQ(Read->HotSpot, QPoint(1, 2));
  EXPECT_EQ(Read->Image.pixel(2, 0), 0xFFFF0000u);
  EXPECT_EQ(qAlpha(Read->Image.pixel(2, 3)), 0x80);
  EXPECT_EQ(qBlue(Read->Image.pixel(2, 3)), 0xFF);
}

TEST(CursorFileTest, DamagedFilesAreRefusedWithAReason) {
  struct TCase {
    const char* What;
    size_t At;  // byte to change, or the length to cut to when Cut
    uint8_t Value;
    bool Cut;
  };
  const TCase Cases[] = {
      {"not a cursor file", 2, 1, false},
      {"no image", 4, 0, false},
      {"image offset past the end", 18 + 2, 0x7F, false},
      {"image size past the end", 14 + 2, 0x7F, false},
      {"cut short in the pixels", 6 + 16 + 40 + 10, 0, true},
      {"a bit depth it cannot have", 6 + 16 + 14, 3, false},
  };
  for (const TCase& C : Cases) {
    std::vector<uint8_t> B = FourByFourCursor();
    if (C.Cut)
      B.resize(C.At);
    else
      B[C.At] = C.Value;
    QString Reason;
    EXPECT_FALSE(ReadCursorFile(AsBytes(B), &Reason)) << C.What;
    EXPECT_FALSE(Reason.isEmpty()) << C.What;
  }
}

TEST(CursorFileTest, TheUsersFileReplacesTheDrawnPointOnlyWhenItReads) {
  TempFolder Folder;
  const QString Path = QString::fromStdString((Folder / "MYPOINT.CUR"));
  const QPoint DrawnHotSpot = TCursorSet(1.0, Path).Cursor(TCursorId::Point2).hotSpot();
  ASSERT_NE(DrawnHotSpot, QPoint(1, 2));

  QFile Good(Path);
  ASSERT_TRUE(Good.open(QIODevice::WriteOnly));
  Good.write(AsBytes(FourByFourCursor()));
  Good.close();
  const QCursor Own = TCursorSet(1.0, Path).Cursor(TCursorId::Point2);
  EXPECT_EQ(Own.hotSpot(), QPoint(1, 2));
  EXPECT_EQ(Own.pixmap().size(), QSize(4, 4));

  ASSERT_TRUE(Good.open(QIODevice::WriteOnly | QIODevice::Truncate));
  Good.write("damaged");
  Good.close();
  EXPECT_EQ(TCursorSet(1.0, Path).Cursor(TCursorId::Point2).hotSpot(), DrawnHotSpot);
}

}  // namespace
}  // namespace quillora::test
