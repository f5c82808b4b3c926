#include "app/language/help_window.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringList>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

#include "app/language/language.h"

namespace quillora {
namespace {

// Room for every line of either language, so switching never cuts a line or
// needs a scroll bar. Laid out by a document, since Hangul and kana come from
// a fallback font with its own widths and line heights.
QSize TextRoom(const QPlainTextEdit& Memo) {
  QTextDocument Document;
  Document.setDefaultFont(Memo.font());
  Document.setDocumentMargin(Memo.document()->documentMargin());
  QSizeF Room;
  for (bool Korean : {true, false}) {
    QStringList Lines;
    for (const THelpLine& Line : HelpLines()) {
      const std::string_view Text = Korean ? Line.Korean : Line.English;
      Lines << QString::fromUtf8(Text.data(), qsizetype(Text.size()));
    }
    Document.setPlainText(Lines.join('\n'));
    Room = Room.expandedTo(Document.size());
  }
  // The editor scrolls by whole lines and keeps the cursor's width free: one
  // spare line and character keep both scroll bars away.
  const QFontMetrics Metrics(Memo.font());
  const int Frame = 2 * Memo.frameWidth();
  return {int(std::ceil(Room.width())) + Frame + Memo.cursorWidth() + Metrics.averageCharWidth(),
          int(std::ceil(Room.height())) + Frame + Metrics.lineSpacing()};
}

}  // namespace

TEzHelpWindow::TEzHelpWindow(TLanguage& Language, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog), Language_(Language) {
  setObjectName("EzHelpWindow");
  Tabs_ = new QTabWidget(this);
  auto* Page = new QWidget;
  Page->setObjectName("TabSheet1");
  Memo1_ = new QPlainTextEdit(Page);
  Memo1_->setObjectName("Memo1");
  Memo1_->setReadOnly(true);
  Memo1_->setAttribute(Qt::WA_InputMethodEnabled, false);
  Memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1_->setMinimumSize(TextRoom(*Memo1_));
  auto* PageLayout = new QVBoxLayout(Page);
  PageLayout->addWidget(Memo1_);
  Tabs_->addTab(Page, QString());
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Tabs_);

  Language_.Bind(this, "EzHelpWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  Language_.Bind(this, "EzHelpWindow.TabSheet1", [this](const QString& Text) { ShowLanguage(Text); });

  adjustSize();
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
}

void TEzHelpWindow::ShowLanguage(const QString& TabCaption) {
  Memo1_->clear();
  Tabs_->setTabText(0, TabCaption);
  for (const std::string& Line : Language_.HelpText()) Memo1_->appendPlainText(QString::fromStdString(Line));
  Memo1_->moveCursor(QTextCursor::Start);
}

}  // namespace quillora
