// Layered exchange files and timelapses through the program's menu: .ora in
// the open and save dialogs, the File menu's timelapse with its dialog.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <regex>

#include "app/dialogs/timelapse_dialog.h"
#include "app/language/language.h"
#include "menu_fixture.h"

namespace quillora::test {
namespace {

class MenuInterchangeTest : public MenuTest {};

// The document without its undo depths: an opened file starts with none.
std::string Described(const TPaper& Paper) {
  return std::regex_replace(DescribeDocument(Paper), std::regex(" undo [0-9]+"), "");
}

// A picture saved as .ora and opened again is the same picture, a converted
// one: its event export is off, like an opened image's.
TEST_F(MenuInterchangeTest, LayeredFilesSaveAndOpenThroughTheDialogs) {
  FileAnswer = QString::fromStdString(WriteDrawing("drawing.wpe"));
  Click("EventImportItem");
  ReplayToEnd();
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  const std::string Original = Described(W.Paper());

  FileAnswer = Path("layers.ora");
  Click("FileSaveAsItem");
  EXPECT_NE(FileQuestions.back().Filters.indexOf("*.ora"), -1) << FileQuestions.back().Filters.toStdString();
  ASSERT_TRUE(std::filesystem::exists(Folder / "layers.ora"));
  EXPECT_EQ(Notices.back(), Frame->Text("msgImageSaved"));
  // The file holds no recording: the document keeps its own name, and the
  // next save does not write the layered file in place of the picture.
  EXPECT_EQ(W.Paper().Name(), Folder / "drawing.wpe");
  const size_t Asked = FileQuestions.size();
  FileAnswer.clear();
  Click("FileSaveItem");
  EXPECT_EQ(FileQuestions.size(), Asked + 1);
  FileAnswer = Path("layers.ora");

  Click("FileOpenItem");
  EXPECT_NE(FileQuestions.back().Filters.indexOf("*.ora"), -1) << FileQuestions.back().Filters.toStdString();
  TDrawWindow& Opened = *Frame->ActiveDrawWindow();
  ASSERT_NE(&Opened, &W);
  EXPECT_EQ(Described(Opened.Paper()), Original);
  EXPECT_TRUE(Opened.Paper().Converted());
  EXPECT_FALSE(Enabled("File1", "EventExportItem"));
  EXPECT_FALSE(Enabled("File1", "TimelapseItem"));

  // A file that is not one is refused, naming it; no window is left.
  std::filesystem::copy_file(Folder / "drawing.wpe", Folder / "broken.ora");
  const size_t Windows = Frame->DrawWindows().size();
  FileAnswer = Path("broken.ora");
  Click("FileOpenItem");
  EXPECT_EQ(Frame->DrawWindows().size(), Windows);
  EXPECT_NE(Notices.back().find("broken.ora"), std::string::npos) << Notices.back();
}

TEST_F(MenuInterchangeTest, TimelapseMakesTheVideoAndTheFramesChosenInItsDialog) {
  EXPECT_FALSE(Enabled("File1", "TimelapseItem"));
  FileAnswer = QString::fromStdString(WriteDrawing("drawing.wpe"));
  Click("EventImportItem");
  EXPECT_FALSE(Enabled("File1", "TimelapseItem"));  // while it replays
  ReplayToEnd();
  ASSERT_TRUE(Enabled("File1", "TimelapseItem"));

  std::string Proposed;
  RunDialog = [&](QDialog& D) {
    auto* T = dynamic_cast<TTimelapseDialog*>(&D);
    EXPECT_NE(T, nullptr);
    if (!T) return int(QDialog::Rejected);
    Proposed = T->VideoFile().text().toStdString();
    T->VideoFile().setText(Path("made.mp4"));
    T->Seconds().setValue(1);
    T->FramesPerSecond().setValue(10);
    T->FrameWidth().setValue(160);
    T->FrameHeight().setValue(120);
    T->HoldSeconds().setValue(0.5);
    QTest::mouseClick(&T->WriteFrames(), Qt::LeftButton);
    T->FramesFolder().setText(Path("frames"));
    EXPECT_TRUE(T->OkButton().isEnabled()) << T->Problem().text().toStdString();
    return int(QDialog::Accepted);
  };
  Click("TimelapseItem");
  EXPECT_EQ(Proposed, Folder / "drawing.mp4");
  EXPECT_GT(std::filesystem::file_size(Folder / "made.mp4"), 0u);
  size_t Frames = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder / "frames")) Frames += Entry.is_regular_file();
  EXPECT_EQ(Frames, 15u);
  ASSERT_EQ(Cli({"render", Path("drawing.wpe"), Path("finished.png")}), 0);
  EXPECT_EQ(FileBytes(Folder / "frames/frame_000015.png"), FileBytes(Folder / "finished.png"));

  // Cancel makes nothing.
  RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
  std::filesystem::remove(Folder / "made.mp4");
  Click("TimelapseItem");
  EXPECT_FALSE(std::filesystem::exists(Folder / "made.mp4"));
}

// OK waits for choices that can make something, and says why not.
TEST(TimelapseDialogTest, OkFollowsTheChoices) {
  TTimelapseDialog D(TLanguage::kEnglish, "out.mp4");
  EXPECT_EQ(D.windowTitle(), "Timelapse");
  const TTimelapseOptions Defaults;
  const TTimelapseOptions Shown = D.Options();
  EXPECT_EQ(Shown.VideoFile, "out.mp4");
  EXPECT_EQ(Shown.Seconds, Defaults.Seconds);
  EXPECT_EQ(Shown.FramesPerSecond, Defaults.FramesPerSecond);
  EXPECT_EQ(Shown.Width, Defaults.Width);
  EXPECT_EQ(Shown.Height, Defaults.Height);
  EXPECT_EQ(Shown.HoldSeconds, Defaults.HoldSeconds);
  EXPECT_EQ(Shown.FramesFolder, "");
  EXPECT_TRUE(D.OkButton().isEnabled());

  struct TCase {
    const char* Name;
    std::function<void(TTimelapseDialog&)> Change;
    bool Ok;
    const char* Why;
  };
  const TCase Cases[] = {
      {"odd height for a video", [](TTimelapseDialog& T) { T.FrameHeight().setValue(721); }, false, "even sides"},
      {"no video and no frames", [](TTimelapseDialog& T) { T.VideoFile().clear(); }, false, "neither a video"},
      {"not an MP4", [](TTimelapseDialog& T) { T.VideoFile().setText("out.avi"); }, false, ".mp4"},
      {"frames without a folder", [](TTimelapseDialog& T) { T.WriteFrames().setChecked(true); }, false, ""},
      {"frames alone, odd sides",
       [](TTimelapseDialog& T) {
         T.VideoFile().clear();
         T.WriteFrames().setChecked(true);
         T.FramesFolder().setText("frames");
         T.FrameHeight().setValue(721);
       },
       true, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTimelapseDialog T(TLanguage::kEnglish, "out.mp4");
    C.Change(T);
    EXPECT_EQ(T.OkButton().isEnabled(), C.Ok);
    EXPECT_TRUE(T.Problem().text().contains(C.Why)) << T.Problem().text().toStdString();
  }
  EXPECT_FALSE(TTimelapseDialog(TLanguage::kEnglish, "").FramesFolder().isEnabled());
  EXPECT_EQ(TTimelapseDialog(TLanguage::kKorean, "").windowTitle(), QString::fromUtf8("타임랩스"));
}

}  // namespace
}  // namespace quillora::test
