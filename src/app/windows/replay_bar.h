#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "events/replay_controller.h"
#include "events/replay_pace.h"

class QComboBox;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace quillora {

class TDrawWindow;

// What a replay bar needs of the program around it.
struct TReplayBarHost {
  std::function<std::string(std::string_view Key)> Text;
  std::function<uint32_t()> Now;
  // Yes or No to a question.
  std::function<bool(const std::string& Question)> Confirm;
  // The replay started again or ended by the bar: the update step's pacing
  // and the tool windows follow.
  std::function<void()> ReplayChanged;
};

// The bar along the bottom of a drawing window that replays a recording:
// play and pause, the speed, a timeline of the recording's events to drag
// to any point, and where the replay stands in strokes and events. It paces
// the replay through the engine's gate, which the update step consults, so
// the update step runs as it always does; at the fastest speed the replay
// keeps its own pace. Drawing on a paused replay asks first, then cuts the
// recording at the picture shown. The bar hides once the recording changed.
class TReplayBar : public QWidget {
  Q_OBJECT

 public:
  // A bar owned by Window, which has just imported its recording.
  static TReplayBar* Attach(TDrawWindow& Window, TReplayBarHost Host);

  TReplayBar(TDrawWindow& Window, TReplayBarHost Host);
  // The window's engine is gone by now (the bar is its child): nothing of
  // it is touched here.
  ~TReplayBar() override;

  TReplayController& Controller() { return *Controller_; }
  TReplayPace& Pace() { return Pace_; }
  QToolButton* PlayButton() const { return Play_; }
  QComboBox* SpeedBox() const { return Speed_; }
  QSlider* Timeline() const { return Timeline_; }
  QLabel* Position() const { return Position_; }

  // Observes the replay and shows where it stands; the bar's timer calls it.
  void Refresh();
  // Goes to the point before event N and shows it.
  void SeekTo(int32_t N);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void TogglePlay();
  void SpeedChosen(int Index);
  void Place();
  void ApplyTexts();
  // A press on the picture of a paused replay: true to let it draw.
  bool OfferDrawing();
  std::string Text(std::string_view Key) const { return Host_.Text(Key); }

  TDrawWindow& Window_;
  TReplayBarHost Host_;
  std::unique_ptr<TReplayController> Controller_;
  TReplayPace Pace_;
  QToolButton* Play_ = nullptr;
  QComboBox* Speed_ = nullptr;
  QSlider* Timeline_ = nullptr;
  QLabel* Position_ = nullptr;
  QLabel* SpeedLabel_ = nullptr;
  QTimer* Timer_ = nullptr;
  bool Updating_ = false;
  std::string ShownTexts_;
};

}  // namespace quillora
