// The program with a pen tablet under a real X server: a virtual tablet
// (only the kernel's part is stood in for, see pen_tablet/) sends pen
// packets through libinput, the X server and Qt's xcb platform as a real
// one does. Pressure reaches the strokes, the eraser end erases, the tip
// draws with the pen again after it, and the mouse draws after the pen.
// Needs root (a private mount namespace and the X server's input devices);
// skipped with the reason where it cannot run.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <thread>

#include "events/event_table.h"
#include "events/event_test_util.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "process_fixture.h"

namespace quillora::test {
namespace {

constexpr int kRubber = BTN_TOOL_RUBBER;
constexpr int kPen = BTN_TOOL_PEN;

// Writes evdev records into the FIFO the stand-in device reads. Screen
// pixels; the tablet counts ten units a pixel and pressure 0..4095.
class TVirtualPen {
 public:
  explicit TVirtualPen(const std::string& Fifo) : Fd_(::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK)) {}
  ~TVirtualPen() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TVirtualPen(const TVirtualPen&) = delete;
  TVirtualPen& operator=(const TVirtualPen&) = delete;
  bool Open() const { return Fd_ >= 0; }

  void In(double X, double Y, int Tool) { Frame(Position(X, Y, {{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, Tool, 1}})); }
  void Out(int Tool) { Frame({{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, Tool, 0}}); }
  // Hovers, touches down, follows the line with pressures P0..P1, lifts, hovers.
  void Stroke(double X0, double Y0, double X1, double Y1, int P0, int P1, int Tool, int Samples = 60) {
    In(X0, Y0, Tool);
    Hover(X0, Y0);
    for (int i = 0; i < Samples; ++i) {
      const double T = double(i) / (Samples - 1);
      std::vector<input_event> Events =
          Position(X0 + (X1 - X0) * T, Y0 + (Y1 - Y0) * T, {{EV_ABS, ABS_PRESSURE, int(P0 + (P1 - P0) * T)}});
      if (i == 0) Events.push_back(Event(EV_KEY, BTN_TOUCH, 1));
      Frame(Events);
      Pause();
    }
    Frame(Position(X1, Y1, {{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}}));
    Hover(X1, Y1);
    Out(Tool);
  }

 private:
  struct TItem {
    int Type, Code, Value;
  };
  static input_event Event(int Type, int Code, int Value) {
    input_event E{};
    ::gettimeofday(&E.time, nullptr);
    E.type = uint16_t(Type);
    E.code = uint16_t(Code);
    E.value = Value;
    return E;
  }
  static std::vector<input_event> Position(double X, double Y, std::initializer_list<TItem> More) {
    std::vector<input_event> Events{Event(EV_ABS, ABS_X, int(std::lround(X * 10))),
                                    Event(EV_ABS, ABS_Y, int(std::lround(Y * 10)))};
    for (const TItem& I : More) Events.push_back(Event(I.Type, I.Code, I.Value));
    return Events;
  }
  void Frame(std::initializer_list<TItem> Items) {
    std::vector<input_event> Events;
    for (const TItem& I : Items) Events.push_back(Event(I.Type, I.Code, I.Value));
    Frame(Events);
  }
  // One write of a whole report, as the kernel hands it over.
  void Frame(std::vector<input_event> Events) {
    Events.push_back(Event(EV_SYN, SYN_REPORT, 0));
    const ssize_t Bytes = ssize_t(Events.size() * sizeof(input_event));
    EXPECT_EQ(::write(Fd_, Events.data(), size_t(Bytes)), Bytes);
  }
  // A pen in range keeps reporting; a silent one counts as gone.
  void Hover(double X, double Y) {
    for (int i = 0; i < 5; ++i) {
      Frame(Position(X, Y, {}));
      Pause();
    }
  }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(8)); }

  int Fd_;
};

struct TReadStroke {
  uint16_t Opcode = 0;
  std::vector<float> Pressures;  // the head's, then each point's
};

