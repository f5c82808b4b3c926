// The first start as a person sees it: on a common screen, at 1x and 2x, in
// both languages, every window of the program lies inside the screen and
// none covers another. With QUILLORA_SCREENSHOTS naming a folder, the
// screen is kept there.
#include <QDir>
#include <QFileInfo>
#include <ostream>
#include <sstream>

#include "desktop_fixture.h"

namespace quillora::test {
namespace {

struct TLayoutCase {
  QSize Screen;
  int Scale;
  const char* Language;
  const char* Suffix;
  // A 1366 x 768 screen at 2x is 683 x 384 logical pixels: the tool windows
  // fill it, and the picture goes under them.
  bool PictureClear = true;
};

// Readable test names: 1920x1080_en_1x.
void PrintTo(const TLayoutCase& C, std::ostream* Out) {
  *Out << C.Screen.width() << "x" << C.Screen.height() << "_" << std::string(C.Language).substr(0, 2) << "_" << C.Scale
       << "x";
}

class DesktopLayoutTest : public DesktopTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(DesktopLayoutTest, FirstStartPutsEveryWindowOnTheScreenAndNoneOverAnother) {
  const TLayoutCase& C = GetParam();
  StartDesktop(C.Screen);
  if (IsSkipped() || HasFatalFailure()) return;
  Env.insert("QT_SCALE_FACTOR", QString::number(C.Scale));
  const QString Picture = Rendered(QUILLORA_EXAMPLES_DIR "/tour.wpe", "tour.wpb");
  ASSERT_FALSE(Picture.isEmpty());
  auto Program = StartProgram({QFileInfo(Picture).fileName()}, C.Language);
  ASSERT_TRUE(Program->WaitForLine("tool windows placed", Deadline)) << Program->Output().toStdString();
  const std::optional<QRect> Document = DocumentWindow(*Program, C.Scale);
  ASSERT_TRUE(Document) << Program->Output().toStdString();

  std::vector<TScreenWindow> Tools;
  for (const TScreenWindow& W : Windows(Program->Process())) {
    EXPECT_TRUE(Screen_.contains(W.Frame)) << W.Name.toStdString() << " lies outside the screen";
    // The frame holds the others; every other window is a tool window.
    if (!W.Name.startsWith("Quillora1.1")) Tools.push_back(W);
  }
  EXPECT_EQ(Tools.size(), 5u);
  EXPECT_TRUE(Screen_.contains(*Document));
  for (size_t i = 0; i < Tools.size(); ++i) {
    if (C.PictureClear) {
      EXPECT_FALSE(Tools[i].Frame.intersects(*Document)) << Tools[i].Name.toStdString() << " covers the picture";
    }
    for (size_t j = i + 1; j < Tools.size(); ++j)
      EXPECT_FALSE(Tools[i].Frame.intersects(Tools[j].Frame))
          << Tools[i].Name.toStdString() << " and " << Tools[j].Name.toStdString() << " overlap";
  }
  // No window title carries the program's name twice.
  for (const TScreenWindow& W : Windows(Program->Process())) EXPECT_FALSE(W.Name.contains("— Quillora"));

  const QImage Shot = Screenshot();
  ASSERT_EQ(Shot.size(), C.Screen);
  // The picture is on the screen where the program says its window is.
  const QRect Middle(Document->center() - QPoint(20, 20), QSize(40, 40));
  EXPECT_NE(ChangedPixels(Shot, QImage(Shot.size(), Shot.format()), Middle), 0);
  if (const QString Folder = qEnvironmentVariable("QUILLORA_SCREENSHOTS"); !Folder.isEmpty())
    Shot.save(QDir(Folder).filePath(QString("first-start-%1x%2%3.png").arg(C.Screen.width()).arg(C.Screen.height()).arg(C.Suffix)));
}

// Places stored on a larger screen, or beyond any, come back onto this one.
TEST_F(DesktopTest, StoredPlacesOffTheScreenComeBackOntoIt) {
  StartDesktop({1366, 768});
  if (IsSkipped() || HasFatalFailure()) return;
  QDir().mkpath(QFileInfo(SettingsFile()).path());
  QFile Conf(SettingsFile());
  ASSERT_TRUE(Conf.open(QIODevice::WriteOnly));
  Conf.write("[General]\nJapanese=false\nPenX=1800\nPenY=1000\nColorX=5000\nColorY=40\nLayerX=-400\n"
             "LayerY=-300\nPreviewX=1500\nPreviewY=900\nToolX=-50\nToolY=2000\n");
  Conf.close();
  auto Program = StartProgram({});
  ASSERT_TRUE(Program->WaitForLine("tool windows placed", Deadline)) << Program->Output().toStdString();
  const std::vector<TScreenWindow> Shown = Windows(Program->Process());
  EXPECT_EQ(Shown.size(), 6u);
  for (const TScreenWindow& W : Shown)
    EXPECT_TRUE(Screen_.contains(W.Frame)) << W.Name.toStdString() << " lies outside the screen";
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopLayoutTest,
                         ::testing::Values(TLayoutCase{{1920, 1080}, 1, "en_US.UTF-8", ""},
                                           TLayoutCase{{1366, 768}, 1, "en_US.UTF-8", ""},
                                           TLayoutCase{{1920, 1080}, 2, "en_US.UTF-8", "@2x"},
                                           TLayoutCase{{1366, 768}, 2, "en_US.UTF-8", "@2x", false},
                                           TLayoutCase{{1920, 1080}, 1, "ko_KR.UTF-8", "-ko"},
                                           TLayoutCase{{1366, 768}, 1, "ko_KR.UTF-8", "-ko"},
                                           TLayoutCase{{1920, 1080}, 2, "ko_KR.UTF-8", "-ko@2x"},
                                           TLayoutCase{{1366, 768}, 2, "ko_KR.UTF-8", "-ko@2x", false}),
                         [](const ::testing::TestParamInfo<TLayoutCase>& Info) {
                           std::ostringstream Name;
                           PrintTo(Info.param, &Name);
                           return Name.str();
                         });

}  // namespace
}  // namespace quillora::test
