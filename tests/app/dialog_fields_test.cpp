// The dialogs' number fields: the field rule, the resolution dialog's
// synchronisation and the stored new-document sizes without a screen, then
// the same rules through keys typed into the real fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "app/dialogs/canvas_size_dialog.h"
#include "app/dialogs/file_type_suffix.h"
#include "app/dialogs/new_document_dialog.h"
#include "app/dialogs/number_box.h"
#include "app/dialogs/number_field.h"
#include "app/dialogs/preferences_dialog.h"
#include "app/dialogs/replay_options_dialog.h"
#include "app/dialogs/resolution_dialog.h"
#include "app/language/language.h"
#include "core/settings_store.h"

namespace quillora::test {
namespace {

// The field rule brings any text into the range 1 to Max. Empty text and any run of zeros give 1,
// so "0000" under 5000 is 1, and a number above the limit gives the limit, so "4999" under 1600 is
// 1600.
TEST(NumberFieldTest, KeyReleaseRule) {
  struct TCase {
    const char* Text;
    int32_t Max, Expected;
  };
  const TCase Cases[] = {
      {"480", 5000, 480}, {"12345", 5000, 5000}, {"99999", 1600, 1600}, {"", 5000, 1},
      {"0", 5000, 1},     {"0000", 5000, 1},     {"4999", 1600, 1600},  {"7", 1600, 7},
  };
  for (const TCase& C : Cases) EXPECT_EQ(NumberFieldValue(C.Text, C.Max), C.Expected) << C.Text;
}

TEST(NumberFieldTest, ResolutionSynchronisation) {
  struct TCase {
    const char* Name;
    // The picture's own size, from which the locked ratio is taken and against which percents are
    // limited to 5000 pixels.
    int32_t W, H;
    bool Fixed;
    // The axis just typed into: it leads, and the other axis follows it only when Fixed is set.
    TAxis Edited;
    TResolutionFields Before, After;
  };
  // Pixels and percents are kept as separate pairs: in the first case 400 * 300 / 600 gives 200
  // for the height while both percents stay 100. A percent is limited by the side it scales: 5000
  // * 100 / 400 is 1250 for a side of 400, but 5000 * 100 / 800 is 625 for one of 800. A followed
  // side has the same limit: 200 on a 100 x 3000 picture asks for 6000 and gets 5000.
  const TCase Cases[] = {
      {"locked width follows to height", 600, 300, true, TAxis::X, {400, 300, 100, 100}, {400, 200, 100, 100}},
      {"locked percent x copies to y", 600, 300, true, TAxis::X, {600, 300, 50, 100}, {600, 300, 50, 50}},
      {"locked height follows to width", 600, 300, true, TAxis::Y, {600, 150, 100, 100}, {300, 150, 100, 100}},
      {"free axes stay apart", 600, 300, false, TAxis::X, {400, 300, 50, 100}, {400, 300, 50, 100}},
      {"percent cut to 5000 pixels", 400, 300, false, TAxis::X, {400, 300, 1600, 100}, {400, 300, 1250, 100}},
      {"a followed percent is cut for its own side",
       400,
       800,
       true,
       TAxis::X,
       {400, 800, 1250, 100},
       {400, 800, 1250, 625}},
      {"a followed side stays within 5000", 100, 3000, true, TAxis::X, {200, 3000, 100, 100}, {200, 5000, 100, 100}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TResolutionFields F = C.Before;
    SynchroniseResolution(F, C.W, C.H, C.Fixed, C.Edited);
    EXPECT_EQ(F.PixelX, C.After.PixelX);
    EXPECT_EQ(F.PixelY, C.After.PixelY);
    EXPECT_EQ(F.PercentX, C.After.PercentX);
    EXPECT_EQ(F.PercentY, C.After.PercentY);
  }
  // With the last argument true the percents count and the pixel fields (1, 1) are ignored: 50 %
  // of 601 is 300.5 and gives 300, 25 % of 301 is 75.25 and gives 75. With false the pixel fields
  // are taken as they stand.
  EXPECT_EQ(ResolutionTarget({1, 1, 50, 25}, 601, 301, true).Width, 300);
  EXPECT_EQ(ResolutionTarget({1, 1, 50, 25}, 601, 301, true).Height, 75);
  EXPECT_EQ(ResolutionTarget({320, 240, 50, 25}, 601, 301, false).Height, 240);
}

// An empty store gives 480 x 320 for every tab. Each tab has its own pair of keys ending in the
// tab's index, so storing a size for tab 2 must leave tab 1 at the default.
TEST(NumberFieldTest, StoredNewSizesPerTab) {
  MemorySettingsStore Settings;
  for (int Tab = 0; Tab < kNewDocumentTabs; ++Tab) {
    EXPECT_EQ(StoredNewSize(Settings, Tab).Width, 480);
    EXPECT_EQ(StoredNewSize(Settings, Tab).Height, 320);
  }
  StoreNewSize(Settings, 2, {800, 600});
  EXPECT_EQ(Settings.ReadInt("", "NewWidth2"), 800);
  EXPECT_EQ(Settings.ReadInt("", "NewHeight2"), 600);
  EXPECT_EQ(StoredNewSize(Settings, 2).Width, 800);
  EXPECT_EQ(StoredNewSize(Settings, 1).Width, 480);
}

// Typed over the selected text, as a user replaces a field.
void Retype(TNumberBox& Box, const QString& Keys) {
  Box.Edit()->selectAll();
  // The keys go to the box, not straight to its line edit, so the box's own key handling takes
  // part as it does for a user.
  QTest::keyClicks(&Box, Keys);
}

TEST(NumberBoxTest, TypedKeysFollowTheFieldRuleOnceTheFieldIsDone) {
  TNumberBox Box(kMaxPixelField, 480);
  Box.show();
  // Past the range: as typed until Enter, then the maximum.
  Retype(Box, "12345");
  EXPECT_EQ(Box.Edit()->text(), "12345");
  // Enter is what applies the limit to both the value and the text; before it the field may show a
  // number it cannot hold.
  QTest::keyClick(&Box, Qt::Key_Return);
  EXPECT_EQ(Box.value(), 5000);
  EXPECT_EQ(Box.Edit()->text(), "5000");
  // Cleared to type anew: empty until the field is left, then 1.
  Box.Edit()->selectAll();
  QTest::keyClick(&Box, Qt::Key_Backspace);
  EXPECT_EQ(Box.Edit()->text(), "");
  // The emptied field must not be filled with 1 in the meantime, or this key would join that digit
  // instead of giving 7.
  QTest::keyClicks(&Box, "7");
  EXPECT_EQ(Box.value(), 7);
  Box.Edit()->selectAll();
  QTest::keyClick(&Box, Qt::Key_Backspace);
  // The focus event is made by hand and sent straight to the box, so leaving the field needs no
  // second widget to move to.
  QFocusEvent Left(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&Box, &Left);
  EXPECT_EQ(Box.value(), 1);
  EXPECT_EQ(Box.Edit()->text(), "1");
  // Letters and signs never reach the field; a number in range counts at once.
  Retype(Box, "2a-b5");
  EXPECT_EQ(Box.Edit()->text(), "25");
  EXPECT_EQ(Box.value(), 25);
}

TEST(NumberBoxTest, EditingShortcutsWorkInTheField) {
  TNumberBox Box(kMaxPixelField, 480);
  Box.show();
  // Select all, then type: the digits replace the text instead of joining it.
  QTest::keyClick(&Box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&Box, "600");
  EXPECT_EQ(Box.Edit()->text(), "600");
  EXPECT_EQ(Box.value(), 600);
}

// Tab selects the next field's text on its press; its release, which
// reaches the field Tab moved to, must leave that selection for typing over.
TEST(NumberBoxTest, ReleasedMovingKeysLeaveTheSelectionToTypeOver) {
  // A new box for each key, so that no selection or text is left over from the key before.
  for (const Qt::Key Moving : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return}) {
    TNumberBox Box(kMaxPixelField, 480);
    Box.show();
    Box.Edit()->selectAll();
    QTest::keyRelease(&Box, Moving);
    EXPECT_EQ(Box.Edit()->selectedText(), "480") << Moving;
    // Typing shows that the selection really works: the 6 replaces 480, where a lost selection
    // would have joined it to the old digits.
    QTest::keyClicks(&Box, "6");
    EXPECT_EQ(Box.Edit()->text(), "6") << Moving;
  }
}

// Each size dialog opens with its width field taking the keys typed, over
// the text it shows.
TEST(SizeDialogsTest, OpenWithTheWidthReadyToTypeOver) {
  TLanguage Language;
  TResoWindow Reso(Language);
  TSizeWindow Size(Language);
  MemorySettingsStore Settings;
  TNewWindow New(Language, Settings);
  // A failed ASSERT in here leaves only the lambda, so the dialogs after it are still checked.
  const auto Check = [](QDialog& Dialog, TNumberBox& Width, const QString& Shown) {
    Dialog.show();
    // A widget has the application's focus only while its window is active, so the focus check has
    // to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    EXPECT_EQ(QApplication::focusWidget(), &Width) << Dialog.objectName().toStdString();
    EXPECT_EQ(Width.Edit()->selectedText(), Shown);
    // The keys go to whichever widget has the focus rather than to Width, so the value 32 proves
    // that a user could type at once.
    QTest::keyClicks(QApplication::focusWidget(), "32");
    EXPECT_EQ(Width.value(), 32);
    Dialog.hide();
  };
  Reso.Prepare("a.wpb", 640, 400);
  Check(Reso, Reso.PixelX(), "640");
  TResoWindow Percent(Language);
  // The percent tab is chosen before Prepare, so the dialog has to open on the width field of the
  // tab in front, not on the pixel one.
  Percent.Tabs().setCurrentIndex(1);
  Percent.Prepare("a.wpb", 640, 400);
  Check(Percent, Percent.PercentX(), "100");
  Size.Prepare("a.wpb", 640, 400);
  Check(Size, Size.WidthBox(), "640");
  // The settings store is empty, so the width shown is the default 480.
  New.Prepare();
  Check(New, New.WidthBox(), "480");
}

// The suffix is that of the filter's first pattern, so "*.jpg *.jpeg" gives jpg, and a bare "*"
// gives none.
TEST(FileTypeSuffixTest, ANameWithoutExtensionTakesTheChosenType) {
  const std::pair<const char*, const char*> Filters[] = {
      {"PNG (*.png)", "png"}, {"JPEG (*.jpg *.jpeg)", "jpg"}, {"BMP (*.bmp)", "bmp"}, {"All files (*)", ""}};
  for (const auto& [Filter, Suffix] : Filters) EXPECT_EQ(FilterSuffix(Filter), Suffix) << Filter;

  QFileDialog Dialog(nullptr, "copy", QString(), "BMP (*.bmp);;JPEG (*.jpg *.jpeg);;PNG (*.png);;All files (*)");
  Dialog.setDefaultSuffix("bmp");
  FollowChosenFileType(Dialog);
  // The signal is emitted directly in place of a user's choice, so the dialog never has to be
  // shown.
  emit Dialog.filterSelected("PNG (*.png)");
  EXPECT_EQ(Dialog.defaultSuffix(), "png");
  emit Dialog.filterSelected("All files (*)");
  EXPECT_EQ(Dialog.defaultSuffix(), "png") << "a type without an extension keeps the last one";
  emit Dialog.filterSelected("JPEG (*.jpg *.jpeg)");
  EXPECT_EQ(Dialog.defaultSuffix(), "jpg");
}

TEST(ResolutionDialogTest, TypingKeepsTheRatioAndCutsPercents) {
  TLanguage Language;
  TResoWindow Dialog(Language);
  // Only the last part of the path reaches the title, followed by the size.
  Dialog.Prepare("/pictures/wide.wpb", 600, 300);
  Dialog.show();
  EXPECT_TRUE(Dialog.windowTitle().endsWith(" - wide.wpb 600*300"));
  EXPECT_TRUE(Dialog.CheckFixed().isChecked());
  Retype(Dialog.PixelX(), "400");
  EXPECT_EQ(Dialog.PixelY().value(), 200);
  EXPECT_EQ(Dialog.Target().Width, 400);
  EXPECT_EQ(Dialog.Target().Height, 200);

  // The tab in front decides what Target reads: 400 x 200 came from the pixel fields, the later
  // 4998 x 4800 comes from the percents.
  Dialog.Tabs().setCurrentIndex(1);
  Retype(Dialog.PercentX(), "50");
  EXPECT_EQ(Dialog.PercentY().value(), 50);
  Retype(Dialog.PercentY(), "1600");
  // 600 x 300 at 1600 % would be 9600 x 4800: x is cut to 833 and follows y's edit no further.
  EXPECT_EQ(Dialog.PercentY().value(), 1600);
  // 833 is the largest whole percent that fits: 600 * 833 / 100 is 4998, while 834 would give
  // 5004.
  EXPECT_EQ(Dialog.PercentX().value(), 833);
  EXPECT_EQ(Dialog.Target().Width, 4998);
  EXPECT_EQ(Dialog.Target().Height, 4800);

  // Unlocked, the arrows change one axis only.
  Dialog.CheckFixed().setChecked(false);
  // From 833 down 33 to 800; with the lock off, y stays at 1600.
  Dialog.PercentX().stepBy(-33);
  EXPECT_EQ(Dialog.PercentX().value(), 800);
  EXPECT_EQ(Dialog.PercentY().value(), 1600);
}

TEST(SizeDialogTest, AnchorsAndTitle) {
  TLanguage Language;
  // The language is set explicitly because the title and the anchor's text are compared with
  // English words.
  Language.ApplyLanguage(TLanguage::kEnglish);
  TSizeWindow Dialog(Language);
  Dialog.Prepare("NONAME", 320, 240);
  EXPECT_EQ(Dialog.windowTitle(), "Resize - NONAME 320*240");
  EXPECT_EQ(Dialog.WidthBox().value(), 320);
  EXPECT_EQ(Dialog.Anchor(), 4);
  Dialog.Anchors().button(8)->setChecked(true);
  EXPECT_EQ(Dialog.Anchor(), 8);
  EXPECT_EQ(Dialog.Anchors().button(0)->text(), "TopLeft");
  // An exclusive group does not let its checked button be unchecked, so exclusivity goes first.
  // With no button checked, Anchor falls back to 4, the same value it has when the dialog opens.
  Dialog.Anchors().setExclusive(false);
  Dialog.Anchors().button(8)->setChecked(false);
  EXPECT_EQ(Dialog.Anchor(), 4);
}

TEST(PreferencesDialogTest, SliderLabelAndPassedThroughValues) {
  TLanguage Language;
  TEnvWindow Dialog(Language);
  Dialog.Prepare(65);
  EXPECT_EQ(Dialog.ValueLabel().text(), "[65%]");
  Dialog.Slider().setValue(92);
  EXPECT_EQ(Dialog.ValueLabel().text(), "[92%]");
  EXPECT_EQ(Dialog.Quality(), 92);
  EXPECT_EQ(Dialog.Slider().minimum(), 1);
  EXPECT_EQ(Dialog.Slider().maximum(), 100);

  MemorySettingsStore Settings;
  TPreferences Defaults;
  Defaults.Read(Settings);
  EXPECT_EQ(Defaults.JpegQuality, 80);
  EXPECT_EQ(Defaults.TabletCorrectWidth, 100);
  Settings.WriteInt("", "GridWidth", 40);
  Settings.WriteBool("", "TabletCorrect", true);
  Settings.WriteInt("", "TabletCorrectY", -7);
  TPreferences P;
  P.Read(Settings);
  // Written to a second, empty store, so whatever is found there must have passed through
  // TPreferences and cannot be left over from Settings.
  MemorySettingsStore Written;
  P.Write(Written);
  EXPECT_EQ(Written.ReadInt("", "GridWidth"), 40);
  EXPECT_EQ(Written.ReadBool("", "TabletCorrect"), true);
  EXPECT_EQ(Written.ReadInt("", "TabletCorrectY"), -7);
  // This key was never put into Settings, so the 100 is the default that Read filled in and Write
  // stored.
  EXPECT_EQ(Written.ReadInt("", "TabletCorrectHeight"), 100);
}

// The factor list counts only while the scaled choice is on. It shows 2.0 from the start although
// Scale is 1, and at the end it still stands on its last entry, 5.0, when choosing the same size
// brings Scale back to 1.
TEST(ReplayOptionsDialogTest, ScaleFollowsTheChoice) {
  TFormEventMul Dialog;
  EXPECT_EQ(Dialog.Scale(), 1.0f);
  EXPECT_FALSE(Dialog.FactorGroup().isEnabled());
  EXPECT_EQ(Dialog.Factors().currentText(), "2.0");
  Dialog.Scaled().setChecked(true);
  EXPECT_TRUE(Dialog.FactorGroup().isEnabled());
  const float Expected[] = {0.5f, 2.0f, 3.0f, 4.0f, 5.0f};
  ASSERT_EQ(Dialog.Factors().count(), 5);
  for (int i = 0; i < 5; ++i) {
    Dialog.Factors().setCurrentIndex(i);
    EXPECT_EQ(Dialog.Scale(), Expected[i]);
  }
  Dialog.SameSize().setChecked(true);
  EXPECT_EQ(Dialog.Scale(), 1.0f);
  EXPECT_FALSE(Dialog.FactorGroup().isEnabled());
}

}  // namespace
}  // namespace quillora::test
