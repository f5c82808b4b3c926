/*
 * Builds the dialog that collects the settings of a timelapse video and keeps OK disabled while
 * they cannot be used. A change to one of the inputs runs Check, which takes the current settings
 * from Options, has CheckTimelapseOptions judge them and shows the reason it returns. Callers read
 * the result from Options too, so they get the settings in the form that was checked. The texts
 * are picked once, in the constructor, by the language passed in.
 */
#include "app/dialogs/timelapse_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/language/language.h"

namespace quillora {

namespace {

// The dialog's texts, Korean and English.
struct TText {
  // Both texts must be UTF-8 bytes, since they are decoded with fromUtf8.
  const char* Korean;
  const char* English;
};
constexpr TText kTitle{"타임랩스", "Timelapse"};
constexpr TText kVideo{"동영상 파일 (MP4):", "Video file (MP4):"};
constexpr TText kBrowse{"찾아보기...", "Browse..."};
constexpr TText kSeconds{"길이 (초):", "Length (seconds):"};
constexpr TText kFps{"초당 프레임:", "Frames a second:"};
constexpr TText kSize{"프레임 크기:", "Frame size:"};
constexpr TText kHold{"완성된 그림 (초):", "Finished picture held (seconds):"};
constexpr TText kFrames{"프레임을 PNG로 폴더에도 저장", "Also write every frame as PNG into a folder"};
// The pattern in brackets is what the file dialog filters by, so it stays the same in both
// languages.
constexpr TText kVideoFilter{"MP4 동영상 (*.mp4)", "MP4 video (*.mp4)"};

}  // namespace

TTimelapseDialog::TTimelapseDialog(int Language, const QString& VideoFile, QWidget* Parent)
    : QDialog(Parent), Language_(Language) {
  // A language other than Korean gets the English text. The lambda captures only this, so the
  // browse handler can keep a copy of it after the constructor has returned.
  auto Text = [this](const TText& T) {
    return QString::fromUtf8(Language_ == TLanguage::kKorean ? T.Korean : T.English);
  };
  setObjectName("TimelapseDialog");
  setWindowTitle(Text(kTitle));
  // The starting values come from the options struct itself, so the dialog has no second set of
  // defaults to maintain.
  const TTimelapseOptions Defaults;

  Video_ = new QLineEdit(VideoFile, this);
  BrowseVideo_ = new QPushButton(Text(kBrowse), this);
  auto* VideoRow = new QHBoxLayout;
  VideoRow->addWidget(Video_, 1);
  VideoRow->addWidget(BrowseVideo_);
  connect(BrowseVideo_, &QPushButton::clicked, this, [this, Text] {
    const QString Chosen = QFileDialog::getSaveFileName(this, QString(), Video_->text(), Text(kVideoFilter));
    // A cancelled dialog returns an empty string and leaves the field alone. "clip" becomes
    // "clip.mp4", while "clip.MP4" stays as it is.
    if (!Chosen.isEmpty()) Video_->setText(Chosen.endsWith(".mp4", Qt::CaseInsensitive) ? Chosen : Chosen + ".mp4");
  });

  Seconds_ = new QDoubleSpinBox(this);
  Seconds_->setRange(0.1, kMaxTimelapseSeconds);
  Seconds_->setDecimals(1);
  Seconds_->setValue(Defaults.Seconds);
  Fps_ = new QSpinBox(this);
  Fps_->setRange(1, kMaxTimelapseFramesPerSecond);
  Fps_->setValue(Defaults.FramesPerSecond);
  Width_ = new QSpinBox(this);
  Height_ = new QSpinBox(this);
  for (QSpinBox* Side : {Width_, Height_}) {
    // The range has to come before the values below: a QSpinBox starts with a maximum of 99 and
    // would cut a larger size to it.
    Side->setRange(2, kMaxTimelapseSide);
    // The arrows move by two, from 640 to 642; a typed odd number is not rounded and reaches
    // CheckTimelapseOptions as it is.
    Side->setSingleStep(2);
  }
  Width_->setValue(Defaults.Width);
  Height_->setValue(Defaults.Height);
  auto* SizeRow = new QHBoxLayout;
  SizeRow->addWidget(Width_);
  SizeRow->addWidget(new QLabel("x", this));
  SizeRow->addWidget(Height_);
  SizeRow->addStretch(1);
  Hold_ = new QDoubleSpinBox(this);
  // Unlike the length, the hold may be 0.
  Hold_->setRange(0, kMaxTimelapseSeconds);
  Hold_->setDecimals(1);
  Hold_->setValue(Defaults.HoldSeconds);

  WriteFrames_ = new QCheckBox(Text(kFrames), this);
  Folder_ = new QLineEdit(this);
  BrowseFolder_ = new QPushButton(Text(kBrowse), this);
  auto* FolderRow = new QHBoxLayout;
  FolderRow->addWidget(Folder_, 1);
  FolderRow->addWidget(BrowseFolder_);
  for (QWidget* W : {static_cast<QWidget*>(Folder_), static_cast<QWidget*>(BrowseFolder_)}) {
    // Disabled by hand, because toggled fires only on a change and the check box starts unchecked.
    W->setEnabled(false);
    connect(WriteFrames_, &QCheckBox::toggled, W, &QWidget::setEnabled);
  }
  connect(BrowseFolder_, &QPushButton::clicked, this, [this] {
    const QString Chosen = QFileDialog::getExistingDirectory(this, QString(), Folder_->text());
    if (!Chosen.isEmpty()) Folder_->setText(Chosen);
  });

  auto* Form = new QFormLayout;
  Form->addRow(Text(kVideo), VideoRow);
  Form->addRow(Text(kSeconds), Seconds_);
  Form->addRow(Text(kFps), Fps_);
  Form->addRow(Text(kSize), SizeRow);
  Form->addRow(Text(kHold), Hold_);

  Problem_ = new QLabel(this);
  Problem_->setStyleSheet("color: red");
  Problem_->setWordWrap(true);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Ok_ = Buttons->button(QDialogButtonBox::Ok);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(WriteFrames_);
  Layout->addLayout(FolderRow);
  Layout->addWidget(Problem_);
  Layout->addWidget(Buttons);

  // Connected last, when Problem_ and Ok_ exist and the defaults are in place, so Check does not
  // run on a half-built dialog.
  for (QLineEdit* E : {Video_, Folder_}) connect(E, &QLineEdit::textChanged, this, [this] { Check(); });
  for (QDoubleSpinBox* S : {Seconds_, Hold_}) connect(S, &QDoubleSpinBox::valueChanged, this, [this] { Check(); });
  for (QSpinBox* S : {Fps_, Width_, Height_}) connect(S, &QSpinBox::valueChanged, this, [this] { Check(); });
  connect(WriteFrames_, &QCheckBox::toggled, this, [this] { Check(); });
  // The defaults were set before the connections, so the first message and the state of OK need
  // this call.
  Check();
}

TTimelapseOptions TTimelapseDialog::Options() const {
  TTimelapseOptions O;
  O.VideoFile = Video_->text().trimmed().toStdString();
  O.Seconds = Seconds_->value();
  O.FramesPerSecond = Fps_->value();
  O.Width = Width_->value();
  O.Height = Height_->value();
  O.HoldSeconds = Hold_->value();
  // Text left in the folder field is ignored while the box is unchecked; FramesFolder then keeps
  // its default.
  if (WriteFrames_->isChecked()) O.FramesFolder = Folder_->text().trimmed().toStdString();
  return O;
}

void TTimelapseDialog::Check() {
  TTimelapseOptions O = Options();
  // A folder asked for but not named is a choice not yet made.
  const bool FolderMissing = WriteFrames_->isChecked() && O.FramesFolder.empty();
  // With the folder still missing the reason starts out empty, so OK can be disabled without a red
  // message about the folder.
  std::string Why = FolderMissing ? std::string() : CheckTimelapseOptions(O);
  // Looked at only when no other reason was found, so an earlier one is not overwritten.
  // "clip.avi" is refused here, "clip.MP4" passes, and an empty name is left to
  // CheckTimelapseOptions.
  if (Why.empty() && !O.VideoFile.empty() && !QString::fromStdString(O.VideoFile).endsWith(".mp4", Qt::CaseInsensitive))
    Why = "the video file must end in .mp4";
  Problem_->setText(QString::fromStdString(Why));
  Ok_->setEnabled(Why.empty() && !FolderMissing);
}

}  // namespace quillora
