// The Edit menu's whole-document commands: each records its events, and the
// recording replayed on its own builds the same document; the clipboard
// both ways; the canvas-size, resolution and preferences dialogs applied.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>

#include "app/dialogs/canvas_size_dialog.h"
#include "app/dialogs/number_box.h"
#include "app/dialogs/preferences_dialog.h"
#include "app/dialogs/resolution_dialog.h"
#include "menu_fixture.h"

namespace quillora::test {
namespace {

// Drives the frame as a user would: a replayed recording gives the document, a click runs the
// command, and the checks read what the click appended to the event stream. The stream size taken
// before a click marks where its events begin, and OpcodesAfter lists them from that mark, so the
// mark has to come first. RunDialog plays the user at a modal dialog and Answer at a question, so
// both are set before the click that leads to them.
class MenuEditTest : public MenuTest {
 protected:
  // A drawn 160 x 120 picture with a second, half-transparent layer.
  TDrawWindow& Drawing() {
    const std::string Recording = WriteRecording("drawing.wpe", 160, 120, [](TEventPacket& P) {
      WriteStroke(P, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {150, 40, 0.8f}, {60, 110, 0.5f}});
      P.WriteNewLayer(0);
      P.WriteLayerOpacity(1, 128);
      WriteStroke(P, ExactBrush(1, 1, 0xC02010), {{150, 10, 1}, {20, 90, 1}});
    });
    EXPECT_TRUE(Frame->OpenByExtension(QString::fromStdString(Recording)));
    // Opening only starts the replay. It has to run to its end before a test clicks, because the
    // canvas edits are refused while a recording replays.
    ReplayToEnd();
    return *Frame->ActiveDrawWindow();
  }
};

TEST_F(MenuEditTest, WholeCanvasOperationsRecordTheirEventsAndResetUndo) {
  struct TCase {
    const char* Item;
    uint16_t Opcode;
    bool Turns;  // width and height swap
  };
  const TCase Cases[] = {
      {"VFlipItem", evFlipV, false},
      {"HFlipItem", evMirror, false},
      {"Rotate180Item", evRotate180, false},
      {"NegaPosiItem", evNegative, false},
      {"RotateRightItem", evRotateRight, true},
      {"RotateLeftItem", evRotateLeft, true},
  };
  // One document serves all the cases, so each starts from the last one's result: the right turn
  // makes 160 x 120 into 120 x 160 and the left turn brings it back. Width is therefore read again
  // in each pass.
  TDrawWindow& W = Drawing();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Item);
    // Gives layer 0 an undo step, so that CanUndo being false after the click proves a reset and
    // not merely an empty history.
    W.Paper().Layers()->SaveUndo(0);
    const std::string Before = DescribeDocument(W.Paper());
    const int32_t From = StreamSize(W), Width = W.Paper().Width();
    Click(C.Item);
    EXPECT_EQ(OpcodesAfter(W, From), (std::vector<uint16_t>{C.Opcode, evResetUndo}));
    EXPECT_NE(DescribeDocument(W.Paper()), Before);
    if (C.Turns) {
      EXPECT_EQ(W.Paper().Height(), Width);
    } else {
      EXPECT_EQ(W.Paper().Width(), Width);
    }
    EXPECT_FALSE(W.Paper().Layers()->CanUndo(0));
    EXPECT_EQ(Replayed(W), DescribeDocument(W.Paper()));
  }
}

TEST_F(MenuEditTest, PaperColourTakesTheBrushColour) {
  TDrawWindow& W = Drawing();
  Frame->Brush().SetColour(0x336699);
  const int32_t From = StreamSize(W);
  Click("PaperColorItem");
  // Unlike the flips and turns, a new paper colour records no undo reset after its event.
  EXPECT_EQ(OpcodesAfter(W, From), std::vector<uint16_t>{evPaperColor});
  EXPECT_EQ(W.Paper().Layers()->PaperColor(), 0x336699u);
  EXPECT_EQ(Replayed(W), DescribeDocument(W.Paper()));
}

