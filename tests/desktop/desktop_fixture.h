#pragma once

// The real program on a desktop: an X server of its own (Xvfb, its display
// chosen by the server) with a window manager (openbox) that frames and
// places windows as on a person's screen, driven through XTest (xdotool),
// looked at through the X tools and screenshots. Every process dies with
// the test; every wait has one generous deadline.

#include <QFile>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <optional>
#include <vector>

#include "app/process_fixture.h"

namespace quillora::test {

// A window of the program as the screen shows it.
struct TScreenWindow {
  QString Id;
  QString Name;
  QRect Client;  // device pixels
  QRect Frame;   // with the window manager's decoration
};

class DesktopTest : public ProcessTest {
 protected:
  // An X server of Size with the window manager running on it; skips the
  // test where Xvfb or openbox is missing.
  void StartDesktop(QSize Size) {
    for (const char* Tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"})
      if (QStandardPaths::findExecutable(Tool).isEmpty()) GTEST_SKIP() << Tool << " is not installed";
    Screen_ = QRect(QPoint(0, 0), Size);
    Server_ = std::make_unique<TRunningProgram>(
        "Xvfb",
        QStringList{"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(Size.width()).arg(Size.height()),
                    "-nolisten", "tcp"},
        Env, TRunningProgram::TEnding::Terminated);
    static const QRegularExpression Number("^[0-9]+$");
    const std::optional<QString> Display =
        Server_->WaitForLine([](const QString& Line) { return Number.match(Line).hasMatch(); }, Deadline);
    ASSERT_TRUE(Display) << "Xvfb did not start: " << Server_->Output().toStdString();
    Env.insert("DISPLAY", ":" + *Display);
    Env.insert("QT_QPA_PLATFORM", "xcb");
    // The window manager is up once it names itself on the root window; one
    // that ended before that is started again.
    const auto Running = [this] {
      if (!WindowManager_ || WindowManager_->Process().state() == QProcess::NotRunning)
        WindowManager_ = Start("openbox", {"--sm-disable"});
      return Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    };
    ASSERT_TRUE(WaitUntil(Running)) << "openbox did not start: " << WindowManager_->Output().toStdString();
  }

  // The program with Args, in English unless Language says otherwise, in
  // the test's own folder (files named there need no path).
  std::unique_ptr<TRunningProgram> StartProgram(const QStringList& Args, const QString& Language = "en_US.UTF-8") {
    QProcessEnvironment Program = Env;
    Program.insert("LANG", Language);
    return std::make_unique<TRunningProgram>(ProgramPath(), Args, Program, TRunningProgram::TEnding::Killed, Path(""));
  }

  // What an X tool printed; empty when it failed.
  // An X tool that hangs (its server stalled) fails its own call, not the
  // whole test's time, so the waits around it can try again.
  QString Tool(const QString& Name, const QStringList& Args) {
    TRunningProgram P(Name, Args, Env);
    QDeadlineTimer Call(kToolMs);
    if (Deadline.remainingTime() < kToolMs) Call = Deadline;
    if (P.WaitForExit(Call) != 0) return {};
    return P.Output();
  }
  static constexpr qint64 kToolMs = 20000;
  void Xdotool(const QStringList& Args) { Tool("xdotool", Args); }
  void Key(const QString& Keys) { Xdotool({"key", "--clearmodifiers", Keys}); }
  // A shortcut as a person types it: Modifier held, Key pressed, and
  // Modifier let go only once the window named Pattern shows, so its release
  // reaches the program while that window is open.
  bool Chord(const QProcess& Program, const QString& Modifier, const QString& Key, const QString& Pattern) {
    Xdotool({"keydown", Modifier, "key", Key});
    const bool Shown = WaitForWindow(Program, Pattern);
    Xdotool({"keyup", Modifier});
    return Shown;
  }
  void Type(const QString& Text) { Xdotool({"type", "--delay", "20", Text}); }

  // Polls Done every 100 ms until it holds or the deadline passes.
  bool WaitUntil(const std::function<bool()>& Done) {
    while (!Deadline.hasExpired()) {
      if (Done()) return true;
      QThread::msleep(100);
    }
    return Done();
  }

  // The program's windows the screen shows (mapped, named by _NET_WM_PID).
  std::vector<TScreenWindow> Windows(const QProcess& Program) {
    std::vector<TScreenWindow> Found;
    const QString Ids = Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(Program.processId())});
    for (const QString& Id : Ids.split('\n', Qt::SkipEmptyParts)) {
      TScreenWindow W{Id.trimmed(), Tool("xdotool", {"getwindowname", Id.trimmed()}).trimmed(), {}, {}};
      const QString Info = Tool("xwininfo", {"-id", W.Id});
      auto Field = [&Info](const char* Label) {
        const QRegularExpression Pattern(QString(Label) + R"(:\s+(-?\d+))");
        return Pattern.match(Info).captured(1).toInt();
      };
      if (Info.contains("IsUnMapped") || Info.contains("IsUnviewable")) continue;
      W.Client = QRect(Field("Absolute upper-left X"), Field("Absolute upper-left Y"), Field("Width"), Field("Height"));
      W.Frame = W.Client;
      static const QRegularExpression Extents(R"(= (\d+), (\d+), (\d+), (\d+))");
      const QRegularExpressionMatch M = Extents.match(Tool("xprop", {"-id", W.Id, "_NET_FRAME_EXTENTS"}));
      if (M.hasMatch())
        W.Frame = W.Client.adjusted(-M.captured(1).toInt(), -M.captured(3).toInt(), M.captured(2).toInt(),
                                    M.captured(4).toInt());
      Found.push_back(W);
    }
    return Found;
  }
  // The shown window whose whole name matches Pattern.
  std::optional<TScreenWindow> WindowNamed(const QProcess& Program, const QString& Pattern) {
    const QRegularExpression Name(QRegularExpression::anchoredPattern(Pattern));
    for (const TScreenWindow& W : Windows(Program))
      if (Name.match(W.Name).hasMatch()) return W;
    return std::nullopt;
  }
  bool WaitForWindow(const QProcess& Program, const QString& Pattern) {
    return WaitUntil([&] { return WindowNamed(Program, Pattern).has_value(); });
  }
  bool WaitForNoWindow(const QProcess& Program, const QString& Pattern) {
    return WaitUntil([&] { return !WindowNamed(Program, Pattern).has_value(); });
  }

