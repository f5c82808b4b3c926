#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quillora {

class TLanguage;

// Where the chat and network windows stand at creation: the chat window
// centred across the screen's work area with its bottom edge at the area's
// vertical middle; the network window 10 pixels below it, left edges level.
struct TChatPlacement {
  QRect Chat;
  QPoint Network;
};
TChatPlacement PlaceChatAndNetwork(const QRect& WorkArea, const QSize& ChatFrame);

// Where each control of the chat window stands for a client size, which is
// first held to at least 150 x 50.
struct TChatLayout {
  QRect Messages;
  QRect Members;
  QRect Label;
  QRect Edit;
};
TChatLayout ChatLayoutFor(QSize Client, int EditHeight, int LabelHeight);

// How many lines the message list keeps at most.
inline constexpr int kChatLinesKept = 5000;

// The session's messages and chat lines, the member list, and the field a
// chat line is typed into. Stays on top; resizable.
class TChatWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinClientWidth = 150;
  static constexpr int kMinClientHeight = 50;
  static constexpr int kDefaultWidth = 480;
  static constexpr int kDefaultHeight = 220;

  TChatWindow(TLanguage& Language, QWidget* Parent = nullptr);

  // MemoMsg.
  void ClearMessages();
  void AddMessage(const std::string& Line);
  QStringList Messages() const;
  // MemoList, top line first.
  void ShowMembers(const std::vector<std::string>& Lines);
  QStringList Members() const;

  QPlainTextEdit& MemoMsg() { return *MemoMsg_; }
  QPlainTextEdit& MemoList() { return *MemoList_; }
  QLineEdit& EditText() { return *EditText_; }
  QLabel& LabelMessage() { return *LabelMessage_; }

 signals:
  // Enter in the chat field with this text (possibly empty); the field has
  // been emptied.
  void LineEntered(const QString& Text);

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void EditTextKeyDown();

  QPlainTextEdit* MemoMsg_ = nullptr;
  QPlainTextEdit* MemoList_ = nullptr;
  QLineEdit* EditText_ = nullptr;
  QLabel* LabelMessage_ = nullptr;
};

}  // namespace quillora
