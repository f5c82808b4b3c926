#pragma once

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <fstream>
#include <iterator>

#include "app/frame/document_commands.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/stroke_recording.h"
#include "frame_fixture.h"

namespace quillora::test {

// The frame driven through its menu: items triggered as a click would,
// menus opened so their enabling rules run.
class MenuTest : public FrameTest {
 protected:
  QAction* Item(const std::string& Name) {
    QAction* A = Frame->Menu().Item(Name);
    EXPECT_NE(A, nullptr) << Name;
    return A;
  }
  // Opens and closes the menu, as a user looking at it would.
  void Look(const std::string& Menu) {
    QMenu* M = Frame->Menu().Menu(Menu);
    ASSERT_NE(M, nullptr) << Menu;
    M->popup(Frame->mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    M->hide();
  }
  bool Enabled(const std::string& Menu, const std::string& Name) {
    Look(Menu);
    return Item(Name)->isEnabled();
  }
  // A click on an item: nothing happens when it is disabled.
  void Click(const std::string& Name) {
    Item(Name)->trigger();
    QApplication::processEvents();
  }

  // A recording of a canvas with a few strokes on it.
  std::string WriteDrawing(const std::string& Name, int32_t Width = 160, int32_t Height = 120) {
    return WriteRecording(Name, Width, Height, [](TEventPacket& P) {
      WriteStroke(P, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {120, 40, 0.8f}, {60, 100, 0.5f}});
      WriteStroke(P, ExactBrush(1, 0, 0xC02010), {{150, 10, 1}, {20, 90, 1}});
    });
  }

  // The document's recording replayed on a fresh paper, described.
  static std::string Replayed(TDrawWindow& W) {
    TEventPacket P;
    const TMyMemory& From = W.Engine().Streams[0].Memory();
    P.Memory().WriteBlock(From.Memory(), From.Size());
    P.WriteEnd();
    P.Memory().Rewind();
    TPaper Paper;
    TStroke Brush;
    TNullPaperView Nowhere;
    uint16_t Opcode = 0;
    bool Refresh = false;
    while (Paper.Interpret(P, Brush, Nowhere, Opcode, Refresh)) {
    }
    Paper.RecompositeAll();
    return DescribeDocument(Paper);
  }

  // The opcodes of the events after byte From of the window's local stream.
  static std::vector<uint16_t> OpcodesAfter(TDrawWindow& W, int32_t From) {
    const TMyMemory& M = W.Engine().Streams[0].Memory();
    std::vector<uint16_t> Codes;
    for (int64_t At = From; At < M.Size();) {
      const TEventMeasure E = MeasureEvent(M.Memory() + At, M.Size() - At);
      if (E.Extent != TEventExtent::Whole || E.Length <= 0) break;
      Codes.push_back(E.Opcode);
      At += E.Length;
    }
    return Codes;
  }
  static int32_t StreamSize(TDrawWindow& W) { return W.Engine().Streams[0].Memory().Size(); }

  static std::vector<char> FileBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }

  // quillora-cli's exit status for the arguments.
  static int Cli(const QStringList& Arguments) {
    const QString Program = qEnvironmentVariable("QUILLORA_CLI");
    if (Program.isEmpty()) return -1;
    QProcess P;
    P.start(Program, Arguments);
    if (!P.waitForFinished(120000)) return -2;
    return P.exitCode();
  }

  QString Path(const std::string& Name) const { return QString::fromStdString(Folder / Name); }
};

}  // namespace quillora::test
