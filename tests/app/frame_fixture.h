#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/main_frame.h"
#include "core/settings_store.h"
#include "events/event_packet.h"
#include "temp_folder.h"

namespace quillora::test {

// A frame on the offscreen platform with settings in memory, per-user files
// in the test's own folder, a clock the test moves, and every question
// answered yes. The update step runs only when the test says so.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeFrame(); }
  void TearDown() override { DestroyFrame(); }

  void MakeFrame() {
    Frame = std::make_unique<TQuilloraMain>(Settings, TDataFolder(QString::fromStdString(Folder.Path().string())));
    Frame->SetAutoUpdate(false);
    Frame->SetClock([this] { return Clock; });
    Frame->SetAsk([this](const QString& Text) {
      Questions.push_back(Text.toStdString());
      return Answer;
    });
    Frame->SetInform([this](const QString& Text) { Notices.push_back(Text.toStdString()); });
    Frame->Commands().SetRunDialog([this](QDialog& D) { return RunDialog ? RunDialog(D) : int(QDialog::Accepted); });
    Frame->Commands().SetAskFileName([this](const TFileQuestion& Q) {
      FileQuestions.push_back(Q);
      return FileAnswer;
    });
    // The real event-file dialog and browser would wait for a person, or
    // open a page on the machine: a test that reaches either fails.
    Frame->SetChooseEventFile([] {
      ADD_FAILURE() << "the real event-file dialog was opened";
      return QString();
    });
    Frame->SetOpenUrl([](const QUrl& Url) {
      ADD_FAILURE() << "the browser was asked for " << Url.toString().toStdString();
      return false;
    });
    // A tool window's warning would wait for a person in a real box.
    Frame->ToolWindows().SetWarn([this](const QString&, const QString& Text) { Notices.push_back(Text.toStdString()); });
    Frame->resize(1000, 760);
    Frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    if (!Frame->FirstActivationDone()) Frame->Activate();
  }

  void DestroyFrame() {
    if (!Frame) return;
    Answer = true;
    Frame->close();
    Frame.reset();
  }

  // A recording of a Width x Height canvas and what Extra writes after it.
  std::string WriteRecording(const std::string& Name, int32_t Width, int32_t Height,
                             const std::function<void(TEventPacket&)>& Extra = {}) {
    TEventPacket P;
    P.WriteNewCanvas(Width, Height);
    if (Extra) Extra(P);
    P.WriteEnd();
    const std::string Path = Folder / Name;
    EXPECT_TRUE(P.ExportFile(Path));
    return Path;
  }

  // Steps the update loop until the active window's replay has ended.
  void ReplayToEnd() {
    TDrawWindow* W = Frame->ActiveDrawWindow();
    ASSERT_NE(W, nullptr);
    for (int i = 0; i < 10'000'000 && W->Engine().Replaying; ++i) Frame->Step().Run();
    ASSERT_FALSE(W->Engine().Replaying);
  }

  // A new document of the given size in its own drawing window, shown at 100 %.
  TDrawWindow& OpenCanvas(int32_t Width, int32_t Height) {
    EXPECT_TRUE(Frame->OpenByExtension(QString::fromStdString(WriteRecording("canvas.wpe", Width, Height))));
    ReplayToEnd();
    TDrawWindow* W = Frame->ActiveDrawWindow();
    QApplication::processEvents();
    return *W;
  }

  // The window point that shows picture point (X, Y), in logical pixels.
  static QPoint WindowPoint(TDrawWindow& W, int32_t X, int32_t Y) {
    const TViewPoint P = W.Paper().Display().PictureToWindow(W.ClientSize().Width, W.ClientSize().Height, {X, Y});
    const qreal Ratio = W.devicePixelRatioF();
    return QPoint(int(P.X / Ratio), int(P.Y / Ratio));
  }

  TempFolder Folder;
  MemorySettingsStore Settings;
  std::unique_ptr<TQuilloraMain> Frame;
  uint32_t Clock = 100000;
  bool Answer = true;
  std::vector<std::string> Questions;
  std::vector<std::string> Notices;
  // Dialogs: unset, each is answered OK as it stands.
  std::function<int(QDialog&)> RunDialog;
  // The file name every open and save dialog answers; empty for Cancel.
  QString FileAnswer;
  std::vector<TFileQuestion> FileQuestions;
};

}  // namespace quillora::test
