/*
 * Controls the replay of a drawing window's recording from a bar laid over that window. The
 * engine's ReplayGate answers from Pace_, which the play button and speed box set. A timer calls
 * Refresh, which reads the position from Controller_ into the slider and texts; a slider move by
 * the user goes the other way through SeekTo, and Updating_ keeps the two directions apart. The
 * window's events pass through eventFilter, so a left press on a paused replay first asks whether
 * to cut the recording there.
 */
#include "app/windows/replay_bar.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/windows/draw_window.h"

namespace quillora {

namespace {

// How often the bar looks at the replay.
constexpr int kRefreshMs = 50;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// "0.25", "0.5", "1" ... "64".
QString SpeedNumber(int32_t Speed) { return QString::number(TReplayPace::StrokesPerSecond(Speed), 'g', 3); }

// A click on the groove goes to the event there, not a page further.
class TTimeline final : public QSlider {
 public:
  explicit TTimeline(QWidget* Parent) : QSlider(Qt::Horizontal, Parent) {}

 protected:
  void mousePressEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton) {
      QStyleOptionSlider Option;
      initStyleOption(&Option);
      const QRect Groove = style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderGroove, this);
      const QRect Handle = style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, this);
      if (!Handle.contains(Event->position().toPoint())) {
        // The handle's left edge can travel this far. With a groove of 210 from x 0 and a handle
        // of 10, a click at 105 gives 100 of 200, so a range of 1 to 101 goes to 51.
        const int Span = std::max(1, Groove.width() - Handle.width());
        const int At = int(Event->position().x()) - Groove.x() - Handle.width() / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), At, Span));
      }
    }
    // Called after the jump, so that the press finds the handle under the cursor and can drag it
    // on.
    QSlider::mousePressEvent(Event);
  }
};

}  // namespace

TReplayBar* TReplayBar::Attach(TDrawWindow& Window, TReplayBarHost Host) {
  // A canvas alone has nowhere to go.
  if (TRecordingIndex(Window.Engine().Streams[0].Memory()).EventCount() < 2) return nullptr;
  // Owned by the window, as its other controls are.
  auto* Bar = new TReplayBar(Window, std::move(Host));
  Bar->show();
  return Bar;
}

TReplayBar::TReplayBar(TDrawWindow& Window, TReplayBarHost Host)
    : QWidget(&Window), Window_(Window), Host_(std::move(Host)) {
  Controller_ = std::make_unique<TReplayController>(Window_.Engine());
  setAutoFillBackground(true);
  auto* Row = new QHBoxLayout(this);
  Row->setContentsMargins(6, 3, 6, 3);
  Play_ = new QToolButton(this);
  Play_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  SpeedLabel_ = new QLabel(this);
  Speed_ = new QComboBox(this);
  Timeline_ = new TTimeline(this);
  // Set before valueChanged is connected, so moving the value from 0 up to 1 seeks nothing.
  Timeline_->setRange(1, std::max(1, Controller_->Index().EventCount()));
  Timeline_->setPageStep(std::max(1, Controller_->Index().EventCount() / 20));
  Position_ = new QLabel(this);
  Row->addWidget(Play_);
  Row->addWidget(SpeedLabel_);
  Row->addWidget(Speed_);
  Row->addWidget(Timeline_, 1);
  Row->addWidget(Position_);

  // The pace needs to know whether a stroke comes next because its speeds are in strokes per
  // second.
  Window_.Engine().ReplayGate = [this] { return Pace_.Allow(Host_.Now(), Controller_->StrokeStartsNext()); };
  connect(Play_, &QToolButton::clicked, this, [this] { TogglePlay(); });
  // activated comes from the user's choice alone, so ApplyTexts can rebuild the list without
  // changing the speed.
  connect(Speed_, qOverload<int>(&QComboBox::activated), this, [this](int Index) { SpeedChosen(Index); });
  connect(Timeline_, &QSlider::valueChanged, this, [this](int Value) {
    if (!Updating_) SeekTo(Value);
  });
  Window_.installEventFilter(this);
  Timer_ = new QTimer(this);
  connect(Timer_, &QTimer::timeout, this, [this] { Refresh(); });
  Timer_->start(kRefreshMs);
  // The texts come before Place, which takes the bar's height from the size hint.
  ApplyTexts();
  Place();
  Refresh();
}

TReplayBar::~TReplayBar() = default;

