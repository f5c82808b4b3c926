/*
 * Drives the tools window and the selection window with synthetic mouse and key events, then
 * checks the signals they emit, the pixels they paint and the places they take. Events go through
 * QApplication::sendEvent, which delivers before it returns, so counts can be read right after a
 * click without an event loop. Signal counters are made after a test's setup, so that only what
 * follows is counted. The tools window learns through a callback whether a drawing window is
 * active, and the selection window gets its document's selection the same way. Placement tests
 * pass one in-memory store from a closed window to its successor.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include "app/art/palette_art.h"
#include "app/windows/selection_window.h"
#include "app/windows/tools_window.h"
#include "core/settings_store.h"
#include "document/selection.h"

namespace quillora {
namespace {

// Counts the emissions of one signal while it lives.
class TCount {
 public:
  // The lambda takes no arguments, which Qt accepts for a signal with parameters too, so one
  // template serves them all.
  template <typename Sender, typename Signal>
  TCount(Sender* S, Signal Sig) : Connection_(QObject::connect(S, Sig, [this] { ++Count_; })) {}
  // The connection has no receiver object to end it, and its lambda holds this. Without the
  // disconnect, a later emission would write to a dead counter; copying is deleted because a copy
  // would share the connection but not the count.
  ~TCount() { QObject::disconnect(Connection_); }
  TCount(const TCount&) = delete;
  TCount& operator=(const TCount&) = delete;
  int Count() const { return Count_; }

 private:
  int Count_ = 0;
  QMetaObject::Connection Connection_;
};

// Counters for six signals at once. A test makes a fresh one to start again from zero, since the
// counts only grow.
struct TSpies {
  explicit TSpies(TToolsWindow& W)
      : Refresh(&W, &TToolsWindow::RefreshViewRequested),
        Upright(&W, &TToolsWindow::RotationResetRequested),
        In(&W, &TToolsWindow::ZoomInRequested),
        Out(&W, &TToolsWindow::ZoomOutRequested),
        Reset(&W, &TToolsWindow::ZoomResetRequested),
        Changed(&W, &TToolsWindow::ToolChanged) {}
  TCount Refresh, Upright, In, Out, Reset, Changed;
};

void SendMouse(QWidget& W, QEvent::Type Type, QPoint At) {
  const QPointF local(At);
  // The button that changed is the left one in both cases, but the held buttons are empty on
  // release, as Qt reports them after the button has gone up.
  QMouseEvent event(Type, local, W.mapToGlobal(local), Qt::LeftButton,
                    Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &event);
}

void MouseClick(QWidget& W, QPoint At) {
  SendMouse(W, QEvent::MouseButtonPress, At);
  SendMouse(W, QEvent::MouseButtonRelease, At);
}

// The order the platform delivers a double click in.
void MouseDoubleClick(QWidget& W, QPoint At) {
  MouseClick(W, At);
  // The double click event stands in for the second press, so the widget sees press, release,
  // double click, release.
  SendMouse(W, QEvent::MouseButtonDblClick, At);
  SendMouse(W, QEvent::MouseButtonRelease, At);
}

void KeyClick(QWidget& W, int Key) {
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
  QApplication::sendEvent(&W, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier);
  QApplication::sendEvent(&W, &release);
}

class ToolsWindowTest : public testing::Test {
 protected:
  // The lambda reads Active at each call, so a test can switch it after the window is built.
  // Active is declared before Window and therefore outlives it.
  ToolsWindowTest() { Window.SetDrawWindowActive([this] { return Active; }); }
  void Click(int X, int Y) { MouseClick(Window, QPoint(X, Y)); }

  bool Active = false;
  TToolsWindow Window;
};

TEST_F(ToolsWindowTest, IsAPaletteSizedToolWindowAboveTheFrameOnly) {
  EXPECT_EQ(Window.size(), QSize(kPaletteWidth, kPaletteHeight));
  EXPECT_TRUE(Window.windowFlags() & Qt::Tool);
  EXPECT_FALSE(Window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(Window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(Window.ToolMode().Tool(), kToolPen);
}

// The cells at (10, 130) and (40, 130) are commands, zoom in and zoom out, so clicking them must
// leave the line tool chosen even when there is no drawing window to ask.
TEST_F(ToolsWindowTest, ZoomCellWithoutDrawingWindowChangesNoTool) {
  Window.ToolMode().SetTool(kToolLine);
  TSpies spies(Window);
  Click(10, 130);
  Click(40, 130);
  EXPECT_EQ(Window.ToolMode().Tool(), kToolLine);
  EXPECT_EQ(spies.In.Count() + spies.Out.Count() + spies.Refresh.Count(), 0);
}

TEST_F(ToolsWindowTest, CommandCellsAskTheActiveDrawingWindow) {
  Active = true;
  TSpies spies(Window);
  Click(10, 130);
  EXPECT_EQ(spies.In.Count(), 1);
  Click(40, 130);
  EXPECT_EQ(spies.Out.Count(), 1);
  EXPECT_EQ(spies.Upright.Count(), 0);
  // The line cell sets the view upright and chooses the line.
  Click(40, 30);
  EXPECT_EQ(spies.Upright.Count(), 1);
  EXPECT_EQ(Window.ToolMode().Tool(), kToolLine);
  // The counts run over the whole test: two zoom clicks and the line cell make three refreshes,
  // while the zoom counts stay at two.
  EXPECT_EQ(spies.Refresh.Count(), 3);
  EXPECT_EQ(spies.In.Count() + spies.Out.Count(), 2);
}

TEST_F(ToolsWindowTest, PressChoosesTheToolAndDropsCollectedPoints) {
  Window.ToolMode().SetTool(kToolPolygon);
  Window.ToolMode().PolygonPoint({1, 1}, {});
  Window.ToolMode().PolygonPoint({9, 1}, {});
  TSpies spies(Window);
  Click(10, 110);
  EXPECT_EQ(Window.ToolMode().Tool(), kToolHand);
  // The click included a release, and the hand is still armed after it.
  EXPECT_EQ(Window.ToolMode().HandState(), TDragState::Armed);
  EXPECT_EQ(Window.ToolMode().PointCount(), 0);
  EXPECT_EQ(spies.Changed.Count(), 1);
  // A press on the grid between cells still drops the points.
  Window.ToolMode().SetTool(kToolPolygon);
  Window.ToolMode().PolygonPoint({1, 1}, {});
  Click(10, 100);
  EXPECT_EQ(Window.ToolMode().Tool(), kToolPolygon);
  EXPECT_EQ(Window.ToolMode().PointCount(), 0);
}

TEST_F(ToolsWindowTest, DoubleClickOnTheHandRowResetsTheZoom) {
  struct TCase {
    int X, Y;
    bool Active;
    int Resets;
  };
  // The cases probe the edges of the row: y 101 and 124 count, the grid lines at 100 and 125 do
  // not, and neither does x 0. The last two fail for other reasons: no active drawing window, and
  // a cell in another row.
  const TCase cases[] = {{10, 110, true, 1}, {40, 124, true, 1}, {1, 101, true, 1},  {10, 100, true, 0},
                         {10, 125, true, 0}, {0, 110, true, 0},  {10, 110, false, 0}, {10, 60, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y << (c.Active ? " active" : ""));
    Active = c.Active;
    TSpies spies(Window);
    MouseDoubleClick(Window, QPoint(c.X, c.Y));
    EXPECT_EQ(spies.Reset.Count(), c.Resets);
  }
}

TEST_F(ToolsWindowTest, KeysGoToTheFrame) {
  int pressed = 0, released = 0;
  // The handler runs inside the emission, while the event on KeyClick's stack still exists. Adding
  // the comparison counts only events that carry the B key.
  QObject::connect(&Window, &TToolsWindow::KeyPressed, [&](QKeyEvent* E) { pressed += E->key() == Qt::Key_B; });
  QObject::connect(&Window, &TToolsWindow::KeyReleased, [&](QKeyEvent* E) { released += E->key() == Qt::Key_B; });
  KeyClick(Window, Qt::Key_B);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(released, 1);
}

// Forces alpha to full, because QImage::pixel returns opaque values for Format_RGB32 and the
// comparison covers all 32 bits.
QRgb PixelOf(const TTC& Canvas, int X, int Y) { return Canvas.GetPixel(X, Y) | 0xFF000000u; }

TEST_F(ToolsWindowTest, ShowsThePaintedPaletteAtRatioOne) {
  Window.ToolMode().PickTool(40, 80);
  const QImage shown = Window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(kPaletteWidth, kPaletteHeight));
  const TTC& palette = Window.ToolMode().Palette;
  for (int y = 0; y < kPaletteHeight; ++y)
    for (int x = 0; x < kPaletteWidth; ++x) ASSERT_EQ(shown.pixel(x, y), PixelOf(palette, x, y)) << x << ", " << y;
  // And that is the picture with the marks of the polygon clear tool.
  EXPECT_EQ(palette.GetPixel(33, 90), Window.ToolMode().PalettePicture.GetPixel(33, 90));
  // The point (33, 90) inside the chosen cell kept its colour, but its edge at y 76 is marked, and
  // (2, 90) in the cell to the left is darkened.
  EXPECT_NE(palette.GetPixel(33, 76), Window.ToolMode().PalettePicture.GetPixel(33, 76));
  EXPECT_NE(palette.GetPixel(2, 90), Window.ToolMode().PalettePicture.GetPixel(2, 90));
}

// Palette coordinates are written doubled, with + 1 for the second device pixel. The pen is the
// tool a new window starts with, so nothing has to be picked first.
TEST_F(ToolsWindowTest, PaletteAtRatioTwoCarriesTheSameMarks) {
  const QImage picture = DrawPalettePicture(2);
  const QImage shown = Window.PaletteImage(2);
  ASSERT_EQ(shown.size(), QSize(2 * kPaletteWidth, 2 * kPaletteHeight));
  EXPECT_EQ(shown.devicePixelRatio(), 2);
  const auto same = [&](int X, int Y) { return shown.pixel(X, Y) == picture.pixel(X, Y); };
  const auto darker = [&](int X, int Y) {
    const QColor a = shown.pixelColor(X, Y), b = picture.pixelColor(X, Y);
    return a.red() < b.red() && a.green() < b.green() && a.blue() < b.blue();
  };
  // Pen chosen: its inside untouched, its top edge red over two device rows.
  EXPECT_TRUE(same(2 * 15, 2 * 12 + 1));
  // Device rows 2 and 3 are palette row 1. Row 4 must match the picture again, which holds the
  // edge to one palette pixel.
  for (int y : {2, 3}) {
    const QColor c = shown.pixelColor(2 * 15, y);
    EXPECT_GT(c.red(), c.green() + 40) << y;
  }
  EXPECT_TRUE(same(2 * 15, 4));
  // Other cells darkened to their edges, the grid left alone.
  EXPECT_TRUE(darker(2 * 40, 2 * 12));
  EXPECT_TRUE(darker(2 * 32, 2 * 1));
  EXPECT_TRUE(darker(2 * 61 + 1, 2 * 149 + 1));
  EXPECT_TRUE(same(2 * 31, 2 * 12));
}

TEST(ToolsPlacementTest, BelowThePreviewThenWhereItWasClosed) {
  MemorySettingsStore settings;
  const QRect preview(120, 40, 200, 180);
  {
    TToolsWindow w;
    w.Place(preview, settings);
    // Directly under the preview: its left edge 120, and 40 + 180 = 220 for the top.
    EXPECT_EQ(w.pos(), QPoint(120, 220));
    w.move(333, 77);
    w.SaveSettings(settings);
  }
  EXPECT_EQ(settings.ReadInt("", "ToolX"), 333);
  EXPECT_EQ(settings.ReadInt("", "ToolY"), 77);
  TToolsWindow again;
  again.Place(preview, settings);
  EXPECT_EQ(again.pos(), QPoint(333, 77));
  // Each value stands alone.
  MemorySettingsStore onlyY;
  onlyY.WriteInt("", "ToolY", 5);
  // The window still stands at (333, 77) from before. With only ToolY stored, x falls back to the
  // preview's 120 and y becomes 5.
  again.Place(preview, onlyY);
  EXPECT_EQ(again.pos(), QPoint(120, 5));
}

TEST(SelectWindowTest, StartsHiddenWithItsTimerRunning) {
  TSelectWindow w;
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.RedrawTimer().isActive());
  EXPECT_EQ(w.RedrawTimer().interval(), 250);
  const QSlider* bar = w.findChild<QSlider*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 40);
  EXPECT_EQ(bar->value(), 10);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
}

// Redraw is called by hand because no event loop runs here to fire the timer. Entry cells are 50
// pixels high: the frame of entry 0 reaches (49, 49), and (25, 75) would belong to entry 1.
TEST(SelectWindowTest, RedrawShowsTheEntriesOfTheActiveDocument) {
  TSelectWindow w;
  const uint32_t before = w.Picture().GetPixel(25, 25);
  w.Redraw();  // no drawing window: nothing changes
  EXPECT_EQ(w.Picture().GetPixel(25, 25), before);

  TSelectMng selection(96, 64);
  w.SetSelection([&] { return &selection; });
  w.Redraw();
  const TTC& p = w.Picture();
  // The mask drops the alpha byte, so only the colour is compared.
  EXPECT_EQ(p.GetPixel(0, 25) & 0xFFFFFF, 0xFF0000u);   // the current entry's frame
  EXPECT_EQ(p.GetPixel(49, 49) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(p.GetPixel(25, 75) & 0xFFFFFF, 0xC0C0FFu);  // no entry 1: plain background
  // Entry 0 is empty: its cell is shaded.
  const uint32_t shaded = p.GetPixel(1, 1) & 0xFFFFFF;
  EXPECT_NE(shaded, 0xC0C0FFu);
  EXPECT_LT(shaded & 0xFF, 0xFFu);

  // Once entry 0 has something selected its shading goes, and (1, 1), just inside the frame, shows
  // the plain background.
  selection.SelectAll(0);
  w.Redraw();
  EXPECT_EQ(w.Picture().GetPixel(1, 1) & 0xFFFFFF, 0xC0C0FFu);
}

TEST(SelectWindowTest, ClickChoosesAnExistingEntryOnly) {
  TSelectWindow w;
  TCount refresh(&w, &TSelectWindow::RefreshViewRequested);
  const QPoint inFirst = TSelectWindow::kBox.topLeft() + QPoint(10, 20);
  MouseClick(w, inFirst);
  EXPECT_EQ(refresh.Count(), 0);

  TSelectMng selection(96, 64);
  w.SetSelection([&] { return &selection; });
  // 20 + 60 puts the click 80 pixels down, in the cell of entry 1, which does not exist. The
  // current entry stays 0, yet a refresh is still requested.
  MouseClick(w, inFirst + QPoint(0, 60));
  EXPECT_EQ(selection.Current(), 0);
  EXPECT_EQ(refresh.Count(), 1);
  MouseClick(w, inFirst);
  EXPECT_EQ(selection.Current(), 0);
  EXPECT_EQ(refresh.Count(), 2);
  MouseClick(w, QPoint(10, 10));  // on the track bar's strip
  EXPECT_EQ(refresh.Count(), 2);
}

TEST(SelectWindowTest, PlacedLeftOfTheToolsWindowThenRestored) {
  MemorySettingsStore settings;
  const QRect tools(500, 300, 63, 151);
  TSelectWindow w;
  w.Place(tools, settings);
  // The frame width, decoration included, is subtracted, so the window's outer right edge meets
  // the tools window's left edge at 500.
  EXPECT_EQ(w.pos(), QPoint(500 - w.frameGeometry().width(), 300));
  w.move(21, 34);
  w.SaveSettings(settings);
  TSelectWindow again;
  again.Place(tools, settings);
  EXPECT_EQ(again.pos(), QPoint(21, 34));
}

}  // namespace
}  // namespace quillora
