/*
 * Tests the layer list from its arithmetic up to the window in the running program. The geometry
 * tests call TLayerList's static functions with plain numbers. LayerListTest then feeds Press,
 * Move and Release to a list beside a bare TDrawingEngine, and compares both the layers and the
 * bytes recorded in the engine's streams with events written by hand. LayerWindowTest sends real
 * mouse events, menu actions and update steps through the whole frame. Rows run from the top layer
 * down, so the highest layer index is at the top of the list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include "app/windows/brush_window.h"
#include "app/windows/colour_window.h"
#include "app/frame/window_commands.h"
#include "app/windows/layer_window.h"
#include "app/windows/preview_window.h"
#include "app/windows/tools_window.h"
#include "events/drawing_engine.h"
#include "events/event_test_util.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

using test::Bytes;
using test::Join;
using test::Recorded;

// A row is 50 pixels high, so 3 rows make a Max of 150. With a page of 100 the position can reach
// 150 - 100 = 50, which is why 80 comes back as 50. Two rows fill 100 exactly and need no bar, so
// all its values are 0. With 24 rows the limit is 1200 - 169 = 1031, and 500 stays.
TEST(LayerListGeometry, ScrollBarFollowsRowsAndListHeight) {
  struct TCase {
    int32_t Count, Height, Position;
    TLayerScrollBar Expected;
  };
  const TCase Cases[] = {
      {3, 100, 0, {true, 150, 100, 0}},
      {3, 100, 80, {true, 150, 100, 50}},  // held to the last page
      {2, 100, 40, {false, 0, 0, 0}},
      {24, 169, 500, {true, 1200, 169, 500}},
  };
  for (const TCase& C : Cases) {
    const TLayerScrollBar Bar = TLayerList::ScrollBarFor(C.Count, C.Height, C.Position);
    EXPECT_EQ(Bar.Enabled, C.Expected.Enabled) << C.Count << " rows, " << C.Height;
    EXPECT_EQ(Bar.Max, C.Expected.Max);
    EXPECT_EQ(Bar.Page, C.Expected.Page);
    EXPECT_EQ(Bar.Position, C.Expected.Position);
  }
}

// The scroll is added to y, the sum is divided into rows of 50, and the rows are counted down from
// LastIndex. With LastIndex 23, scroll 1000 and y 199 the sum is 1199, which is row 23 from the
// top and so layer 0. A point outside the rows gives -1.
TEST(LayerListGeometry, HitRowCountsFromTheTopLayer) {
  struct TCase {
    int32_t LastIndex, Scroll, Y, Layer;
  };
  const TCase Cases[] = {
      {2, 0, 0, 2},   {2, 0, 49, 2},  {2, 0, 50, 1},  {2, 0, 149, 0},
      {2, 0, 150, 0},  // the one line at the bottom edge still hits layer 0
      {2, 0, 151, -1}, {2, 0, -1, -1}, {2, 50, 0, 1}, {2, 50, 100, 0}, {23, 1000, 199, 0},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(TLayerList::HitRow(C.LastIndex, C.Scroll, C.Y), C.Layer) << "y " << C.Y << " scroll " << C.Scroll;
}

// The values fit 255 / 50 = 5.1 for each pixel beyond 116, with the fraction cut off: x 141 is 25
// pixels on, and 127.5 becomes 127. From 165 on the opacity is full, so the top value can be
// reached. The marker covers the same 50 pixels, from 114 to 164.
TEST(LayerListGeometry, OpacityFollowsThePointerAndTheMarkerTheOpacity) {
  const std::pair<int32_t, int> Drags[] = {{0, 0}, {116, 0}, {117, 5}, {141, 127}, {164, 244}, {165, 255}, {400, 255}};
  for (const auto& [X, Opacity] : Drags) EXPECT_EQ(TLayerList::OpacityAt(X), Opacity) << "x " << X;
  EXPECT_EQ(TLayerList::MarkerX(0), 114);
  EXPECT_EQ(TLayerList::MarkerX(128), 139);
  EXPECT_EQ(TLayerList::MarkerX(255), 164);
}

// An engine with a document of layers in the given modes, bottom first, the top one active.
class LayerListTest : public ::testing::Test {
 protected:
  // A new document already has one layer, so the first mode is set on that one and only the others
  // are added. This works on the layers directly and records nothing, which lets the tests compare
  // Events() with just their own presses. Calling it again starts another document, but the
  // streams keep what they hold.
  void Make(std::initializer_list<TBlendMode> Modes) {
    ASSERT_TRUE(Engine.Paper.NewDocument("t", 64, 48));
    TLayerMng& L = Layers();
    bool First = true;
    for (const TBlendMode Mode : Modes) {
      if (First)
        L.SetLayerMode(0, Mode);
      else
        L.AddLayer(Mode);
      First = false;
    }
  }
  // Asked of the paper at each call, so it also holds after Make has started another document.
  TLayerMng& Layers() { return *Engine.Paper.Layers(); }
  // What stream 0 holds, where the engine records outside a session. The session test reads stream
  // 1 instead.
  std::vector<uint8_t> Events() const { return Bytes(Engine.Streams[0]); }
  // The list point of row Layer's given column.
  int32_t RowY(int32_t Layer, int32_t Within = 25) const {
    // Holds only for a list that is not scrolled. With three layers, layer 2 has its middle at 25
    // and layer 0 at 50 * 2 + 25 = 125.
    return TLayerList::RowHeight * (Engine.Paper.Layers()->LastIndex() - Layer) + Within;
  }

  TDrawingEngine Engine;
  TLayerList List;
};

// The layer changes with every move so that the picture can follow, but the recording gets a
// single event with the last value. One event for each move would fail the comparison after the
// release.
TEST_F(LayerListTest, OpacityDragSetsLiveAndRecordsOnceAtRelease) {
  Make({bmMultiply, bmMultiply, bmMultiply});
  EXPECT_EQ(List.Press(Engine, 140, RowY(2), false).Refresh, TLayerRefresh::None);
  EXPECT_TRUE(List.OpacityDragging());
  List.Move(Engine, 116, RowY(2));
  EXPECT_EQ(Layers().LayerOpacity(2), 0);
  List.Move(Engine, 164, 300);  // the drag follows x wherever the pointer goes
  EXPECT_EQ(Layers().LayerOpacity(2), 244);
  EXPECT_TRUE(Events().empty()) << "nothing is recorded while dragging";
  const TLayerOutcome Done = List.Release(Engine, 300);
  EXPECT_EQ(Done.Refresh, TLayerRefresh::OpacityDone);
  EXPECT_EQ(Events(), Recorded([](TEventPacket& P) { P.WriteLayerOpacity(2, 244); }));
  EXPECT_FALSE(List.OpacityDragging());
  // Only the active row's opacity zone starts a drag.
  List.Press(Engine, 140, RowY(1), false);
  EXPECT_FALSE(List.OpacityDragging());
}

// The x values pick one point in each column: 5 the eye, 30 the mode badge, 80 the picture and 140
// the opacity.
TEST_F(LayerListTest, TooltipsNameTheRowAndTheColumnUnderThePointer) {
  Make({bmMultiply, bmAdd});
  Layers().SetLayerVisible(1, false);
  Layers().SetLayerOpacity(1, 191);
  using C = TLayerHint::TColumn;
  const struct {
    int32_t X, Y;
    C Column;
    int32_t Layer;
  } Cases[] = {{5, RowY(1), C::Eye, 1}, {30, RowY(1), C::Mode, 1}, {140, RowY(1), C::Opacity, 1},
               {80, RowY(0), C::Picture, 0}};
  for (const auto& Case : Cases) {
    const std::optional<TLayerHint> Hint = List.HintAt(Engine.Paper, Case.X, Case.Y);
    ASSERT_TRUE(Hint);
    EXPECT_EQ(Hint->Column, Case.Column);
    EXPECT_EQ(Hint->Layer, Case.Layer);
  }
  const TLayerHint Top = *List.HintAt(Engine.Paper, 5, RowY(1));
  EXPECT_FALSE(Top.Visible);
  EXPECT_EQ(Top.Mode, int32_t(bmAdd));
  // 191 of 255 is 74.9 percent, so the hint rounds to the nearest whole number; cutting the
  // fraction off would give 74.
  EXPECT_EQ(Top.OpacityPercent, 75);
  // Below the rows and beside them: nothing.
  EXPECT_FALSE(List.HintAt(Engine.Paper, 5, RowY(0) + 60));
  // RowWidth is itself the first x beyond a row, as columns count from 0. In the check before it,
  // y is 75 + 60 = 135, below the 100 pixels that two rows take.
  EXPECT_FALSE(List.HintAt(Engine.Paper, TLayerList::RowWidth, RowY(0)));
}

// Row 0 is not the active one, and its eye works all the same. Each press records one event, and
// the Ctrl press records a solo event rather than a change of visibility for each layer.
TEST_F(LayerListTest, EyeTogglesAnyLayerAndCtrlSoloesOnlyOffline) {
  Make({bmMultiply, bmMultiply, bmMultiply});
  List.Press(Engine, 10, RowY(0), false);
  EXPECT_FALSE(Layers().LayerVisible(0));
  List.Press(Engine, 10, RowY(0), false);
  EXPECT_TRUE(Layers().LayerVisible(0));
  EXPECT_EQ(List.Press(Engine, 10, RowY(1), true).Refresh, TLayerRefresh::Full);
  EXPECT_EQ(std::vector<bool>({Layers().LayerVisible(0), Layers().LayerVisible(1), Layers().LayerVisible(2)}),
            std::vector<bool>({true, false, true}))
      << "soloing a shown layer while all are shown hides only it";
  EXPECT_EQ(Events(), Recorded([](TEventPacket& P) {
              P.WriteLayerVisible(0, false);
              P.WriteLayerVisible(0, true);
              P.WriteLayerSolo(1);
            }));

  // Emptied so that the last check sees only what the press in the session records.
  Engine.Streams[0].Clear();
  Engine.Paper.SetSession(1);
  Engine.Paper.SetParticipantCount(3);
  const TLayerOutcome Solo = List.Press(Engine, 10, RowY(2), true);
  EXPECT_FALSE(Solo.Recorded);
  EXPECT_TRUE(Layers().LayerVisible(2)) << "in a session a Ctrl press on the eye changes nothing";
  // Layer 1 is still hidden from the solo before the session; the refused press does not bring it
  // back either.
  EXPECT_FALSE(Layers().LayerVisible(1));
  EXPECT_TRUE(Events().empty());
}

// Multiply, add and subtract follow each other in a ring. The reserved mode is outside it: a press
// leaves it alone and records nothing.
TEST_F(LayerListTest, ModeBadgeCyclesAndLeavesTheReservedMode) {
  const std::pair<TBlendMode, TBlendMode> Cycle[] = {
      {bmMultiply, bmAdd}, {bmAdd, bmSubtract}, {bmSubtract, bmMultiply}, {bmReserved, bmReserved}};
  for (const auto& [From, To] : Cycle) {
    Make({From});
    // The engine is shared by all rounds and Make does not empty its streams, so the event of the
    // round before has to go.
    Engine.Streams[0].Clear();
    List.Press(Engine, 30, RowY(0), false);
    EXPECT_EQ(Layers().LayerMode(0), To) << "from mode " << int(From);
    // To is copied by an init-capture because a lambda cannot capture a structured binding by name
    // before C++20.
    EXPECT_EQ(Events(), From == bmReserved ? std::vector<uint8_t>()
                                           : Recorded([To = To](TEventPacket& P) { P.WriteLayerBlend(0, To); }));
  }
}

// The three different modes serve as name tags: after the move they tell which layer went where.
TEST_F(LayerListTest, RowDragOpensTheGapAndRecordsTheMove) {
  Make({bmMultiply, bmAdd, bmSubtract});  // X, Y, Z by their modes
  List.Press(Engine, 60, RowY(0), false);
  ASSERT_FALSE(List.RowDragging()) << "a press on another row only activates it";
  EXPECT_EQ(Layers().ActiveIndex(), 0);
  // The row is active by now, so a second press on it starts the drag and asks for the timer,
  // which the release asks to stop again.
  const TLayerOutcome Start = List.Press(Engine, 60, RowY(0), false);
  EXPECT_TRUE(Start.TimerOn);
  EXPECT_TRUE(List.RowDragging());

  // The dragged layer 0 is held over the top row, so the gap opens above every row.
  List.Move(Engine, 90, RowY(2));
  ASSERT_TRUE(List.GapOpen(Engine.Paper));
  const std::vector<TLayerRowPlace> Rows = List.Rows(Engine.Paper);
  // RowY with 0 gives the row's usual top edge. As the gap lies above all the rows, each one is
  // pushed down by its 20 pixels.
  for (const TLayerRowPlace& Row : Rows) EXPECT_EQ(Row.Y, RowY(Row.Layer, 0) + 20) << "layer " << Row.Layer;
  List.Move(Engine, 90, RowY(0));
  EXPECT_FALSE(List.GapOpen(Engine.Paper)) << "over its own row the dragged layer opens no gap";

  List.Move(Engine, 90, RowY(2));
  const TLayerOutcome Drop = List.Release(Engine, RowY(2));
  EXPECT_TRUE(Drop.TimerOff);
  EXPECT_EQ(Drop.Refresh, TLayerRefresh::Full);
  // Layer 0 goes to index 2 and the two above it each drop by one, so multiply, add, subtract
  // becomes add, subtract, multiply. The moved layer stays the active one, now at index 2.
  EXPECT_EQ(std::vector<int>({Layers().LayerMode(0), Layers().LayerMode(1), Layers().LayerMode(2)}),
            std::vector<int>({bmAdd, bmSubtract, bmMultiply}));
  EXPECT_EQ(Layers().ActiveIndex(), 2);
  EXPECT_EQ(Events(), Recorded([](TEventPacket& P) {
              P.WriteSelectLayer(0);
              P.WriteMoveLayer(0, 2);
            }));

  // A drop outside every row, and one on the row itself, move nothing.
  for (const int32_t Y : {1000, RowY(2)}) {
    // The layer just moved is still active, so this single press is enough to start a drag.
    List.Press(Engine, 60, RowY(2), false);
    ASSERT_TRUE(List.RowDragging());
    EXPECT_EQ(List.Release(Engine, Y).Refresh, TLayerRefresh::List);
  }
  // The stream still has the size of one selection and one move, so neither of the two drops was
  // recorded.
  EXPECT_EQ(Events().size(), Recorded([](TEventPacket& P) {
                               P.WriteSelectLayer(0);
                               P.WriteMoveLayer(0, 2);
                             }).size());
}

// Without a row drag there is never a scroll. During one, y 0 to 100 counts as inside a list 100
// high, and only -1 and 101 give a step, of 10 pixels towards the side the pointer left by.
TEST_F(LayerListTest, AutoScrollRunsOnlyBeyondTheListDuringARowDrag) {
  Make({bmMultiply, bmMultiply});
  EXPECT_EQ(List.AutoScrollDelta(100), 0);
  List.Press(Engine, 60, RowY(1), false);
  for (const auto& [Y, Delta] : {std::pair{-1, -10}, {50, 0}, {100, 0}, {101, 10}}) {
    List.Move(Engine, 60, Y);
    EXPECT_EQ(List.AutoScrollDelta(100), Delta) << "y " << Y;
  }
}

// Four layers shared by two participants make two each. Participants count from 0, so participant
// 1 owns layers 2 and 3, and layers 0 and 1 belong to the other.
TEST_F(LayerListTest, SessionRowsOfOthersAreDarkAndCannotBeActivated) {
  Make({bmMultiply, bmMultiply, bmMultiply, bmMultiply});
  TPaper& P = Engine.Paper;
  P.SetSession(1);
  P.SetParticipantCount(2);
  P.SetOwnParticipant(1);
  // Make leaves layer 3 active. Starting from 2 gives the later press on row 3 something to
  // change.
  Layers().SetActive(2);
  EXPECT_EQ(TLayerList::LayersPerMember(P), 2);
  EXPECT_EQ(std::vector<bool>({TLayerList::OthersLayer(P, 0), TLayerList::OthersLayer(P, 1),
                               TLayerList::OthersLayer(P, 2), TLayerList::OthersLayer(P, 3)}),
            std::vector<bool>({true, true, false, false}));
  List.Press(Engine, 60, RowY(0), false);
  EXPECT_EQ(Layers().ActiveIndex(), 2);
  // In the session this participant's events go to stream 1, so an empty stream shows that the
  // refused press was not recorded.
  EXPECT_TRUE(Bytes(Engine.Streams[1]).empty());
  List.Press(Engine, 60, RowY(3), false);
  EXPECT_EQ(Layers().ActiveIndex(), 3) << "its own layers it may activate";
  // Outside a session a press on the active row would start a drag.
  List.Press(Engine, 60, RowY(3), false);
  EXPECT_FALSE(List.RowDragging()) << "no row drags in a session";
  // The eye is not tied to ownership: another participant's layer can be hidden, and that is
  // recorded.
  List.Press(Engine, 5, RowY(0), false);
  EXPECT_FALSE(Layers().LayerVisible(0));
  EXPECT_EQ(Bytes(Engine.Streams[1]), Recorded([](TEventPacket& S) {
              S.WriteSelectLayer(3);
              S.WriteLayerVisible(0, false);
            }));
}

// Enabling and running are tested side by side, since RunLayerCommand must hold to the same rules
// when it is called without asking first.
TEST_F(LayerListTest, CommandsRecordAndFollowTheirEnabling) {
  Make({bmMultiply, bmMultiply});
  // With no document there is no engine, and a null pointer means disabled.
  EXPECT_FALSE(LayerCommandEnabled(nullptr, TLayerCommand::Mirror));
  ASSERT_TRUE(LayerCommandEnabled(&Engine, TLayerCommand::Combine));
  // Gives the layers an undo step to lose, so that the check after combining means something.
  Layers().SaveUndo(1);
  EXPECT_FALSE(RunLayerCommand(Engine, TLayerCommand::Combine).Refused);
  EXPECT_EQ(Layers().LayerCount(), 1);
  EXPECT_FALSE(Layers().CanUndo(0));
  // Combining drops the undo steps, and the reset is recorded after it as an event of its own, so
  // a replay does both in the same order.
  EXPECT_EQ(Events(), Recorded([](TEventPacket& P) {
              P.WriteCombineLayers();
              P.WriteResetUndo();
            }));
  // One layer is left, so there is nothing below to combine with, and the last layer cannot be
  // deleted. The run two lines on is refused as well and reports that it did not run.
  EXPECT_FALSE(LayerCommandEnabled(&Engine, TLayerCommand::Delete));
  EXPECT_FALSE(LayerCommandEnabled(&Engine, TLayerCommand::CombineLower));
  EXPECT_FALSE(RunLayerCommand(Engine, TLayerCommand::Delete).Ran);

  while (Layers().LayerCount() < 23) Layers().AddLayer(bmMultiply);
  // The loop above stops at 23 layers, so this command makes the 24th, at index 23. That is the
  // limit: each command that would add a layer is disabled from here on.
  ASSERT_TRUE(RunLayerCommand(Engine, TLayerCommand::NewAdd).Ran);
  EXPECT_EQ(Layers().LayerCount(), 24);
  EXPECT_EQ(Layers().LayerMode(23), bmAdd);
  for (const TLayerCommand C : {TLayerCommand::NewMultiply, TLayerCommand::NewAdd, TLayerCommand::NewSubtract,
                                TLayerCommand::Copy})
    EXPECT_FALSE(LayerCommandEnabled(&Engine, C));

  // Structural commands wait for the end of a session and of a replay; the filters only for the replay.
  Engine.Paper.SetSession(1);
  EXPECT_FALSE(LayerCommandEnabled(&Engine, TLayerCommand::Delete));
  EXPECT_TRUE(LayerCommandEnabled(&Engine, TLayerCommand::Rotate180));
  Engine.Replaying = true;
  EXPECT_FALSE(LayerCommandEnabled(&Engine, TLayerCommand::Rotate180));
}

// ---- the window in the program ----

class LayerWindowTest : public test::FrameTest {
 protected:
  // Reached through Frame at each call, because a test may destroy the frame and make another.
  TLayerWindow& Window() { return Frame->ToolWindows().LayerWindow(); }
  // The widget inside the window that draws the rows. Points sent to it count from its own corner,
  // as in the tests of the bare list.
  QWidget& View() { return Window().ListView(); }
  void Click(QPoint At, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    QTest::mouseClick(&View(), Qt::LeftButton, Keys, At);
  }
};

TEST_F(LayerWindowTest, ListFollowsTheDocumentThroughTheWidgets) {
  TDrawWindow& W = OpenCanvas(120, 80);
  Frame->Step().Run();
  for (int i = 0; i < 2; ++i) Window().RunCommand(TLayerCommand::NewAdd);
  ASSERT_EQ(W.Paper().Layers()->LayerCount(), 3);
  Window().resize(TLayerWindow::kWindowWidth, 140);
  QApplication::processEvents();
  const int32_t Height = View().height();
  // The rows take 150 pixels, so at most 100 of height leaves room to scroll by a whole row. With
  // a taller list the setValue(50) below would be held to a smaller value and the click would miss
  // layer 1.
  ASSERT_LE(Height, 100);
  EXPECT_TRUE(Window().ScrollBar().isEnabled());
  // Qt's maximum is the last position, without the page, so it is the height of the rows less that
  // of the list. TLayerScrollBar's Max is the full height of the rows.
  EXPECT_EQ(Window().ScrollBar().maximum(), 150 - Height);

  // Scrolled down by one row, the top of the list shows layer 1.
  Window().ScrollBar().setValue(50);
  // y 10 and a scroll of 50 make 60, which is in the second row from the top: layer 1 of three. x
  // 10 is in the eye column.
  Click(QPoint(10, 10));
  EXPECT_FALSE(W.Paper().Layers()->LayerVisible(1));
  EXPECT_TRUE(W.Paper().Layers()->LayerVisible(2));
  Window().ScrollBar().setValue(0);

  // The opacity drag through the mouse: one event, at the release.
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  // Layer 2, added last, is active and on top, so y 25 is the middle of its row and x 150 lies in
  // its opacity zone. The release at x 141 leaves 127.
  QTest::mousePress(&View(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 25));
  QTest::mouseMove(&View(), QPoint(141, 30));
  QTest::mouseRelease(&View(), Qt::LeftButton, Qt::NoModifier, QPoint(141, 30));
  EXPECT_EQ(W.Paper().Layers()->LayerOpacity(2), 127);
  // The stream already holds events from before this drag, so only its growth is compared with the
  // size of one opacity event.
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size() - Before, int32_t(Recorded([](TEventPacket& P) {
                                                                   P.WriteLayerOpacity(2, 127);
                                                                 }).size()));

  // While replaying, presses do nothing.
  W.Engine().Replaying = true;
  Click(QPoint(10, 25));
  EXPECT_TRUE(W.Paper().Layers()->LayerVisible(2));
  W.Engine().Replaying = false;

  // The update loop's texts.
  Clock += 1000;
  Frame->Step().Run();
  EXPECT_TRUE(Window().windowTitle().startsWith(QString::fromStdString(Frame->Language().Text("msgLayerMemory"))));
  EXPECT_TRUE(Window().StatusBar().currentMessage().startsWith("Layer: "));
  EXPECT_TRUE(Window().StatusBar().currentMessage().contains("[KB] / Undo: "));
}

// The line is made to fit by a smaller font, not by shorter text: the message must still be the
// whole line at the end.
TEST_F(LayerWindowTest, MemoryLineShrinksToTheRoomTheBarDrawsIn) {
  ASSERT_TRUE(Window().isVisible());
  QStatusBar& Bar = Window().StatusBar();
  // Figures from a fresh picture to a large one; the bar keeps 6 pixels on
  // the left of its message and 12 on the right.
  for (const QString Figure : {"5", "1285", "12345", "1234567"}) {
    // arg puts the figure in both places marked %1, so the line grows by two characters for each
    // digit.
    const QString Line = QString("Layer: %1[KB] / Undo: %1[KB]").arg(Figure);
    Window().ShowMemory("memory", Line);
    // The font is read after ShowMemory, so this measures with the one that call has left on the
    // bar. The 18 is the 6 and 12 pixels named above.
    EXPECT_LE(QFontMetrics(Bar.font()).horizontalAdvance(Line), Bar.width() - 18) << Line.toStdString();
    EXPECT_EQ(Bar.currentMessage(), Line);
  }
}

// The menu sets its items when it is about to open, so each change of the document is followed by
// Open before the items are read.
TEST_F(LayerWindowTest, MenuEnablingAndQuestions) {
  TDrawWindow& W = OpenCanvas(60, 40);
  QMenu* LayerMenu = Window().MenuBar().findChild<QMenu*>("LayerItem");
  ASSERT_NE(LayerMenu, nullptr);
  auto Item = [&](const char* Name) { return LayerMenu->findChild<QAction*>(Name); };
  // Sends the signal that a real opening would send, without showing a menu that would then wait
  // for the mouse.
  auto Open = [&] { QMetaObject::invokeMethod(LayerMenu, "aboutToShow"); };
  Open();
  EXPECT_TRUE(Item("MultiItem")->isEnabled());
  EXPECT_FALSE(Item("DeleteItem")->isEnabled()) << "the last layer cannot go";

  Item("SubItem")->trigger();
  ASSERT_EQ(W.Paper().Layers()->LayerCount(), 2);
  EXPECT_EQ(W.Paper().Layers()->LayerMode(1), bmSubtract);
  Open();
  ASSERT_TRUE(Item("DeleteItem")->isEnabled());
  // The fixture's question handler notes the text and returns Answer. A no must leave both layers
  // in place, and the same action after a yes removes one.
  Answer = false;
  Item("DeleteItem")->trigger();
  EXPECT_EQ(W.Paper().Layers()->LayerCount(), 2);
  ASSERT_FALSE(Questions.empty());
  EXPECT_EQ(Questions.back(), Frame->Language().Text("msgNoUndoAfterThis"));
  Answer = true;
  Item("DeleteItem")->trigger();
  EXPECT_EQ(W.Paper().Layers()->LayerCount(), 1);

  W.Engine().Replaying = true;
  Open();
  EXPECT_FALSE(Item("MultiItem")->isEnabled());
  W.Engine().Replaying = false;
}

// The fixture owns Settings and Folder, and they outlive the frame, so the second frame reads what
// the first one stored when it was closed.
TEST_F(LayerWindowTest, ToolWindowPlacesSurviveARestart) {
  TToolWindows& Tools = Frame->ToolWindows();
  Tools.LayerWindow().move(40, 300);
  Tools.LayerWindow().resize(TLayerWindow::kWindowWidth, 260);
  Tools.PreviewWindow().move(300, 60);
  Tools.PreviewWindow().resize(150, 120);
  Tools.BrushWindow().move(500, 500);
  Tools.ColourWindow().move(520, 330);
  DestroyFrame();
  MakeFrame();
  // The windows behind Tools went with the first frame, so everything from here on has to go
  // through the new frame.
  TToolWindows& Again = Frame->ToolWindows();
  EXPECT_EQ(Again.LayerWindow().pos(), QPoint(40, 300));
  EXPECT_EQ(Again.LayerWindow().size(), QSize(TLayerWindow::kWindowWidth, 260));
  EXPECT_EQ(Again.PreviewWindow().pos(), QPoint(300, 60));
  EXPECT_EQ(Again.PreviewWindow().size(), QSize(150, 120));
  EXPECT_EQ(Again.BrushWindow().pos(), QPoint(500, 500));
  EXPECT_EQ(Again.ColourWindow().pos(), QPoint(520, 330));

  Again.PlaceDefaults();  // in the Window menu's order: tools and colour first
  EXPECT_EQ(Again.PreviewWindow().pos(), QPoint(0, 40));
  // QRect's bottom() is the last row inside the rectangle, so the next window starts one pixel
  // further down. frameGeometry includes the title bar and borders, where the size alone would let
  // the windows overlap.
  EXPECT_EQ(Frame->ToolsWindow().pos(), QPoint(0, Again.PreviewWindow().frameGeometry().bottom() + 1));
  EXPECT_EQ(Again.ColourWindow().frameGeometry().bottom() + 1, Again.BrushWindow().frameGeometry().top());
  EXPECT_EQ(Again.LayerWindow().pos().x(), 0);
}

// Calls SetShown directly instead of pressing the key. Every window is checked after each switch,
// so one left out of the group is noticed.
TEST_F(LayerWindowTest, TabHidesAndShowsTheFiveTogether) {
  TToolWindows& Tools = Frame->ToolWindows();
  const TToolWindowKind Kinds[] = {TToolWindowKind::Tools, TToolWindowKind::Colour, TToolWindowKind::Brush,
                                   TToolWindowKind::Preview, TToolWindowKind::Layer};
  for (const TToolWindowKind K : Kinds) ASSERT_TRUE(Tools.IsShown(K));
  // A single window can be hidden by itself, and ShowAll brings it back before the whole group is
  // switched.
  Tools.Show(TToolWindowKind::Layer, false);
  EXPECT_FALSE(Tools.IsShown(TToolWindowKind::Layer));
  Tools.ShowAll();
  EXPECT_TRUE(Tools.IsShown(TToolWindowKind::Layer));
  Tools.SetShown(false);
  for (const TToolWindowKind K : Kinds) EXPECT_FALSE(Tools.IsShown(K));
  Tools.SetShown(true);
  for (const TToolWindowKind K : Kinds) EXPECT_TRUE(Tools.IsShown(K));
}

}  // namespace
}  // namespace quillora
