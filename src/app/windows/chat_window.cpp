/*
 * Builds the chat window and keeps its four controls in place. The geometry comes from two free
 * functions that touch no widget, so it follows from sizes alone. Lines come in through AddMessage
 * and ShowMembers; a typed line goes out through the LineEntered signal and is not added to the
 * message list here. The controls are children of the window, so Qt deletes them with it.
 */
#include "app/windows/chat_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/language/language.h"
#include "net/session.h"

namespace quillora {

namespace {

constexpr int kMemberListWidth = 100;
constexpr int kBottomBand = 30;
constexpr int kLabelFromBottom = 22;
constexpr int kEditFromBottom = 25;
constexpr int kEditNarrower = 65;
constexpr int kLabelLeft = 4;
// The field ends 5 pixels short of the right edge.
constexpr int kEditLeft = kEditNarrower - 5;
constexpr int kGapBelowChat = 10;

// An empty document still splits into one empty string, so that case is cleared to give an empty
// list. Blank lines among others stay as entries.
QStringList MemoLines(const QPlainTextEdit& Memo) {
  QStringList Out = Memo.toPlainText().split('\n');
  if (Memo.document()->isEmpty()) Out.clear();
  return Out;
}

}  // namespace

// For a work area of 1920 x 1040 at the origin and a 490 x 250 frame, Left is 715 and Bottom 520:
// the chat window starts at y 270 and the network window at (715, 530).
TChatPlacement PlaceChatAndNetwork(const QRect& WorkArea, const QSize& ChatFrame) {
  const int Left = WorkArea.left() + (WorkArea.width() - ChatFrame.width()) / 2;
  const int Bottom = WorkArea.top() + WorkArea.height() / 2;
  const QRect Chat(Left, Bottom - ChatFrame.height(), ChatFrame.width(), ChatFrame.height());
  return {Chat, QPoint(Left, Chat.top() + Chat.height() + kGapBelowChat)};
}

// At 480 x 220 the messages take 380 x 190 and the members the 100 columns to their right. The
// field starts at (60, 195) and is 415 wide; the label runs from x 4 to 58, just short of it.
// Capping the field's height at 23 keeps it inside the bottom band.
TChatLayout ChatLayoutFor(QSize Client, int EditHeight, int LabelHeight) {
  const int W = std::max(Client.width(), TChatWindow::kMinClientWidth);
  const int H = std::max(Client.height(), TChatWindow::kMinClientHeight);
  TChatLayout L;
  L.Messages = QRect(0, 0, W - kMemberListWidth, H - kBottomBand);
  L.Members = QRect(W - kMemberListWidth, 0, kMemberListWidth, H - kBottomBand);
  L.Label = QRect(kLabelLeft, H - kLabelFromBottom, kEditLeft - kLabelLeft - 2, LabelHeight);
  L.Edit = QRect(kEditLeft, H - kEditFromBottom, W - kEditNarrower, std::min(EditHeight, kEditFromBottom - 2));
  return L;
}

TChatWindow::TChatWindow(TLanguage& Language, QWidget* Parent)
    : QWidget(Parent, Qt::Tool) {
  setObjectName("ChatWindow");
  setMinimumSize(kMinClientWidth, kMinClientHeight);
  resize(kDefaultWidth, kDefaultHeight);

  MemoMsg_ = new QPlainTextEdit(this);
  MemoMsg_->setObjectName("MemoMsg");
  MemoMsg_->setReadOnly(true);
  // However fast lines come, the list keeps only the latest.
  MemoMsg_->setMaximumBlockCount(kChatLinesKept);
  MemoMsg_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoList_ = new QPlainTextEdit(this);
  MemoList_->setObjectName("MemoList");
  MemoList_->setReadOnly(true);
  MemoList_->setLineWrapMode(QPlainTextEdit::NoWrap);
  EditText_ = new QLineEdit(this);
  EditText_->setObjectName("EditText");
  EditText_->setMaxLength(kMaxChatCharacters);
  LabelMessage_ = new QLabel(this);
  LabelMessage_->setObjectName("LabelMessage");
  connect(EditText_, &QLineEdit::returnPressed, this, [this] { EditTextKeyDown(); });

  Language.Bind(this, "ChatWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  Language.Bind(LabelMessage_, "ChatWindow.LabelMessage",
                [this](const QString& Text) { LabelMessage_->setText(Text); });
}

void TChatWindow::EditTextKeyDown() {
  // The text is taken before the field is cleared, and the signal goes out last, so a receiver
  // finds the field already empty.
  const QString Text = EditText_->text();
  EditText_->clear();
  emit LineEntered(Text);
}

void TChatWindow::ClearMessages() { MemoMsg_->clear(); }

void TChatWindow::AddMessage(const std::string& Line) {
  MemoMsg_->appendPlainText(QString::fromStdString(Line));
  // Jumps to the newest line, even when the reader had scrolled back.
  MemoMsg_->verticalScrollBar()->setValue(MemoMsg_->verticalScrollBar()->maximum());
}

QStringList TChatWindow::Messages() const { return MemoLines(*MemoMsg_); }

void TChatWindow::ShowMembers(const std::vector<std::string>& Lines) {
  QStringList Text;
  for (const std::string& Line : Lines) Text << QString::fromStdString(Line);
  MemoList_->setPlainText(Text.join('\n'));
}

QStringList TChatWindow::Members() const { return MemoLines(*MemoList_); }

void TChatWindow::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  const TChatLayout L = ChatLayoutFor(Event->size(), EditText_->sizeHint().height(), LabelMessage_->sizeHint().height());
  MemoMsg_->setGeometry(L.Messages);
  MemoList_->setGeometry(L.Members);
  LabelMessage_->setGeometry(L.Label);
  EditText_->setGeometry(L.Edit);
}

}  // namespace quillora