TEST_F(MenuEditTest, CanvasSizeAppliesTheAnchorAndRecordsIt) {
  TDrawWindow& W = Drawing();
  // Any anchor against the same change replayed from the recording.
  for (int Anchor : {8, -1}) {
    SCOPED_TRACE(Anchor);
    // Current is captured when the lambda is made, so it holds the width before this pass: 160
    // first, then the 100 that the first pass left.
    RunDialog = [Anchor, Current = W.Paper().Width()](QDialog& D) {
      auto& Size = dynamic_cast<TSizeWindow&>(D);
      EXPECT_EQ(Size.WidthBox().value(), Current);
      Size.WidthBox().setValue(Anchor < 0 ? 200 : 100);
      Size.HeightBox().setValue(90);
      if (Anchor >= 0) {
        Size.Anchors().button(Anchor)->setChecked(true);
      } else {
        // Qt does not let the checked button of an exclusive group be unchecked, so the group
        // stops being exclusive before the buttons are cleared.
        Size.Anchors().setExclusive(false);
        for (QAbstractButton* B : Size.Anchors().buttons()) B->setChecked(false);
      }
      return int(QDialog::Accepted);
    };
    const int32_t From = StreamSize(W);
    Click("PaperResizeItem");
    EXPECT_EQ(OpcodesAfter(W, From), (std::vector<uint16_t>{evCanvasSize, evResetUndo}));
    EXPECT_EQ(W.Paper().Height(), 90);
    EXPECT_EQ(Replayed(W), DescribeDocument(W.Paper()));
    EXPECT_EQ(W.parentWidget()->pos(), Frame->DocumentRoom().topLeft());
    // The anchor stored in the event: the centre when none was chosen.
    const TMyMemory& M = W.Engine().Streams[0].Memory();
    TEventPacket Event;
    // Copies only the bytes this click added. Writing leaves the packet's position at its end,
    // hence the rewind before the opcode and then its fields are read.
    Event.Memory().WriteBlock(M.Memory() + From, M.Size() - From);
    Event.Memory().Rewind();
    int32_t Width = 0, Height = 0, Stored = -1;
    ASSERT_EQ(Event.ReadOpcode(), evCanvasSize);
    Event.ReadCanvasSize(Width, Height, Stored);
    EXPECT_EQ(Stored, Anchor < 0 ? 4 : Anchor);
    // The dialog belongs to Commands and outlives the click, so the changed group is put back for
    // the next opening. Exclusive comes first, so that checking the centre also clears the other
    // buttons.
    Frame->Commands().SizeWindow().Anchors().setExclusive(true);
    Frame->Commands().SizeWindow().Anchors().button(4)->setChecked(true);
  }
  EXPECT_EQ(W.Paper().Width(), 200);
}

TEST_F(MenuEditTest, ResolutionFromEitherTabRescalesAndRecords) {
  TDrawWindow& W = Drawing();
  RunDialog = [](QDialog& D) {
    auto& Reso = dynamic_cast<TResoWindow&>(D);
    // The old number is selected so that the typed digits replace it. The height follows in
    // proportion: 80 * 120 / 160 = 60.
    Reso.PixelX().Edit()->selectAll();
    QTest::keyClicks(&Reso.PixelX(), "80");
    EXPECT_EQ(Reso.PixelY().value(), 60);
    return int(QDialog::Accepted);
  };
  int32_t From = StreamSize(W);
  Click("PaperResolutionItem");
  EXPECT_EQ(OpcodesAfter(W, From), (std::vector<uint16_t>{evResolution, evResetUndo}));
  EXPECT_EQ(W.Paper().Width(), 80);
  EXPECT_EQ(W.Paper().Height(), 60);
  EXPECT_EQ(Replayed(W), DescribeDocument(W.Paper()));

  RunDialog = [](QDialog& D) {
    auto& Reso = dynamic_cast<TResoWindow&>(D);
    EXPECT_EQ(Reso.PercentX().value(), 100);
    Reso.Tabs().setCurrentIndex(1);
    // With the proportions released only the width scales: 80 at 250 percent gives 200, while the
    // height stays 60.
    Reso.CheckFixed().setChecked(false);
    Reso.PercentX().Edit()->selectAll();
    QTest::keyClicks(&Reso.PercentX(), "250");
    return int(QDialog::Accepted);
  };
  From = StreamSize(W);
  Click("PaperResolutionItem");
  EXPECT_EQ(W.Paper().Width(), 200);
  EXPECT_EQ(W.Paper().Height(), 60);
  EXPECT_EQ(Replayed(W), DescribeDocument(W.Paper()));

  // Cancel changes nothing.
  RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
  From = StreamSize(W);
  Click("PaperResolutionItem");
  EXPECT_EQ(StreamSize(W), From);
}

