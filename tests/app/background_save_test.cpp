#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include "app/frame/background_save.h"
#include "app/windows/draw_window.h"
#include "events/image_document.h"
#include "interchange/ora_file.h"
#include "menu_fixture.h"

namespace quillora::test {
namespace {

class BackgroundSaveTest : public MenuTest {
 protected:
  // Queued now, so it runs in the next pass of whatever event loop runs.
  void Later(std::function<void()> Work) {
    QMetaObject::invokeMethod(Frame.get(), std::move(Work), Qt::QueuedConnection);
  }
  static void PostMouse(TDrawWindow& W, QEvent::Type Type, QPoint At, Qt::MouseButtons Held) {
    QCoreApplication::postEvent(
        &W, new QMouseEvent(Type, QPointF(At), QPointF(W.mapToGlobal(At)), Qt::LeftButton, Held, Qt::NoModifier));
  }
  // A stroke across the picture, queued as the user's mouse would send it.
  static void PostStroke(TDrawWindow& W) {
    PostMouse(W, QEvent::MouseButtonPress, WindowPoint(W, 10, 10), Qt::LeftButton);
    for (int32_t X = 14; X <= 120; X += 4) PostMouse(W, QEvent::MouseMove, WindowPoint(W, X, 30), Qt::LeftButton);
    PostMouse(W, QEvent::MouseButtonRelease, WindowPoint(W, 120, 30), Qt::NoButton);
  }
};

TEST_F(BackgroundSaveTest, TheEventLoopRunsDuringASaveAndEditsAndClosingWaitForIt) {
  FileAnswer = QString::fromStdString(WriteDrawing("drawing.wpe"));
  Click("EventImportItem");
  ReplayToEnd();
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  const std::string Before = DescribeDocument(W.Paper());
  const int32_t StreamBefore = StreamSize(W);
  // The same picture written by the engine on this thread, for comparison.
  ASSERT_TRUE(SavePicture(W.Paper(), Folder / "direct.wpb", W.Engine().Streams[0]).Ok);

  // All of this is queued before the save begins, so it arrives while the
  // save runs, before its end is reported.
  std::vector<size_t> NoticesSeen;
  Later([&] { NoticesSeen.push_back(Notices.size()); });
  PostStroke(W);
  Later([&] { Frame->Commands().Run(TCommand::Negative); });
  Later([&] { Frame->Commands().Run(TCommand::Close); });
  QCoreApplication::postEvent(Frame->Area().activeSubWindow(), new QCloseEvent);
  QCoreApplication::postEvent(Frame.get(), new QCloseEvent);
  Later([&] { NoticesSeen.push_back(Notices.size()); });

  const size_t NoticesBefore = Notices.size();
  FileAnswer = Path("saved.wpb");
  Click("FileSaveAsItem");

  EXPECT_EQ(NoticesSeen, (std::vector<size_t>{NoticesBefore, NoticesBefore}));
  ASSERT_EQ(Notices.size(), NoticesBefore + 1);
  EXPECT_EQ(Notices.back(), Frame->Text("msgImageSaved"));
  ASSERT_EQ(Frame->ActiveDrawWindow(), &W);
  EXPECT_TRUE(Frame->isVisible());
  EXPECT_EQ(DescribeDocument(W.Paper()), Before);
  EXPECT_EQ(StreamSize(W), StreamBefore);
  EXPECT_EQ(FileBytes(Folder / "saved.wpb"), FileBytes(Folder / "direct.wpb"));
  EXPECT_EQ(W.Paper().Name(), Folder / "saved.wpb");
  EXPECT_FALSE(Frame->Commands().Changed(W));

  // Once saved, the same input is taken again.
  Frame->Commands().Run(TCommand::Negative);
  EXPECT_NE(DescribeDocument(W.Paper()), Before);
}

// What a save writes is the document when it began, whatever the live one
// does meanwhile: the copy shares tiles with it and must not see its edits.
TEST_F(BackgroundSaveTest, ASnapshotWritesThePictureAsItStoodWhenTaken) {
  FileAnswer = QString::fromStdString(WriteDrawing("drawing.wpe"));
  Click("EventImportItem");
  ReplayToEnd();
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  TPaper& P = W.Paper();
  P.Layers()->AddLayer(bmAdd);
  P.Layers()->FillLayerRect(1, 20, 20, 90, 60, 0x305070);
  P.RecompositeAll();
  for (const std::string Name : {"picture.wpb", "picture.bmp", "picture.png", "picture.jpg", "picture.ora"}) {
    SCOPED_TRACE(Name);
    const std::string Expected = Folder / ("expected-" + Name), Written = Folder / ("snapshot-" + Name);
    const bool Ora = Name.ends_with(".ora");
    ASSERT_TRUE(Ora ? SaveOra(P, Expected).Ok : SaveImage(P, Expected, W.Engine().Streams[0]).Ok);
    auto Snapshot = std::make_unique<TDocumentSnapshot>(P, W.Engine().Streams[0]);
    const std::string DocumentBefore = DescribeDocument(P);
    P.Layers()->NegateVisible();
    P.Layers()->FillLayerRect(0, 0, 0, 50, 50, 0x00FF00);
    P.RecompositeAll();
    bool Done = false;
    TBackgroundSave Save(std::move(Snapshot), Written, kDefaultJpegQuality, [&] { Done = true; });
    EXPECT_TRUE(Save.Wait().Ok);
    // Only the picture file can tell how far it is: by layers.
    EXPECT_EQ(Save.Percent(), Name.ends_with(".wpb") ? 100 : -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Done; }, 60000));
    EXPECT_EQ(FileBytes(Written), FileBytes(Expected));
    EXPECT_NE(DescribeDocument(P), DocumentBefore);
  }
}

TEST_F(BackgroundSaveTest, AFailedSaveIsReportedAndTheProgramTakesInputAgain) {
  TDrawWindow& W = OpenCanvas(64, 48);
  const std::string Before = DescribeDocument(W.Paper());
  for (const char* Name : {"picture.wpb", "picture.bmp", "picture.ora"}) {
    SCOPED_TRACE(Name);
    const QString Unwritable = Path(std::string("no-such-folder/") + Name);
    FileAnswer = Unwritable;
    Click("FileSaveAsItem");
    ASSERT_FALSE(Notices.empty());
    const QString Told = QString::fromStdString(Notices.back());
    EXPECT_TRUE(Told.startsWith(QString::fromStdString(Frame->Text("msgSaveFailed")))) << Told.toStdString();
    EXPECT_TRUE(Told.contains(Unwritable));
    EXPECT_EQ(W.Paper().Name(), Folder / "canvas.wpe");
  }
  Frame->Commands().Run(TCommand::Negative);
  EXPECT_NE(DescribeDocument(W.Paper()), Before);
}

}  // namespace
}  // namespace quillora::test
