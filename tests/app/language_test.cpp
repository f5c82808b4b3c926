/*
 * Checks how the program finds and shows its texts in Korean and English. TLanguage holds the
 * chosen language; ApplyLanguage switches it, after which Text, the function from Lookup and the
 * bound setters all give texts of the new language. The first tests pin the table itself and its
 * agreement with constants used elsewhere. Later ones follow the texts outward: bindings, the
 * choice at start-up, the help window, Qt's own buttons and the titles cut from menu captions.
 * Each test builds its own TLanguage where it needs one, so no choice of language carries over
 * between tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/language/help_window.h"
#include "app/language/language.h"
#include "app/language/qt_translation.h"
#include "events/picture_file.h"
#include "net/session.h"

namespace quillora {
namespace {

// One key with the exact text expected in each language, compared byte for byte, so the blanks at
// the end of a text count too.
struct TTextCase {
  const char* Key;
  const char* Korean;
  const char* English;
};

// Rows with padding blanks, quotes, a tab, two controls, odd accelerators.
const TTextCase kTextCases[] = {
    {"msgFileNotFound", "파일이 발견되지 않습니다! ", "Can not find file!"},
    {"msgNoExportAfterThis", "이후, 이벤트 데이터를 저장 할수 없게 됩니다만, 정말 괜찮습니까?     ",
     "After this event, you can't export event data, OK?"},
    {"msgReplayStopped", "재생을 정지했음   .", "Stopped event playing"},
    {"msgSettingsSaved", "「설정을 보존했음」   ", "\"Saved Setting\""},
    {"toolPencilPen", "연필  /  펜  ", "\"Pencil/Pen\""},
    {"toolBlurNew", "『흐리게』신", "\"Blur (new)\""},
    {"hintEdgeSmoothOff", "끝을 매끄럽게 않함", "DisableEdgeSmooth"},
    {"titleResolution", "해상도변경", "Change resolution"},
    {"QuilloraMain.UndoItem", "실행취소(&Z)", "Undo(&X)"},
    {"QuilloraMain.WindowTileItem", "나열표시(&T)  ", "Tile(&C)"},
    {"QuilloraMain.ZoomInItem", "확대표시\tCtrl+\"+\"", "ZoomIn\tCtrl+\"+\""},
    {"QuilloraMain.N24", "도움말 표시(&H)         (&H)...", "Show help(&H)..."},
    {"NetWindow.LabelClientUser", "유저이름", "UserName"},
    {"NetWindow.LabelServerUser", "유저이름", "UserName"},
    {"NetWindow.LabelServerPassword", "패스워드  ", "Password"},
    {"LayerWindow.CombLowerItem", "아래 레이어 통합", "Combine to lower layer"},
    {"ColorWindow.PaintBox3.Hint",
     "좋게 사용한 색을 보존할 수 있습니다. 왼쪽클릭으로 추출하고 오른쪽 클릭으로 저장할수 있음",
     "You can stock colors. Click to get, RightClick to stock brush color."},
    {"EzHelpWindow.TabSheet1", "단축키        ", "Short cuts"},
};

// The language is switched twice for each row, so every row is also read just after a change, and
// a text kept from the language before would fail.
TEST(LanguageTest, TextsOfBothLanguages) {
  TLanguage Language;
  for (const TTextCase& Case : kTextCases) {
    SCOPED_TRACE(Case.Key);
    ASSERT_TRUE(Language.ApplyLanguage(TLanguage::kKorean));
    EXPECT_EQ(Language.Text(Case.Key), Case.Korean);
    ASSERT_TRUE(Language.ApplyLanguage(TLanguage::kEnglish));
    EXPECT_EQ(Language.Text(Case.Key), Case.English);
  }
  // A key that is not in the table gives an empty text, not the key itself.
  EXPECT_EQ(Language.Text("NoSuchWindow.Caption"), "");
}

// Both tables share one set, so a key that stands once among the messages and once among the
// captions fails as well. The set holds views, not copies, and relies on the rows' texts staying
// alive.
TEST(LanguageTest, EveryKeyIsUniqueAndHasBothTexts) {
  std::set<std::string_view> Keys;
  TLanguage Language;
  for (auto Rows : {MessageRows(), CaptionRows()})
    for (const TLanguageRow& Row : Rows)
      for (std::string_view Key : {Row.Key, Row.SecondKey}) {
        // A row may leave a key empty. Without this skip the second empty key would be reported as
        // a duplicate of the first.
        if (Key.empty()) continue;
        SCOPED_TRACE(std::string(Key));
        // The second member of what insert returns is false when the key was there already.
        EXPECT_TRUE(Keys.insert(Key).second);
        for (int Code : {TLanguage::kKorean, TLanguage::kEnglish}) {
          Language.ApplyLanguage(Code);
          EXPECT_FALSE(Language.Text(Key).empty());
        }
      }
}

// Lookup is fetched once, before any switch, and must still answer in the language chosen at the
// time of the call. The first three keys have to differ from the engine's English under Korean and
// match it exactly under English. That loop ends in English, which the comparison after it depends
// on.
TEST(LanguageTest, EngineLookupFallsBackToTheEngineEnglish) {
  TLanguage Language;
  const TTextLookup Lookup = Language.Lookup();
  for (std::string_view Key : {kTextReplayCanvasTooLarge, kTextReplayNoCanvas, kTextEventExportFailed}) {
    SCOPED_TRACE(std::string(Key));
    Language.ApplyLanguage(TLanguage::kKorean);
    EXPECT_FALSE(Lookup(Key).empty());
    EXPECT_NE(Lookup(Key), EnglishText(Key));
    Language.ApplyLanguage(TLanguage::kEnglish);
    EXPECT_EQ(Lookup(Key), EnglishText(Key));
  }
  // Where the table has English of its own, the engine's copy agrees with it.
  for (std::string_view Key : {kTextFileNotFound, kTextDangerousData, kTextReplaying, kTextReplayFinished,
                               kTextReplayStopped, kTextEventFileExported})
    EXPECT_EQ(Lookup(Key), EnglishText(Key)) << Key;
  // Back to Korean through the same Lookup, to show that the agreement above did not come from a
  // lookup stuck on English.
  Language.ApplyLanguage(TLanguage::kKorean);
  EXPECT_EQ(Lookup(kTextReplaying), "불러온 파일 재생중      ");
}

// The same wording is held in two constants, one on each side. A change to one alone fails here.
TEST(LanguageTest, FixedTextsAgreeWithTheEngines) {
  EXPECT_EQ(kTextServerLost, kMsgServerLost);
  EXPECT_EQ(kTextServerClosed, kMsgServerClosed);
  EXPECT_EQ(kTextEventsSaved, kMsgEventsSaved);
  EXPECT_EQ(kTextUnknownPictureFormat, kUnknownFormatText);
  EXPECT_EQ(kTextWarningTitle, kWarningTitle);
  EXPECT_EQ(kTextBrokenEventData, kBrokenEventDataText);
}

// The codes on both sides of the valid range are refused: the call returns false, the code and
// texts stay English, and no setter runs.
TEST(LanguageTest, BadCodeChangesNothing) {
  TLanguage Language;
  ASSERT_TRUE(Language.ApplyLanguage(TLanguage::kEnglish));
  int Calls = 0;
  QObject Owner;
  Language.Bind(&Owner, "QuilloraMain.File1", [&Calls](const QString&) { ++Calls; });
  for (int Code : {-1, 2, 100}) {
    EXPECT_FALSE(Language.ApplyLanguage(Code));
    EXPECT_EQ(Language.Code(), TLanguage::kEnglish);
    EXPECT_EQ(Language.Text("QuilloraMain.File1"), "File(&F)");
  }
  // The one call is Bind's own, which hands over the current text at once. The three refused codes
  // must add none.
  EXPECT_EQ(Calls, 1);
}

// Two bindings belong to Owner and one to Survivor, so that destroying Owner shows which of them
// end.
TEST(LanguageTest, BindingsFollowTheLanguageUntilTheOwnerDies) {
  TLanguage Language;
  QString Menu, Label, Message;
  auto Owner = std::make_unique<QObject>();
  QObject Survivor;
  EXPECT_TRUE(Language.Bind(Owner.get(), "QuilloraMain.File1", [&](const QString& T) { Menu = T; }));
  EXPECT_TRUE(Language.Bind(Owner.get(), "NetWindow.LabelServerPassword", [&](const QString& T) { Label = T; }));
  EXPECT_TRUE(Language.Bind(&Survivor, "msgConfirmClose", [&](const QString& T) { Message = T; }));
  // An unknown key is refused with false. Its setter writes to Message too, so one that ran later
  // with some other text would spoil the checks on Message below.
  EXPECT_FALSE(Language.Bind(&Survivor, "NoSuchKey", [&](const QString& T) { Message = T; }));
  // No language has been applied yet: a new TLanguage starts in Korean, and Bind has already
  // delivered the text.
  EXPECT_EQ(Menu, QString::fromUtf8("파일(&F)"));
  EXPECT_EQ(Label, QString::fromUtf8("패스워드  "));

  Language.ApplyLanguage(TLanguage::kEnglish);
  EXPECT_EQ(Menu, "File(&F)");
  EXPECT_EQ(Label, "Password");
  EXPECT_EQ(Message, "Are you sure to close?");

  // Menu outlives Owner and is emptied here, so a setter that still ran after its owner's death
  // would fill it again and be caught.
  Owner.reset();
  Menu.clear();
  Language.ApplyLanguage(TLanguage::kKorean);
  EXPECT_TRUE(Menu.isEmpty());
  EXPECT_EQ(Message, QString::fromUtf8("정말로 닫습니까?  "));
}

// The keys are bound in a mixed order, the help window's first, yet a switch must call the setters
// in the order of the table: messages, then the main window's captions, then the help window's.
TEST(LanguageTest, BindingsRunInTableOrder) {
  TLanguage Language;
  std::vector<std::string> Order;
  QObject Owner;
  for (const char* Key : {"EzHelpWindow.TabSheet1", "QuilloraMain.File1", "msgFileNotFound", "QuilloraMain.Edit1"})
    Language.Bind(&Owner, Key, [&Order, Key](const QString&) { Order.emplace_back(Key); });
  // Each Bind has already run its setter once, in binding order. Those entries are dropped so that
  // only the switch is measured.
  Order.clear();
  Language.ApplyLanguage(TLanguage::kEnglish);
  EXPECT_EQ(Order, (std::vector<std::string>{"msgFileNotFound", "QuilloraMain.File1", "QuilloraMain.Edit1",
                                             "EzHelpWindow.TabSheet1"}));
}

// A stored setting wins over the system's language: true gives Korean even with "ENU", false gives
// English even with "JPN". Without a setting, "JPN" or no code at all gives Korean, while "ENU"
// and an empty code give English. An empty code is thus not the same as none.
TEST(LanguageTest, StartUpChoice) {
  struct TCase {
    std::optional<bool> Setting;
    std::optional<std::string> SLanguage;
    int Expected;
  };
  const TCase Cases[] = {
      {std::nullopt, std::nullopt, TLanguage::kKorean}, {std::nullopt, "JPN", TLanguage::kKorean},
      {std::nullopt, "ENU", TLanguage::kEnglish},       {std::nullopt, "", TLanguage::kEnglish},
      {true, "ENU", TLanguage::kKorean},                {false, "JPN", TLanguage::kEnglish},
      {false, std::nullopt, TLanguage::kEnglish},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ChooseStartLanguage(Case.Setting, Case.SLanguage), Case.Expected)
        << Case.Setting.value_or(-1) << " " << Case.SLanguage.value_or("(none)");

  // A Korean locale yields "JPN", the code that leads to Korean in the cases above, while a
  // Japanese locale yields "ENU" and so English. The C locale yields no code, which without a
  // setting ends in Korean.
  EXPECT_EQ(LanguageCodeOf(QLocale(QLocale::Korean, QLocale::SouthKorea)), "JPN");
  EXPECT_EQ(LanguageCodeOf(QLocale(QLocale::English, QLocale::UnitedStates)), "ENU");
  EXPECT_EQ(LanguageCodeOf(QLocale(QLocale::Japanese)), "ENU");
  EXPECT_EQ(LanguageCodeOf(QLocale::c()), std::nullopt);
}

// Empty lines are kept by the split, so an index here is the same index in HelpLines.
std::vector<std::string> MemoLines(const TEzHelpWindow& Window) {
  std::vector<std::string> Lines;
  for (const QString& Line : Window.Memo1()->toPlainText().split('\n')) Lines.push_back(Line.toStdString());
  return Lines;
}

// One window lives through both switches, so its memo, tab and title must be refilled by the
// change of language and not only when it is built.
TEST(LanguageTest, HelpWindowListsTheShortcutsInEachLanguage) {
  TLanguage Language;
  TEzHelpWindow Window(Language);
  EXPECT_FALSE(Window.windowFlags() & Qt::WindowStaysOnTopHint);  // above the frame only
  EXPECT_TRUE(Window.Memo1()->isReadOnly());
  ASSERT_EQ(Window.Tabs()->count(), 1);

  for (int Code : {TLanguage::kEnglish, TLanguage::kKorean}) {
    Language.ApplyLanguage(Code);
    SCOPED_TRACE(Code);
    const std::vector<std::string> Lines = MemoLines(Window);
    // This has to stop the test when the count is wrong, because the loop below indexes Lines up
    // to kHelpLineCount.
    ASSERT_EQ(Lines.size(), std::size_t(kHelpLineCount));
    for (int I = 0; I < kHelpLineCount; ++I) {
      const THelpLine& Line = HelpLines()[I];
      EXPECT_EQ(Lines[I], Code == TLanguage::kKorean ? Line.Korean : Line.English) << "line " << I + 1;
    }
    EXPECT_EQ(Window.Tabs()->tabText(0).toStdString(), Language.Text("EzHelpWindow.TabSheet1"));
    EXPECT_EQ(Window.windowTitle().toStdString(), Language.Text("EzHelpWindow.Caption"));
  }
  // The loop ended with Korean, so these are Korean lines. Indexes count from 0: 4 is the fifth
  // line, a blank one.
  EXPECT_EQ(MemoLines(Window)[0], "[Ctrl][+] / [F5] 『Zoom In』   ");
  EXPECT_EQ(MemoLines(Window)[4], "");
  Language.ApplyLanguage(TLanguage::kEnglish);
  EXPECT_EQ(MemoLines(Window)[16], "[Ctrl+Spoit] \"Pick up ActiveLayer's color");
  EXPECT_EQ(MemoLines(Window)[27], "[Ctrl+ Layer visible button] \"Set the layer visible inverse\"");
}

// The language is set before the window is built, and each language gets a new window, so the size
// is worked out afresh for its texts.
TEST(LanguageTest, HelpWindowShowsEveryLineWhole) {
  for (int Code : {TLanguage::kKorean, TLanguage::kEnglish}) {
    SCOPED_TRACE(Code);
    TLanguage Language;
    Language.ApplyLanguage(Code);
    TEzHelpWindow Window(Language);
    Window.show();
    QCoreApplication::processEvents();
    // A scroll bar's maximum of 0 means there is nothing to scroll to, so all the text fits in
    // that direction.
    EXPECT_EQ(Window.Memo1()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(Window.Memo1()->verticalScrollBar()->maximum(), 0);
  }
}

// Qt's own buttons follow the language where Qt's Korean texts are installed.
TEST(LanguageTest, QtsOwnButtonsSpeakTheChosenLanguage) {
  if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ko.qm"))
    GTEST_SKIP() << "Qt's Korean texts are not installed";
  TQtTranslation Texts;
  // Taken before the first Apply, as the text that must come back under English.
  const QString Yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
  ASSERT_TRUE(Texts.Apply(TLanguage::kKorean));
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), Yes);
  ASSERT_TRUE(Texts.Apply(TLanguage::kEnglish));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), Yes);
}

// The accelerator in brackets, the dots after it and the padding blanks go, while blanks inside
// the caption stay: "Import event file(&I)..." becomes "Import event file".
TEST(LanguageTest, MenuCaptionsBecomeTitlesAndButtons) {
  const std::pair<std::string, QString> Cases[] = {
      {"SaveAs(&A)...", "SaveAs"}, {"복사파일 저장(&Y)", "복사파일 저장"}, {"Import event file(&I)...", "Import event file"},
      {"이벤트파일 불러오기(&I)...         ", "이벤트파일 불러오기"}, {"Save(&S)", "Save"}};
  for (const auto& [Caption, Title] : Cases) EXPECT_EQ(MenuCaptionText(Caption), Title) << Caption;
}

}  // namespace
}  // namespace quillora
