// A test-only program: the real frame with the real settings store and
// per-user folder, driven through its widgets the way a user would, for the
// process tests that restart or kill it. Prints one line per result.
//
//   frame_probe draw FILE N [FILE N ...]
//                                   opens each FILE, prints "blank HASH", draws N strokes,
//                                   prints "drawn HASH"; then starts one more stroke on
//                                   the last and waits to be killed (or for its input
//                                   to end)
//   frame_probe recover             first activation (recovery), prints
//                                   "notice: TEXT" and "recovered HASH" for each
//                                   open picture (or "recovered none"), closes
//   frame_probe settings X Y W H TX TY
//                                   places the frame and the tools window,
//                                   chooses English, closes
//   frame_probe host USER PORTFILE EVENTS
//                                   stands by through the network window on a
//                                   port the system chooses, writes it to
//                                   PORTFILE, prints "hosting PORT", then runs
//                                   the session commands below
//   frame_probe join USER PORT EVENTS
//                                   connects to 127.0.0.1:PORT through the
//                                   network window, prints "joined NUMBER",
//                                   then runs the session commands
// EVENTS is where the offer to save the session's events saves them.
// Session commands, one a line on standard input, each answered by a line
// (the end of input ends the probe as "quit" does):
//   draw N        N strokes with the mouse, then "drawn" once all are queued
//   chat TEXT     types TEXT into the chat window and presses Enter: "said"
//   wait TEXT     "heard TEXT" once a chat line holds TEXT
//   save STEM     draws every whole event received, then writes STEM.bmp
//                 (the composite) and STEM.wpe (the merged recording): "saved"
//   close         closes the session's drawing window: "closed"
//   lines         the chat window's lines, each as "line: TEXT", then "end"
//   quit          closes the frame and exits
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <optional>

#include "app/frame/document_commands.h"
#include "app/frame/main_frame.h"
#include "app/platform/qt_settings_store.h"
#include "app/windows/chat_window.h"
#include "app/windows/net_window.h"
#include "app/windows/tools_window.h"
#include "events/image_document.h"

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

int Draw(TQuilloraMain& Frame, const QStringList& Args) {
  if (Args.isEmpty() || Args.size() % 2 != 0) return 2;
  TDrawWindow* W = nullptr;
  for (qsizetype i = 0; i < Args.size(); i += 2) {
    const int Strokes = Args[i + 1].toInt();
    if (!Frame.OpenByExtension(Args[i])) return 1;
    W = Frame.ActiveDrawWindow();
    if (!QTest::qWaitFor([W] { return !W->Engine().Replaying; }, 60000)) return 1;
    QApplication::processEvents();
    Frame.Brush().SetColour(0x203040);
    Frame.Brush().SetWidth(4);
    Print("blank " + PictureHash(*W));
    const int32_t Before = W->Engine().ChangeCount;
    for (int k = 0; k < Strokes; ++k) Stroke(*W, k, true);
    if (W->Engine().ChangeCount != Before + Strokes) return 1;
    Print("drawn " + PictureHash(*W));
  }
  // Half a stroke more: never completed, so never to come back.
  Stroke(*W, 13, false);
  // Waits to be killed, or for the test that started it to go away.
  QSocketNotifier Input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&Input, &QSocketNotifier::activated, [&Input, &Frame] {
    char Buffer[256];
    if (::read(STDIN_FILENO, Buffer, sizeof Buffer) <= 0) {
      Input.setEnabled(false);
      QApplication::exit(Frame.close() ? 0 : 1);
    }
  });
  return QApplication::exec();
}

