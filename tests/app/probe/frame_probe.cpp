// A test-only program: the real frame with the real settings store and
// per-user folder, driven through its widgets the way a user would, for the
// process tests that restart or kill it. Prints one line per result.
//
//   frame_probe draw CANVAS.wpe N   prints "blank HASH", draws N strokes, prints "drawn HASH",
//                                   starts one more stroke and waits to be killed
//   frame_probe recover             first activation (recovery), prints
//                                   "notice: TEXT" and "recovered HASH", closes
//   frame_probe settings X Y W H TX TY
//                                   places the frame and the tools window,
//                                   chooses English, closes
#include <QAction>
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "app/frame/document_commands.h"
#include "app/frame/main_frame.h"
#include "app/platform/qt_settings_store.h"
#include "app/windows/tools_window.h"

namespace quillora {
namespace {

void Print(const QString& Line) {
  std::printf("%s\n", qPrintable(Line));
  std::fflush(stdout);
}

// FNV-1a over the composite, so two processes can compare pictures.
QString PictureHash(TDrawWindow& W) {
  const TPaper& P = W.Paper();
  uint64_t Hash = 1469598103934665603ull;
  for (int32_t Y = 0; Y < P.Height(); ++Y)
    for (int32_t X = 0; X < P.Width(); ++X) {
      Hash ^= P.Composite().GetPixel(X, Y) & 0xFFFFFFu;
      Hash *= 1099511628211ull;
    }
  return QString::number(Hash, 16);
}

QPoint WindowPoint(TDrawWindow& W, int32_t X, int32_t Y) {
  const TViewPoint P = W.Paper().Display().PictureToWindow(W.ClientSize().Width, W.ClientSize().Height, {X, Y});
  const qreal Ratio = W.devicePixelRatioF();
  return QPoint(int(P.X / Ratio), int(P.Y / Ratio));
}

// A diagonal-ish stroke of a few samples, different for each Index.
void Stroke(TDrawWindow& W, int Index, bool Release) {
  const int32_t Y = 10 + 9 * (Index % 14);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 10, Y));
  for (int32_t X = 20; X <= 150; X += 10) QTest::mouseMove(&W, WindowPoint(W, X, Y + X / 10));
  if (Release) QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 160, Y + 16));
}

int Draw(TQuilloraMain& Frame, const QString& Canvas, int Strokes) {
  if (!Frame.OpenByExtension(Canvas)) return 1;
  TDrawWindow* W = Frame.ActiveDrawWindow();
  if (!QTest::qWaitFor([W] { return !W->Engine().Replaying; }, 60000)) return 1;
  QApplication::processEvents();
  Frame.Brush().SetColour(0x203040);
  Frame.Brush().SetWidth(4);
  Print("blank " + PictureHash(*W));
  for (int i = 0; i < Strokes; ++i) Stroke(*W, i, true);
  if (W->Engine().ChangeCount != Strokes) return 1;
  Print("drawn " + PictureHash(*W));
  // Half a stroke more: never completed, so never to come back.
  Stroke(*W, Strokes, false);
  return QApplication::exec();
}

int Recover(TQuilloraMain& Frame) {
  TDrawWindow* W = Frame.ActiveDrawWindow();
  Print("recovered " + (W ? PictureHash(*W) : QString("none")));
  Frame.close();
  return 0;
}

int Settings(TQuilloraMain& Frame, const QStringList& Args) {
  if (Args.size() < 6) return 2;
  Frame.setWindowState(Qt::WindowNoState);
  Frame.setGeometry(Args[0].toInt(), Args[1].toInt(), Args[2].toInt(), Args[3].toInt());
  auto* English = Frame.findChild<QAction*>("EnglishItem");
  if (!English) return 1;
  English->trigger();
  Frame.ToolsWindow().move(Args[4].toInt(), Args[5].toInt());
  QApplication::processEvents();
  return Frame.close() ? 0 : 1;
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QApplication::setOrganizationName("Harlowmede");
  QApplication::setApplicationName("Quillora");
  const QStringList Args = App.arguments().mid(1);
  if (Args.isEmpty()) return 2;

  quillora::TQtSettingsStore Settings;
  quillora::TQuilloraMain Frame(Settings, quillora::TDataFolder::UserFolder());
  Frame.SetAsk([](const QString&) { return true; });
  Frame.SetInform([](const QString& Text) { quillora::Print("notice: " + Text); });
  // Dialogs (the replay scale of a recording) are taken as they stand.
  Frame.Commands().SetRunDialog([](QDialog&) { return int(QDialog::Accepted); });
  Frame.PlaceFromSettings();
  Frame.show();
  if (!QTest::qWaitForWindowExposed(&Frame)) return 1;
  Frame.Activate();

  const QString Mode = Args[0];
  if (Mode == "draw" && Args.size() == 3) return quillora::Draw(Frame, Args[1], Args[2].toInt());
  if (Mode == "recover") return quillora::Recover(Frame);
  if (Mode == "settings") return quillora::Settings(Frame, Args.mid(1));
  return 2;
}