  // The whole screen as it stands.
  QImage Screenshot() {
    const QString File = Path("screen.png");
    QFile::remove(File);
    Tool("import", {"-window", "root", File});
    return QImage(File);
  }

  // The last document window the program placed, in device pixels (the log
  // gives logical ones).
  static std::optional<QRect> DocumentWindow(TRunningProgram& Program, int Scale = 1) {
    static const QRegularExpression Place(R"(document window: (-?\d+) (-?\d+) (\d+) (\d+))");
    std::optional<QRect> Last;
    for (const QString& Line : Program.Output().split('\n')) {
      const QRegularExpressionMatch M = Place.match(Line);
      if (M.hasMatch())
        Last = QRect(M.captured(1).toInt() * Scale, M.captured(2).toInt() * Scale, M.captured(3).toInt() * Scale,
                     M.captured(4).toInt() * Scale);
    }
    return Last;
  }

  // A pen stroke (or, with Key held, a drag) from From to To in small steps.
  void Drag(QPoint From, QPoint To, const QString& Key = {}) {
    QStringList Args;
    if (!Key.isEmpty()) Args << "keydown" << Key << "sleep" << "0.2";
    Args << "mousemove" << QString::number(From.x()) << QString::number(From.y()) << "sleep" << "0.1" << "mousedown"
         << "1";
    for (int Step = 1; Step <= 10; ++Step) {
      const QPoint At = From + (To - From) * Step / 10;
      Args << "sleep" << "0.03" << "mousemove" << QString::number(At.x()) << QString::number(At.y());
    }
    Args << "sleep" << "0.1" << "mouseup" << "1";
    if (!Key.isEmpty()) Args << "sleep" << "0.1" << "keyup" << Key;
    Xdotool(Args);
  }

  // quillora-cli info's value for Key; -1 when it has none.
  int Info(const QString& File, const QString& Key) {
    TRunningProgram Cli(qEnvironmentVariable("QUILLORA_CLI"), {"info", File}, Env);
    if (Cli.WaitForExit(Deadline) != 0) return -1;
    const QRegularExpression Line("^" + Key + R"(: (\d+)$)", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch M = Line.match(Cli.Output());
    return M.hasMatch() ? M.captured(1).toInt() : -1;
  }
  // A file made by quillora-cli render from Input.
  QString Rendered(const QString& Input, const QString& Name) {
    const QString Output = Path(Name);
    TRunningProgram Cli(qEnvironmentVariable("QUILLORA_CLI"), {"render", Input, Output}, Env);
    return Cli.WaitForExit(Deadline) == 0 ? Output : QString();
  }

  QRect Screen_;

 private:
  std::unique_ptr<TRunningProgram> Server_;
  std::unique_ptr<TRunningProgram> WindowManager_;
};

// How many pixels differ between two pictures within Area.
inline int ChangedPixels(const QImage& A, const QImage& B, const QRect& Area) {
  int Changed = 0;
  const QRect R = Area & A.rect() & B.rect();
  for (int y = R.top(); y <= R.bottom(); ++y)
    for (int x = R.left(); x <= R.right(); ++x) Changed += A.pixel(x, y) != B.pixel(x, y);
  return Changed;
}

}  // namespace quillora::test