int Recover(TQuilloraMain& Frame) {
  const std::vector<TDrawWindow*> Windows = Frame.DrawWindows();
  for (TDrawWindow* W : Windows) Print("recovered " + PictureHash(*W));
  if (Windows.empty()) Print("recovered none");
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

// Far beyond what any one step of a session takes on a loaded machine.
constexpr int kSessionWaitMs = 90000;

// Standard input, a line at a time, read without blocking the event loop.
class TCommandInput {
 public:
  // The next whole line; nothing once input has ended.
  std::optional<QString> Next() {
    for (;;) {
      if (const qsizetype End = Pending_.indexOf('\n'); End >= 0) {
        const QString Line = QString::fromUtf8(Pending_.left(End));
        Pending_.remove(0, End + 1);
        return Line;
      }
      if (Ended_) return std::nullopt;
      // The event loop runs between looks.
      if (!QTest::qWaitFor([this] { return Readable(); }, 1000)) continue;
    }
  }

 private:
  bool Readable() {
    pollfd P{STDIN_FILENO, POLLIN, 0};
    if (poll(&P, 1, 0) != 1) return false;
    char Buffer[4096];
    const ssize_t N = read(STDIN_FILENO, Buffer, sizeof Buffer);
    if (N <= 0)
      Ended_ = true;
    else
      Pending_.append(Buffer, N);
    return true;
  }
  QByteArray Pending_;
  bool Ended_ = false;
};

// Every event of this side is queued for sending.
bool OwnEventsQueued(TSession& S) {
  TDrawingEngine* Doc = S.Document();
  return Doc != nullptr && !Doc->LocalStrokeOpen() &&
         S.OwnBytesSent() >= Doc->Streams[size_t(Doc->LocalSlot())].Memory().Size();
}

bool Save(TDrawWindow& W, const QString& Stem) {
  TDrawingEngine& E = W.Engine();
  E.Paper.RecompositeAll();
  if (!SaveCompositeBmp(E.Paper, (Stem + ".bmp").toStdString()).Ok) return false;
  E.MergeSlots();
  E.Recording.WriteEnd();
  const bool Written = E.Recording.ExportFile((Stem + ".wpe").toStdString());
  E.Recording.DropEndMarker();
  return Written;
}

// The session commands, until "quit" or the end of input.
int RunSession(TQuilloraMain& Frame) {
  TNetWindow& Net = Frame.NetWindow();
  TChatWindow& Chat = Frame.ChatWindow();
  auto Heard = [&Chat](const QString& Text) {
    for (const QString& Line : Chat.Messages())
      if (Line.contains(Text)) return true;
    return false;
  };
  TCommandInput Input;
  int Strokes = 0;
  while (const std::optional<QString> Line = Input.Next()) {
    const QString Command = Line->section(' ', 0, 0), Rest = Line->section(' ', 1);
    TDrawWindow* W = Frame.ActiveDrawWindow();
    if (Command == "draw" && W != nullptr) {
      // Each participant's strokes lie elsewhere and in its own colour.
      const int32_t Own = W->Paper().OwnParticipant();
      Frame.Brush().SetColour(0x203040 + 0x302010 * uint32_t(Own));
      Frame.Brush().SetWidth(3 + Own);
      for (int i = 0; i < Rest.toInt(); ++i, ++Strokes) Stroke(*W, Strokes + 5 * Own, true);
      const bool Queued = QTest::qWaitFor([&Net] { return OwnEventsQueued(Net.Session()); }, kSessionWaitMs);
      Print(Queued ? "drawn" : "draw failed");
    } else if (Command == "chat") {
      QTest::keyClicks(&Chat.EditText(), Rest);
      QTest::keyClick(&Chat.EditText(), Qt::Key_Return);
      Print("said");
    } else if (Command == "wait") {
      if (QTest::qWaitFor([&] { return Heard(Rest); }, kSessionWaitMs)) {
        Print("heard " + Rest);
      } else {
        // What was heard instead, for the test's report.
        for (const QString& Text : Chat.Messages()) Print("line: " + Text);
        Print("missed " + Rest);
      }
    } else if (Command == "save" && W != nullptr) {
      // As at the session's end: what has come from participants who have
      // left is drawn too, which the receive pump no longer visits.
      Net.Session().InterpretAllReceived();
      Print(Save(*W, Rest) ? "saved" : "save failed");
    } else if (Command == "close" && W != nullptr) {
      W->parentWidget()->close();
      Print("closed");
    } else if (Command == "lines") {
      for (const QString& Text : Chat.Messages()) Print("line: " + Text);
      Print("end");
    } else if (Command == "quit") {
      break;
    } else {
      Print("cannot " + *Line);
    }
  }
  return Frame.close() ? 0 : 1;
}

int Host(TQuilloraMain& Frame, const QStringList& Args) {
  if (Args.size() != 2) return 2;
  TNetWindow& N = Frame.NetWindow();
  N.SpinEditPort().setValue(0);
  N.SpinEditMaxMember().setValue(4);
  N.SpinEditLayer().setValue(2);
  N.SpinEditNetWidth().setValue(200);
  N.SpinEditNetHeight().setValue(150);
  N.EditServerUser().setText(Args[0]);
  QTest::mouseClick(&N.ButtonStandby(), Qt::LeftButton);
  const TMySocket* T = N.Session().Transport();
  if (T == nullptr || T->ServerPort() <= 0 || Frame.ActiveDrawWindow() == nullptr) return 1;
  // Whole or not at all, for a test that reads it as soon as it exists.
  QFile Port(Args[1] + ".part");
  if (!Port.open(QIODevice::WriteOnly) || Port.write(QByteArray::number(T->ServerPort()) + "\n") < 0) return 1;
  Port.close();
  QFile::remove(Args[1]);
  if (!QFile::rename(Port.fileName(), Args[1])) return 1;
  Print("hosting " + QString::number(T->ServerPort()));
  return RunSession(Frame);
}

int Join(TQuilloraMain& Frame, const QStringList& Args) {
  if (Args.size() != 2) return 2;
  TNetWindow& N = Frame.NetWindow();
  N.SpinEditPort().setValue(Args[1].toInt());
  N.EditIP().setText("127.0.0.1");
  N.EditClientUser().setText(Args[0]);
  QTest::mouseClick(&N.ButtonConnect(), Qt::LeftButton);
  if (!QTest::qWaitFor([&N] { return N.Session().Phase() != TSessionPhase::Joining; }, kSessionWaitMs) ||
      N.Session().Phase() != TSessionPhase::Established || Frame.ActiveDrawWindow() == nullptr)
    return 1;
  Print("joined " + QString::number(Frame.ActiveDrawWindow()->Paper().OwnParticipant()));
  return RunSession(Frame);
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
  const QString Mode = Args[0];
  const bool InSession = (Mode == "host" || Mode == "join") && Args.size() == 4;
  if (InSession) {
    const QString Events = QDir::current().absoluteFilePath(Args[3]);
    Frame.SetChooseEventFile([Events] { return Events; });
  }
  Frame.PlaceFromSettings();
  // Room for the shared document's window and its whole picture.
  if (InSession) Frame.resize(900, 700);
  Frame.show();
  if (!QTest::qWaitForWindowExposed(&Frame)) return 1;
  Frame.Activate();

  if (Mode == "draw") return quillora::Draw(Frame, Args.mid(1));
  if (Mode == "recover") return quillora::Recover(Frame);
  if (Mode == "settings") return quillora::Settings(Frame, Args.mid(1));
  if (InSession && Mode == "host") return quillora::Host(Frame, Args.mid(1, 2));
  if (InSession && Mode == "join") return quillora::Join(Frame, Args.mid(1, 2));
  return 2;
}
