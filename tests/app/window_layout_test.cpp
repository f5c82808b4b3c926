// Where the windows go on a screen, without a screen: the default places of
// the tool windows, stored places kept on the screen, and the room the
// document windows have beside the tool windows.
#include <gtest/gtest.h>

#include "app/frame/window_layout.h"

namespace quillora::test {
namespace {

// The tool windows' client sizes with a decoration of 1 pixel at the sides
// and the bottom and a 22-pixel title.
TToolFrameSizes Framed() {
  auto F = [](int W, int H) { return QSize(W + 2, H + 23); };
  return {F(63, 151), F(202, 129), F(200, 128), F(113, 105), F(210, 169), 120 + 23};
}

std::vector<QRect> All(const TToolPlaces& P) { return {P.Tools, P.Colour, P.Brush, P.Preview, P.Layer}; }

TEST(WindowLayoutTest, DefaultPlacesLieOnTheScreenAndNoneOverAnother) {
  struct TCase {
    QRect Area;
    int Top;
  };
  const TCase Cases[] = {
      {{0, 0, 1920, 1080}, 62},  // maximised frame with its menu bar
      {{0, 0, 1366, 768}, 62},
      {{0, 30, 1024, 738}, 40},  // a panel along the top
      {{0, 0, 960, 540}, 40},    // 1920 x 1080 at 2x
      {{0, 0, 683, 384}, 40},    // 1366 x 768 at 2x: the layer window beside the tools window
      {{1920, 0, 1280, 1024}, 40},  // a second screen
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Area.width() << "x" << C.Area.height() << "+" << C.Area.left());
    const TToolPlaces P = DefaultToolPlaces(C.Area, C.Top, Framed());
    const std::vector<QRect> Places = All(P);
    for (size_t i = 0; i < Places.size(); ++i) {
      EXPECT_TRUE(C.Area.contains(Places[i])) << i;
      for (size_t j = i + 1; j < Places.size(); ++j) EXPECT_FALSE(Places[i].intersects(Places[j])) << i << " " << j;
    }
    // The places the rules name: corners and neighbours.
    EXPECT_EQ(P.Brush.bottomRight(), C.Area.bottomRight());
    EXPECT_EQ(P.Colour.bottom() + 1, P.Brush.top());
    EXPECT_EQ(P.Colour.right(), C.Area.right());
    EXPECT_EQ(P.Preview.topLeft(), C.Area.topLeft() + QPoint(0, C.Top));
    EXPECT_EQ(P.Tools.topLeft(), QPoint(C.Area.left(), P.Preview.bottom() + 1));
    EXPECT_GE(P.Layer.height(), Framed().LayerMinimumHeight);
    // The documents have room of their own beside the tool windows.
    const QRect Room = DocumentRoom(C.Area, Places);
    if (C.Area.width() >= 960) {
      for (const QRect& T : Places) EXPECT_FALSE(T.intersects(Room));
    }
  }
  // With room to spare the layer window keeps its height in the bottom left corner.
  const TToolPlaces Wide = DefaultToolPlaces({0, 0, 1920, 1080}, 62, Framed());
  EXPECT_EQ(Wide.Layer.size(), Framed().Layer);
  EXPECT_EQ(Wide.Layer.bottomLeft(), QPoint(0, 1079));
}

TEST(WindowLayoutTest, StoredPlacesComeBackOntoTheScreen) {
  const QRect Area(0, 0, 1366, 768);
  struct TCase {
    QRect Stored, Kept;
  };
  const TCase Cases[] = {
      {{100, 100, 200, 150}, {100, 100, 200, 150}},     // on the screen: left alone
      {{1300, 700, 200, 150}, {1166, 618, 200, 150}},   // past the bottom right
      {{-50, -400, 200, 150}, {0, 0, 200, 150}},        // above and left of it
      {{3000, 1000, 200, 150}, {1166, 618, 200, 150}},  // on a screen no longer there
      {{10, 10, 2000, 900}, {0, 0, 2000, 900}},         // larger than the screen: the corner inside
  };
  for (const TCase& C : Cases) EXPECT_EQ(KeepInside(C.Stored, Area), C.Kept);
}

TEST(WindowLayoutTest, DocumentWindowsOpenAndCascadeInsideTheirRoom) {
  const QRect Room(212, 40, 900, 700);
  const QSize Least(240, 180);
  // The whole picture where it fits, cut to the room where it does not.
  EXPECT_EQ(DocumentPlace(Room, 0, {500, 400}, Least), QRect(212, 40, 500, 400));
  EXPECT_EQ(DocumentPlace(Room, 2, {500, 400}, Least), QRect(244, 72, 500, 400));
  EXPECT_EQ(DocumentPlace(Room, 0, {2000, 1600}, Least), Room);
  EXPECT_EQ(DocumentPlace(Room, 1, {10, 10}, Least).size(), Least);
  // So many windows that the next would leave the room: back at the corner.
  EXPECT_EQ(DocumentPlace(Room, 60, {500, 400}, Least).topLeft(), Room.topLeft());

  // Cascaded windows keep their sizes (never shrink to a title bar).
  const std::vector<QRect> Places = CascadePlaces(Room, {{500, 400}, {300, 200}, {900, 700}}, 24, Least);
  ASSERT_EQ(Places.size(), 3u);
  EXPECT_EQ(Places[0], QRect(212, 40, 500, 400));
  EXPECT_EQ(Places[1], QRect(236, 64, 300, 200));
  EXPECT_EQ(Places[2], QRect(QPoint(260, 88), Room.bottomRight()));
  for (const QRect& P : Places) {
    EXPECT_TRUE(Room.contains(P));
    EXPECT_GE(P.height(), Least.height());
  }
}

}  // namespace
}  // namespace quillora::test