std::vector<TReadStroke> StrokesOf(const std::vector<uint8_t>& All) {
  std::vector<TReadStroke> Strokes;
  size_t At = 0;
  while (At < All.size()) {
    const TEventMeasure M = MeasureEvent(All.data() + At, int64_t(All.size() - At));
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd) break;
    if (!IsStrokeOpcode(M.Opcode)) {
      At += size_t(M.Length);
      continue;
    }
    TEventPacket P;
    Load(P, std::vector<uint8_t>(All.begin() + std::ptrdiff_t(At), All.end()));
    TReadStroke S;
    S.Opcode = P.ReadOpcode();
    TStroke Brush;
    float X, Y, Pressure;
    P.ReadStrokeBegin(Brush, X, Y, Pressure);
    S.Pressures.push_back(Pressure);
    while (P.InStroke()) {
      P.ReadStrokePoint(X, Y, Pressure);
      S.Pressures.push_back(Pressure);
    }
    Strokes.push_back(S);
    At += size_t(P.Memory().ReadPosition());
  }
  return Strokes;
}

class PenTabletTest : public ProcessTest {
 protected:
  // Why the test cannot run here; empty when it can.
  static QString Unavailable() {
    if (::geteuid() != 0) return "needs root for the X server's input devices and a private mount namespace";
    for (const char* File : {"/usr/lib/xorg/Xorg", "/usr/lib/xorg/modules/drivers/dummy_drv.so",
                             "/usr/lib/xorg/modules/input/libinput_drv.so"})
      if (!QFileInfo::exists(File)) return QString("needs %1 (xserver-xorg-core, -video-dummy, -input-libinput)").arg(File);
    for (const char* Tool : {"unshare", "setsid", "xinput", "xdotool", "openbox"})
      if (QStandardPaths::findExecutable(Tool).isEmpty()) return QString("needs %1").arg(Tool);
    if (::system("unshare -m true >/dev/null 2>&1") != 0) return "cannot make a private mount namespace here";
    return {};
  }

  int Run(const QString& Tool, const QStringList& Args) {
    TRunningProgram P(Tool, Args, Env);
    return P.WaitForExit(Deadline).value_or(-1);
  }
  QString Output(const QString& Tool, const QStringList& Args) {
    TRunningProgram P(Tool, Args, Env);
    P.WaitForExit(Deadline);
    return P.Output();
  }
  void Key(const QString& Keys) { Run("xdotool", {"key", Keys}); }

  QDeadlineTimer Deadline{kDeadlineMs};
};