void TReplayBar::ApplyTexts() {
  // Refresh calls this at each tick, so the joined texts serve as a key: the list is rebuilt when
  // one of them has changed, not every 50 ms.
  const std::string Texts = Text("replayPlay") + Text("replayPause") + Text("replayFastest") +
                            Text("replayStrokesPerSecond") + Text("replaySpeed");
  if (Texts == ShownTexts_) return;
  ShownTexts_ = Texts;
  SpeedLabel_->setText(Q(Text("replaySpeed")));
  // clear() loses the choice. On the first call there is none (-1), and the last entry, fastest,
  // is taken.
  const int Chosen = Speed_->currentIndex();
  Speed_->clear();
  for (int32_t S = 0; S < TReplayPace::kSpeedCount; ++S)
    Speed_->addItem(SpeedNumber(S) + " " + Q(Text("replayStrokesPerSecond")), S);
  Speed_->addItem(Q(Text("replayFastest")), TReplayPace::kFastest);
  Speed_->setCurrentIndex(Chosen >= 0 ? Chosen : Speed_->count() - 1);
}

void TReplayBar::Place() {
  // Above the horizontal scroll bar and left of the vertical one, whatever
  // edges the window puts them on.
  int Bottom = Window_.height(), Right = Window_.width();
  // A bar in the top or left half is ignored. In a window 600 high with the horizontal bar at 580,
  // a replay bar 30 high goes to 550.
  for (const QScrollBar* Bar : Window_.findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly)) {
    if (!Bar->isVisible()) continue;
    if (Bar->orientation() == Qt::Horizontal && Bar->y() > Window_.height() / 2) Bottom = Bar->y();
    if (Bar->orientation() == Qt::Vertical && Bar->x() > Window_.width() / 2) Right = Bar->x();
  }
  const int Height = sizeHint().height();
  setGeometry(0, Bottom - Height, Right, Height);
  raise();
}

void TReplayBar::Refresh() {
  TDrawingEngine& Engine = Window_.Engine();
  // This is final: nothing here starts the timer or shows the bar again, and the gate no longer
  // holds the engine back.
  if (!Controller_->Valid()) {
    // A stop cut the recording, or drawing went on after its end.
    Engine.ReplayGate = nullptr;
    Timer_->stop();
    hide();
    return;
  }
  ApplyTexts();
  Place();
  Controller_->Observe();
  const TRecordingIndex& Index = Controller_->Index();
  const int32_t Event = Controller_->CurrentEvent();
  const bool InStroke = Engine.Streams[size_t(Engine.LocalSlot())].InStroke();
  // A stroke in progress counts as well: 4 before this event and one open show as 5.
  const int32_t Stroke = Index.StrokesBefore(Event) + (InStroke ? 1 : 0);
  const bool AtEnd = !Engine.Replaying;
  Play_->setText(Q(Text(Pace_.Playing() && !AtEnd ? "replayPause" : "replayPlay")));
  Play_->setEnabled(!AtEnd);
  // setValue emits valueChanged, which without the flag would seek to the position just read.
  Updating_ = true;
  Timeline_->setValue(Event);
  Updating_ = false;
  Position_->setText(Q(Text("replayStroke")) + QString(" %1 / %2   ").arg(Stroke).arg(Index.StrokeCount()) +
                     Q(Text("replayEvent")) + QString(" %1 / %2").arg(Event).arg(Index.EventCount()));
}

void TReplayBar::TogglePlay() {
  if (Pace_.Playing())
    Pace_.Pause();
  else
    Pace_.Play(Host_.Now());
  Refresh();
}

void TReplayBar::SpeedChosen(int Index) {
  Pace_.SetSpeed(Speed_->itemData(Index).toInt(), Host_.Now());
}

void TReplayBar::SeekTo(int32_t N) {
  // Read before the seek, which can set a finished replay going again.
  const bool WasReplaying = Window_.Engine().Replaying;
  if (!Controller_->SeekTo(N)) return;
  // Back from the end one looks first; a playing replay plays on.
  if (!WasReplaying) Pace_.Pause();
  Pace_.SetSpeed(Pace_.Speed(), Host_.Now());
  Window_.Paper().UpdatePreview();
  Window_.RefreshView();
  if (!WasReplaying && Host_.ReplayChanged) Host_.ReplayChanged();
  Refresh();
}

bool TReplayBar::OfferDrawing() {
  TDrawingEngine& Engine = Window_.Engine();
  // True lets the press through: nothing is being replayed, the replay is running, or the
  // controller is no longer valid.
  if (!Engine.Replaying || Pace_.Playing() || !Controller_->Valid()) return true;
  if (!Host_.Confirm(Text("msgReplayDrawHere"))) return false;
  Controller_->CutHere();
  Engine.Paper.RecompositeAll();
  Window_.SetCaption(Engine.ReplayStoppedCaption());
  Window_.RefreshView();
  if (Host_.ReplayChanged) Host_.ReplayChanged();
  Refresh();
  return true;
}

bool TReplayBar::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true swallows the event, so a refused press does not reach the window, while an
  // agreed one goes on to it. The deferred Place is dropped if the bar is deleted first, as the
  // bar is the timer's context.
  if (Watched == &Window_) {
    // The window places its scroll bars once the resize is handled.
    if (Event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { Place(); });
    if (Event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton &&
        isVisible())
      return !OfferDrawing();
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace quillora
