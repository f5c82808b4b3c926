// The chat window: its layout rules, its place, and Enter in its field.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/language/language.h"
#include "app/windows/chat_window.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

// The bottom 30 pixels belong to the input line and the right 100 to the member list; the messages
// get the rest. At 400 x 200 that leaves 300 x 170, with an edit field of 400 - 65 = 335.
TEST(ChatWindowTest, ControlsFollowTheClientSizeHeldToItsMinimum) {
  struct Case {
    QSize Client;
    QRect Messages, Members;
    int LabelTop, EditTop, EditWidth;
  };
  const Case Cases[] = {
      {{400, 200}, {0, 0, 300, 170}, {300, 0, 100, 170}, 178, 175, 335},
      {{150, 50}, {0, 0, 50, 20}, {50, 0, 100, 20}, 28, 25, 85},
      // Smaller than the window allows: laid out as at 150 x 50.
      {{90, 30}, {0, 0, 50, 20}, {50, 0, 100, 20}, 28, 25, 85},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Client.width() << " x " << C.Client.height());
    const TChatLayout L = ChatLayoutFor(C.Client, 21, 15);
    EXPECT_EQ(L.Messages, C.Messages);
    EXPECT_EQ(L.Members, C.Members);
    EXPECT_EQ(L.Label.top(), C.LabelTop);
    EXPECT_EQ(L.Edit.top(), C.EditTop);
    EXPECT_EQ(L.Edit.width(), C.EditWidth);
    // QRect::right() is the last column inside the rectangle, so width - 6 leaves five columns
    // free: 395 to 399 at a width of 400.
    EXPECT_EQ(L.Edit.right(), std::max(C.Client.width(), 150) - 6);
    EXPECT_LT(L.Label.right(), L.Edit.left());
  }

  TLanguage Language;
  TChatWindow Chat(Language);
  Chat.resize(400, 200);
  Chat.show();
  // The geometry is read once the window is exposed, when the layout has been applied. It must
  // agree with the first case above.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Chat));
  EXPECT_EQ(Chat.MemoMsg().geometry(), QRect(0, 0, 300, 170));
  EXPECT_EQ(Chat.MemoList().geometry(), QRect(300, 0, 100, 170));
  EXPECT_EQ(Chat.EditText().geometry().top(), 175);
  EXPECT_EQ(Chat.minimumSize(), QSize(150, 50));
  EXPECT_EQ(Chat.MemoList().lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(Chat.MemoMsg().isReadOnly() && Chat.MemoList().isReadOnly());
  EXPECT_EQ(Chat.EditText().maxLength(), 200);
}

TEST(ChatWindowTest, KeepsOnlyTheLatestLinesHoweverManyCome) {
  TLanguage Language;
  TChatWindow Chat(Language);
  // Fifty lines too many: 0 to 49 are dropped from the front, so the oldest one kept is number 50.
  for (int i = 0; i < kChatLinesKept + 50; ++i) Chat.AddMessage("[FLOOD] " + std::to_string(i));
  const QStringList Lines = Chat.Messages();
  ASSERT_EQ(Lines.size(), kChatLinesKept);
  EXPECT_EQ(Lines.front(), "[FLOOD] 50");
  EXPECT_EQ(Lines.back(), QString("[FLOOD] ") + QString::number(kChatLinesKept + 49));
}

// Centred across, (1600 - 480) / 2 = 560. The area's middle is at 40 + 480 = 520, and the chat's
// bottom edge rests there, so its top is 300. The network window starts 10 pixels below, at 530.
TEST(ChatWindowTest, StandsCentredAboveTheMiddleWithTheNetworkWindowBelow) {
  const TChatPlacement P = PlaceChatAndNetwork(QRect(0, 40, 1600, 960), QSize(480, 220));
  EXPECT_EQ(P.Chat, QRect(560, 300, 480, 220));
  EXPECT_EQ(P.Network, QPoint(560, 530));
}

using ChatFieldTest = test::FrameTest;

TEST_F(ChatFieldTest, EnterSendsNothingBeforeAJoinAndEmptiesTheFieldAnyway) {
  TChatWindow& Chat = Frame->ChatWindow();
  Chat.show();
  // The empty text checks that Enter in an empty field adds no line either.
  for (const char* Typed : {"hello", ""}) {
    QTest::keyClicks(&Chat.EditText(), Typed);
    QTest::keyClick(&Chat.EditText(), Qt::Key_Return);
    EXPECT_TRUE(Chat.EditText().text().isEmpty());
    EXPECT_TRUE(Chat.Messages().isEmpty());
  }
  // Fixes the language before the texts are compared, so the result does not depend on the one the
  // frame began with.
  Frame->Language().ApplyLanguage(TLanguage::kEnglish);
  EXPECT_EQ(Chat.windowTitle(), "ChatWindow");
  EXPECT_EQ(Chat.LabelMessage().text(), "Message");
}

}  // namespace
}  // namespace quillora