TEST_F(PenTabletTest, PressureEraserEndTipAfterItAndTheMouseAfterThePen) {
  if (const QString Why = Unavailable(); !Why.isEmpty()) GTEST_SKIP() << Why.toStdString();
  const QString Kit = QUILLORA_PEN_TABLET_DIR;
  const QString Fifo = Path("pen.fifo");
  ASSERT_EQ(::mkfifo(Fifo.toLocal8Bit().constData(), 0600), 0);
  // The real character devices, kept for the namespace's own /sys/dev/char.
  const QString RealChar = Path("realchar");
  QDir().mkpath(RealChar);
  for (const QFileInfo& Link : QDir("/sys/dev/char").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    QFile::link(Link.canonicalFilePath(), RealChar + "/" + Link.fileName());

  QProcessEnvironment ServerEnv = Env;
  ServerEnv.insert("FAKE_REALCHAR", RealChar);
  ServerEnv.insert("FAKE_EVDEV_FIFO", Fifo);
  ServerEnv.insert("LD_PRELOAD", QUILLORA_FAKE_EVDEV);
  TRunningProgram Server("setsid",
                         {"unshare", "-m", Kit + "/nsroot.sh", "/usr/lib/xorg/Xorg", "-displayfd", "1", "-config",
                          Kit + "/xorg.conf", "-logfile", Path("Xorg.log"), "-nolisten", "tcp", "-noreset",
                          "-novtswitch", "-sharevts", "-keeptty"},
                         ServerEnv);
  static const QRegularExpression Number("^[0-9]+$");
  const std::optional<QString> Display =
      Server.WaitForLine([](const QString& Line) { return Number.match(Line).hasMatch(); }, Deadline);
  ASSERT_TRUE(Display) << "the X server did not start: " << Server.Output().toStdString();
  Env.insert("DISPLAY", ":" + *Display);
  Env.insert("QT_QPA_PLATFORM", "xcb");
  while (!Output("xinput", {"list"}).contains("Virtual Pen Tablet") && !Deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TRunningProgram WindowManager("openbox", {}, Env);

  // A picture bigger than the screen: its window fills the frame, so the
  // middle of the screen shows the picture whatever the layout.
  TEventPacket Canvas;
  Canvas.WriteNewCanvas(2400, 1600);
  Canvas.WriteEnd();
  const std::string Recording = Folder / "canvas.wpe";
  ASSERT_TRUE(Canvas.ExportFile(Recording));
  auto Program = Start(ProgramPath(), {QString::fromStdString(Recording)});
  ASSERT_TRUE(Program->WaitForLine([](const QString& Line) { return Line.contains("quillora.frame: started"); },
                                   Deadline, [this] { Key("Return"); }))
      << Program->Output().toStdString();
  const auto ReplayEnded = [](const QString& Line) {
    return Line.startsWith("quillora.frame: document caption:") && Line.endsWith("[ms]>") && !Line.contains("[%]");
  };
  ASSERT_TRUE(Program->WaitForLine(ReplayEnded, Deadline)) << Program->Output().toStdString();
  // A click gives the picture's window the keyboard, and lays a dab.
  Run("xdotool", {"mousemove", "960", "850", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  {
    TVirtualPen Pen(Fifo.toStdString());
    ASSERT_TRUE(Pen.Open());
    Pen.Stroke(700, 450, 1200, 450, 300, 4000, kPen);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pen.Stroke(700, 550, 1200, 550, 3000, 3000, kRubber);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Pen.Stroke(700, 650, 1200, 650, 2000, 2000, kPen);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  Run("xdotool", {"mousemove", "700", "750", "mousedown", "1", "mousemove", "900", "760", "mousemove", "1100", "770",
                  "mouseup", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Saved through the dialog: the name typed into its field, then the notice.
  const QString Saved = Path("drawn.wpb");
  Key("ctrl+s");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Run("xdotool", {"type", "--delay", "10", Saved});
  Key("Return");
  while (!QFileInfo::exists(Saved) && !Deadline.hasExpired()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(QFileInfo::exists(Saved)) << Program->Output().toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Key("Return");

  TPaper Paper;
  TEventPacket Events;
  ASSERT_TRUE(LoadPicture(Paper, Saved.toStdString(), Events).Ok);
  const std::vector<TReadStroke> Strokes = StrokesOf(Bytes(Events));
  std::string Seen;
  for (const TReadStroke& S : Strokes) {
    Seen += "stroke " + std::to_string(S.Opcode) + ":";
    for (float P : S.Pressures) Seen += " " + std::to_string(P);
    Seen += "\n";
  }
  ASSERT_EQ(Strokes.size(), 5u) << Seen << Program->Output().toStdString();
  EXPECT_EQ(Strokes[0].Opcode, btPen) << Seen;

  // The ramp: pressures as sent (light ones count as hovering), rising.
  const std::vector<float>& Ramp = Strokes[1].Pressures;
  EXPECT_EQ(Strokes[1].Opcode, btPen) << Seen;
  ASSERT_GE(Ramp.size(), 10u) << Seen;
  EXPECT_LT(Ramp.front(), 0.5f) << Seen;
  EXPECT_GT(Ramp[Ramp.size() - 2], 0.8f) << Seen;
  EXPECT_EQ(Ramp.back(), 0.0f) << Seen;
  for (size_t i = 1; i + 1 < Ramp.size(); ++i) EXPECT_GE(Ramp[i], Ramp[i - 1] - 0.01f) << i << Seen;
  EXPECT_EQ(Strokes[2].Opcode, btEraser) << Seen;
  // The tip after the eraser end: the pen again, at the pen's pressure.
  EXPECT_EQ(Strokes[3].Opcode, btPen) << Seen;
  EXPECT_LT(Strokes[3].Pressures[1], 0.9f) << Seen;
  // The mouse after the pen, at full pressure.
  EXPECT_EQ(Strokes[4].Opcode, btPen) << Seen;
  EXPECT_EQ(Strokes[4].Pressures.front(), 1.0f) << Seen;

  Program->Process().kill();
  Server.Process().terminate();
}

}  // namespace
}  // namespace quillora::test
