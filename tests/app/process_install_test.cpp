// `cmake --install` into a folder of the test's own: both programs, the menu
// entry, the icon in every theme size and the MIME types of our two formats
// land where the desktop looks for them, and the desktop's own tools accept them.
#include <QFile>
#include <QImage>

#include "process_fixture.h"

namespace quillora::test {
namespace {

class InstallTest : public ProcessTest {
 protected:
  std::pair<std::optional<int>, QString> Run(const QString& Tool, const QStringList& Args) {
    TRunningProgram P(Tool, Args, Env);
    const std::optional<int> Exit = P.WaitForExit(Deadline);
    return {Exit, P.Output()};
  }
};

TEST_F(InstallTest, PutsProgramsDesktopEntryIconsAndMimeTypesInPlace) {
  const QString Prefix = Path("prefix");
  const auto [Installed, Log] = Run(QUILLORA_CMAKE, {"--install", QUILLORA_BUILD_DIR, "--prefix", Prefix});
  ASSERT_EQ(Installed, 0) << Log.toStdString();

  for (const char* Program : {"bin/quillora", "bin/quillora-cli"}) {
    const QFile File(Prefix + "/" + Program);
    EXPECT_TRUE(File.exists() && (File.permissions() & QFileDevice::ExeUser)) << Program;
  }
  const QString Share = Prefix + "/share";
  EXPECT_TRUE(QFile::exists(Share + "/icons/hicolor/scalable/apps/quillora.svg"));
  for (int Side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString Icon = Share + QString("/icons/hicolor/%1x%1/apps/quillora.png").arg(Side);
    const QImage Image(Icon);
    EXPECT_EQ(Image.size(), QSize(Side, Side)) << Icon.toStdString();
    // Drawn, not blank: the middle of the icon is opaque, the corner clear.
    if (!Image.isNull()) {
      EXPECT_EQ(qAlpha(Image.pixel(Side / 2, Side / 2)), 255) << Side;
      EXPECT_EQ(qAlpha(Image.pixel(0, 0)), 0) << Side;
    }
  }

  const QString Entry = Share + "/applications/quillora.desktop";
  const auto [Valid, Complaints] = Run("desktop-file-validate", {Entry});
  EXPECT_EQ(Valid, 0) << Complaints.toStdString();

  const auto [Updated, MimeLog] = Run("update-mime-database", {Share + "/mime"});
  ASSERT_EQ(Updated, 0) << MimeLog.toStdString();
  QFile Globs(Share + "/mime/globs2");
  ASSERT_TRUE(Globs.open(QIODevice::ReadOnly));
  const QByteArray Known = Globs.readAll();
  EXPECT_TRUE(Known.contains("application/x-quillora-picture:*.wpb")) << Known.toStdString();
  EXPECT_TRUE(Known.contains("application/x-quillora-events:*.wpe")) << Known.toStdString();
}

}  // namespace
}  // namespace quillora::test