TEST_F(MenuEditTest, CopyAndPasteThroughTheClipboard) {
  TDrawWindow& W = Drawing();
  Click("CopyItem");
  const QImage Copied = QGuiApplication::clipboard()->image();
  ASSERT_EQ(Copied.size(), QSize(160, 120));
  // Two opposite corners and the middle are compared, with the top byte masked off so that only
  // the colour counts.
  for (QPoint P : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119)})
    EXPECT_EQ(Copied.pixel(P) & 0xFFFFFF, W.Paper().Composite().Row(P.y())[P.x()] & 0xFFFFFF);

  // Text on the clipboard: a warning and nothing else.
  QGuiApplication::clipboard()->setText("words");
  // Taken once and compared after the last paste, so it covers the warned, the refused and the
  // accepted paste together.
  const int32_t Size = StreamSize(W);
  Click("PasteItem");
  EXPECT_EQ(Notices.back(), Frame->Text("msgClipboardNotBitmap"));
  EXPECT_TRUE(Questions.empty());

  QImage Red(40, 30, QImage::Format_RGB32);
  Red.fill(QColor(255, 0, 0));
  QGuiApplication::clipboard()->setImage(Red);
  Answer = false;
  Click("PasteItem");
  // The list has gathered since the start of the test, so a single entry also shows that the text
  // paste asked nothing.
  EXPECT_EQ(Questions, std::vector<std::string>{Frame->Text("msgNoExportAfterThis")});
  EXPECT_FALSE(W.Paper().Converted());

  Answer = true;
  Click("PasteItem");
  EXPECT_EQ(StreamSize(W), Size);  // no event can rebuild it
  EXPECT_TRUE(W.Paper().Converted());
  TLayerMng& Layers = *W.Paper().Layers();
  const TBlockImage& Pixels = *Layers.LayerPixels(Layers.ActiveIndex());
  EXPECT_EQ(Pixels.GetPixel(5, 5) & 0xFFFFFF, 0xFF0000u);
  // The last pixel of the 40 x 30 picture, red here when it lies unscaled at the layer's top left
  // corner.
  EXPECT_EQ(Pixels.GetPixel(39, 29) & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(Frame->isWindowModified());
  EXPECT_FALSE(Enabled("File1", "EventExportItem"));
  EXPECT_TRUE(Enabled("Edit1", "UndoItem"));
}

TEST_F(MenuEditTest, PreferencesSetTheJpegQualityUsedBySaving) {
  Drawing();
  RunDialog = [](QDialog& D) {
    auto& Env = dynamic_cast<TEnvWindow&>(D);
    EXPECT_EQ(Env.Quality(), 80);
    Env.Slider().setValue(15);
    return int(QDialog::Accepted);
  };
  Click("EnvWinItem");
  EXPECT_EQ(Frame->Commands().Preferences().JpegQuality, 15);
  FileAnswer = Path("low.jpg");
  Click("FileSaveCopyItem");
  // The same recording rendered at the same quality must give the same bytes. 15 is far from the
  // dialog's initial 80, so a save that ignored the slider would differ.
  ASSERT_EQ(Cli({"render", QString::fromStdString(Folder / "drawing.wpe"), Path("cli.jpg"), "--jpeg-quality", "15"}),
            0);
  EXPECT_EQ(FileBytes(Folder / "low.jpg"), FileBytes(Folder / "cli.jpg"));
  // The setting is read once the frame is gone, so the answer comes from the store and not from
  // the frame's own copy.
  DestroyFrame();
  EXPECT_EQ(Settings.ReadInt("", "JpegQuality"), 15);
}

}  // namespace
}  // namespace quillora::test
