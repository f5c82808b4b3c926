// The network window through its widgets: fields, limits and defaults, its
// settings, the lock during a session, the network menu and the web pages.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>

#include "app/windows/chat_window.h"
#include "app/windows/net_window.h"
#include "session_fixture.h"

namespace quillora {
namespace {

using test::TFrameSide;

// Each test gets its own temporary folder and builds its frame inside it on demand. A test keeps
// its side in a local variable, so the side is destroyed when the body returns, while Folder, a
// member of the fixture, still exists. A side made a member would have to be declared after Folder
// to keep that order.
class NetWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<TFrameSide> Side(const std::string& Name = "side") {
    return std::make_unique<TFrameSide>(Folder.Path(), Name);
  }
  test::TempFolder Folder;
};

TEST_F(NetWindowTest, FieldsKeepTheirLimitsAndStartWithTheirDefaults) {
  auto S = Side();
  TNetWindow& N = S->Net();
  // Field refers to the live widget, so the loop reads the window's own state.
  struct Text {
    QLineEdit& Field;
    int MaxLength;
    QString Default;
    bool Hidden;
  };
  // The address limit of 15 is the length of the longest dotted form, 255.255.255.255.
  for (const Text& T : {Text{N.EditServerUser(), 14, "HOST", false}, Text{N.EditServerPassword(), 14, "", true},
                        Text{N.EditIP(), 15, "127.0.0.1", false}, Text{N.EditClientUser(), 14, "GUEST", false},
                        Text{N.EditClientPassword(), 14, "", true}}) {
    SCOPED_TRACE(T.Field.objectName().toStdString());
    EXPECT_EQ(T.Field.maxLength(), T.MaxLength);
    EXPECT_EQ(T.Field.text(), T.Default);
    // Both sides are truth values, so a plain field that hides its text fails just as a password
    // field that shows it.
    EXPECT_EQ(T.Field.echoMode() == QLineEdit::Password, T.Hidden);
    if (T.Hidden) {
      EXPECT_FALSE(T.Field.testAttribute(Qt::WA_InputMethodEnabled));
    }
  }
  struct Number {
    QSpinBox& Field;
    int Min, Max, Default;
  };
  // Port 0 is inside the range because listening on it asks the system to choose a free port.
  for (const Number& F : {Number{N.SpinEditNetWidth(), 1, 3000, 600}, Number{N.SpinEditNetHeight(), 1, 3000, 600},
                          Number{N.SpinEditPort(), 0, 65535, 9001}, Number{N.SpinEditMaxMember(), 2, 4, 3},
                          Number{N.SpinEditLayer(), 1, 4, 2}}) {
    SCOPED_TRACE(F.Field.objectName().toStdString());
    EXPECT_EQ(F.Field.minimum(), F.Min);
    EXPECT_EQ(F.Field.maximum(), F.Max);
    EXPECT_EQ(F.Field.value(), F.Default);
  }
  EXPECT_EQ(N.Tabs().currentWidget(), &N.ServerTab());
  // Typed in, as a user would.
  N.EditIP().clear();
  // The letters, the dash and the space are dropped as they are typed; digits and dots stay.
  QTest::keyClicks(&N.EditIP(), "19a2.16-8.0 .1x");
  EXPECT_EQ(N.EditIP().text(), "192.168.0.1");
  QTest::keyClick(&N.EditIP(), Qt::Key_Backspace);
  EXPECT_EQ(N.EditIP().text(), "192.168.0.");
  // "192.168.0." already fills 10 of the 15 places, so 5 of the 13 digits go in. Typing is held to
  // the allowed characters and the length, not to parts of at most 255.
  QTest::keyClicks(&N.EditIP(), "2555555555555");
  EXPECT_EQ(N.EditIP().text(), "192.168.0.25555");
  // A name fills at most its 16 wire bytes: five Hangul syllables of three.
  N.EditClientUser().clear();
  // Six syllables are typed, 18 bytes in UTF-8. The sixth is refused whole, not cut to the one
  // byte left, and the limit of 14 characters alone would have let it in. The syllables go in as
  // the text of key events, with no key code of their own.
  for (const QChar C : QString::fromUtf8("가나다라마바"))
    QTest::sendKeyEvent(QTest::Click, &N.EditClientUser(), Qt::Key_unknown, QString(C), Qt::NoModifier);
  EXPECT_EQ(N.EditClientUser().text(), QString::fromUtf8("가나다라마"));
  N.EditServerUser().clear();
  // Seventeen letters of one byte each: here the 14 characters run out before the 16 bytes do.
  QTest::keyClicks(&N.EditServerUser(), "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(N.EditServerUser().text(), "ABCDEFGHIJKLMN");
}

TEST_F(NetWindowTest, CaptionsFollowTheLanguageButTheConnectButtonKeepsItsOwn) {
  auto S = Side();
  TNetWindow& N = S->Net();
  struct Case {
    int Language;
    QStringList Tabs;
    QString Caption, Standby, UserLabel;
  };
  // Captions are compared exactly, so the trailing spaces in the Korean ones are part of what is
  // expected.
  for (const Case& C : {Case{TLanguage::kEnglish, {"Client", "Server", "Network Preference"}, "NetworkWindow",
                             "Stand by", "UserName"},
                        Case{TLanguage::kKorean,
                             {QString::fromUtf8("클라이언트 접속 "), QString::fromUtf8("서버 대기 "),
                              QString::fromUtf8("네트워크 설정   ")},
                             QString::fromUtf8("네트워크 윈도우       "), QString::fromUtf8("대기"),
                             QString::fromUtf8("유저이름")}}) {
    // The switch is applied to a window that already exists, so its texts must change in place.
    S->Frame->Language().ApplyLanguage(C.Language);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(N.Tabs().tabText(i), C.Tabs[i]);
    EXPECT_EQ(N.windowTitle(), C.Caption);
    EXPECT_EQ(N.ButtonStandby().text(), C.Standby);
    // The same text is expected in both passes: a language switch must leave this button alone.
    EXPECT_EQ(N.ButtonConnect().text(), QString::fromUtf8("접속"));
    // The labels are looked up by object name, so renaming one in the window means renaming it
    // here.
    for (const char* Label : {"LabelServerUser", "LabelClientUser"})
      EXPECT_EQ(N.findChild<QLabel*>(Label)->text(), C.UserLabel) << Label;
  }
}

TEST_F(NetWindowTest, TheWindowSaysPasswordsTravelInClearAndWarnsOfAnEmptyOne) {
  auto S = Side();
  TNetWindow& N = S->Net();
  // The phrases looked for below are English, so the language is set first instead of relying on
  // the one at start.
  S->Frame->Language().ApplyLanguage(TLanguage::kEnglish);
  EXPECT_TRUE(N.HelpLine().text().contains("in clear")) << N.HelpLine().text().toStdString();
  EXPECT_TRUE(N.HelpLine().text().contains("tunnel"));
  // isHidden() asks for the widget's own state; isVisible() would also be false whenever the
  // window itself is not shown.
  EXPECT_FALSE(N.NoPasswordWarning().isHidden());
  EXPECT_FALSE(N.NoPasswordWarning().text().isEmpty());
  QTest::keyClicks(&N.EditServerPassword(), "pw");
  EXPECT_TRUE(N.NoPasswordWarning().isHidden());
  // clear() is a change made by code, which Qt reports through textChanged but not textEdited; the
  // warning has to come back for it too.
  N.EditServerPassword().clear();
  EXPECT_FALSE(N.NoPasswordWarning().isHidden());
  S->Frame->Language().ApplyLanguage(TLanguage::kKorean);
  EXPECT_FALSE(N.HelpLine().text().contains("in clear"));
}

TEST_F(NetWindowTest, SettingsAreReadWhenPresentAndAllFiveWrittenAtClose) {
  auto S = Side();
  // Three of the five settings are changed and two keep their defaults, so the checks after the
  // close show that untouched values are written as well.
  S->Net().EditIP().setText("10.1.2.3");
  S->Net().EditServerUser().setText("OWL");
  S->Net().SpinEditNetHeight().setValue(480);
  S->Frame->close();
  EXPECT_EQ(S->Settings.ReadString("", "NetIP"), "10.1.2.3");
  EXPECT_EQ(S->Settings.ReadString("", "NetServerUser"), "OWL");
  EXPECT_EQ(S->Settings.ReadString("", "NetClientUser"), "GUEST");
  EXPECT_EQ(S->Settings.ReadInt("", "NetWidth"), 600);
  EXPECT_EQ(S->Settings.ReadInt("", "NetHeight"), 480);

  // Read back; what no field can hold is brought into it or left out.
  MemorySettingsStore Stored;
  // The address is dropped as a whole, not filtered as typing is, so the default stays. The name
  // is cut to its first 14 characters and the width 9000 is held at 3000. NetServerUser and
  // NetHeight are not stored, so those fields keep HOST and 600.
  Stored.WriteString("", "NetIP", "host.example");
  Stored.WriteString("", "NetClientUser", "A-NAME-FAR-TOO-LONG");
  Stored.WriteInt("", "NetWidth", 9000);
  TChatWindow Chat(S->Frame->Language());
  // A host that does nothing and returns null or empty values, enough here because loading
  // settings opens no document. It and Chat are declared before the window that refers to them, so
  // they outlive it.
  struct TNoHost final : TNetWindowHost {
    TDrawingEngine* CreateSharedDocument() override { return nullptr; }
    void SharedDocumentOpened(TDrawingEngine&) override {}
    TPaperView* ViewOf(TDrawingEngine&) override { return nullptr; }
    void PictureChanged(TDrawingEngine&, bool) override {}
    void SharedDocumentLost(TDrawingEngine&) override {}
    void SessionEnded() override {}
    void NotifyLobby(TLobbyMessage) override {}
    void Inform(const std::string&) override {}
    std::string ChooseEventFile() override { return {}; }
  } NoHost;
  TNetWindow N(NoHost, Chat, S->Frame->Language());
  N.LoadSettings(Stored);
  EXPECT_EQ(N.EditIP().text(), "127.0.0.1");
  EXPECT_EQ(N.EditClientUser().text(), "A-NAME-FAR-TOO");
  EXPECT_EQ(N.EditServerUser().text(), "HOST");
  EXPECT_EQ(N.SpinEditNetWidth().value(), 3000);
  EXPECT_EQ(N.SpinEditNetHeight().value(), 600);
}

TEST_F(NetWindowTest, HostingLocksTheControlsShowsTrafficAndEndsWithTheWindow) {
  auto S = Side();
  TNetWindow& N = S->Net();
  S->SaveAs.clear();  // the save dialog cancelled
  test::StandBy(*S, 2, 1, 200, 150, "OWL");
  // Stops the test here if no shared picture opened, since later lines dereference Window().
  ASSERT_NE(S->Window(), nullptr);
  EXPECT_TRUE(S->Frame->NetworkedDocumentOpen());
  EXPECT_FALSE(N.isVisible());
  EXPECT_TRUE(S->Chat().isVisible());
  // The lock covers both buttons and the text fields of both roles, whichever role is in use; the
  // port box stays enabled.
  for (QWidget* W : std::initializer_list<QWidget*>{&N.ButtonStandby(), &N.ButtonConnect(), &N.EditServerUser(),
                                                    &N.EditServerPassword(), &N.EditIP(), &N.EditClientUser(),
                                                    &N.EditClientPassword()})
    EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
  EXPECT_TRUE(N.SpinEditPort().isEnabled());
  EXPECT_EQ(S->Chat().Messages().front(), "<サーバ待機>");
  // The host is listed as a member of its own session, with "@" before the name.
  EXPECT_EQ(S->Chat().Members(), QStringList{"@OWL"});
  EXPECT_EQ(S->Window()->Paper().Width(), 200);
  EXPECT_EQ(S->Window()->Paper().Layers()->LayerCount(), 2);
  // The shared picture's window shows all of it with its margins, no stub.
  const TViewSize Fit = S->Window()->Paper().Display().FitWindow(200, 150);
  EXPECT_GE(S->Window()->width(), Fit.Width);
  EXPECT_GE(S->Window()->height(), Fit.Height);
  // One update step is run by hand before the title is read. With nobody joined there is no
  // traffic, and synchronisation counts as complete.
  S->Frame->Step().Run();
  EXPECT_EQ(N.windowTitle(), "<Server> SEND:0 RECV:0 SYNC:100[%]");
  // Nobody has joined: the update step waits on its slow timer and the
  // sockets instead of running continuously.
  EXPECT_EQ(S->Frame->UpdateInterval(), TQuilloraMain::kUpdateInterval);

  // The drawing window sits inside a parent widget, and closing that parent ends the session. The
  // lock must then be lifted and the member list emptied, without any notice to the user.
  S->Window()->parentWidget()->close();
  EXPECT_FALSE(S->Frame->NetworkedDocumentOpen());
  EXPECT_EQ(S->Chat().Messages().back(), "<サーバ切断>");
  EXPECT_TRUE(S->Chat().Members().isEmpty());
  EXPECT_TRUE(S->Notices.empty());
  EXPECT_TRUE(N.ButtonStandby().isEnabled());
  EXPECT_TRUE(N.EditServerUser().isEnabled());
}

TEST_F(NetWindowTest, APortThatCannotBeHadSaysSoAndBringsTheWindowBack) {
  QTcpServer Taken;
  // Port 0 lets the system pick a free port. Taken goes on listening on it until the test ends, so
  // the attempt to host on the same number has to fail.
  ASSERT_TRUE(Taken.listen(QHostAddress::Any, 0));
  auto S = Side();
  S->Net().SpinEditPort().setValue(Taken.serverPort());
  // Clicks the real button, as the path under test is the one where standing by fails: no picture
  // may stay open and the button must be usable again.
  QTest::mouseClick(&S->Net().ButtonStandby(), Qt::LeftButton);
  EXPECT_TRUE(S->Net().isVisible());
  EXPECT_TRUE(S->Net().ButtonStandby().isEnabled());
  EXPECT_TRUE(S->Frame->DrawWindows().empty());
  ASSERT_FALSE(S->Chat().Messages().isEmpty());
  // Only the start of the line is compared; anything after it is left open.
  EXPECT_TRUE(S->Chat().Messages().back().startsWith("<サーバを開始できません>"));
}

TEST_F(NetWindowTest, TheNetworkMenuShowsTheWindowsFinishesSessionsAndOpensThePages) {
  auto S = Side();
  QMenu& Menu = S->Frame->Menu().NetworkMenu();
  auto Item = [&](const char* Name) { return Menu.findChild<QAction*>(Name); };
  // Emits the signal Qt sends before a menu pops up, so the item is read in the state a user would
  // find it in.
  auto Open = [&] {
    emit Menu.aboutToShow();
    return Item("NetFinishItem")->isEnabled();
  };
  EXPECT_FALSE(Open());
  Item("NetClientItem")->trigger();
  EXPECT_TRUE(S->Net().isVisible());
  EXPECT_TRUE(S->Chat().isVisible());

  test::StandBy(*S, 2, 1, 100, 100, "OWL");
  // Opening the menu matters beyond the check: trigger() does nothing on a disabled action, so the
  // finish item must be enabled before it is triggered below.
  EXPECT_TRUE(Open());
  S->SaveAs.clear();
  Item("NetFinishItem")->trigger();
  EXPECT_TRUE(S->Frame->DrawWindows().empty());
  EXPECT_FALSE(Open());

  struct Page {
    const char* Item;
    const char* Url;
  };
  const Page Pages[] = {{"NetHomepageItem", "https://pictures.example/club/"},
                        {"NetUploadItem", "https://pictures.example/club/cgi/portraitRegister.cgi"},
                        {"NetLatestItem", "https://pictures.example/club/cgi/portraitSearch-result.cgi?When=A"}};
  // The address is stored after the frame was built, so it must be looked up when an item is
  // triggered. The other two pages are this base with a path appended, which is why it ends in a
  // slash.
  S->Settings.WriteString("", "NetSiteAddress", "https://pictures.example/club/");
  for (const Page& P : Pages) Item(P.Item)->trigger();
  // The count is asserted first because the loop indexes Opened up to 2.
  ASSERT_EQ(S->Opened.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(S->Opened[i].toString(), Pages[i].Url);
  S->Frame->Language().ApplyLanguage(TLanguage::kEnglish);
  EXPECT_EQ(Item("NetUploadItem")->text(), "Upload image through WebBrowser");
  // The title keeps its "&", which Qt uses to mark N as the menu's shortcut letter.
  EXPECT_EQ(Menu.title(), "Network(&N)");
}

}  // namespace
}  // namespace quillora
