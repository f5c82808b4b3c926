#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "app/windows/layer_list.h"

class QKeyEvent;
class QMenu;
class QPainter;
class QResizeEvent;
class QMenuBar;
class QScrollBar;
class QStatusBar;
class QTimer;

namespace quillora {

class SettingsStore;
class TDrawingEngine;
class TPaper;
class TToolWindowHost;

// The stay-on-top list of the active document's layers, top layer first,
// with its menu of layer commands; the list itself is a TLayerList.
class TLayerWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWindowWidth = 210;
  static constexpr int kMinHeight = 120;
  static constexpr int kDefaultHeight = 169;
  static constexpr int kTimerInterval = 100;

  explicit TLayerWindow(TToolWindowHost& Host, QWidget* Parent = nullptr);

  // Draws the paper's rows, or clears the list without one.
  void RefreshList(const TPaper* Paper);
  void RefreshList();  // the active document's
  void ClearList();
  void PlaceDefault();
  void Place(const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;
  // The update loop's caption and status texts.
  void ShowMemory(const QString& Caption, const QString& Status);
  void RunCommand(TLayerCommand Command);

  TLayerList& List() { return List_; }
  QScrollBar& ScrollBar() { return *ScrollBar_; }
  QWidget& ListView() { return *View_; }
  QMenuBar& MenuBar() { return *MenuBar_; }
  QStatusBar& StatusBar() { return *Status_; }
  const QTimer& DragTimer() const { return *Timer_; }
  // The list as drawn, at the ratio.
  QImage ListImage(qreal DevicePixelRatio);

  // The list view's input, in its coordinates.
  void ListPressed(int32_t X, int32_t Y, bool Ctrl);
  void ListMoved(int32_t X, int32_t Y);
  // The tooltip at list point (X, Y): the layer, its mode and opacity, and what the column does.
  QString ListHint(int32_t X, int32_t Y) const;
  void ListReleased(int32_t Y);
  void PaintList(QPainter& P);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  struct TArt {
    qreal Ratio = 0;
    std::array<QImage, 2> Eyes;  // hidden, shown
    std::array<QImage, 4> Badges;
    QImage Template;
  };
  // The active engine when the window may act: a document that is not replaying.
  TDrawingEngine* ActingEngine() const;
  void Apply(const TLayerOutcome& Outcome);
  void BuildMenu();
  void UpdateEnabling(QMenu* Menu);
  const TArt& ArtAt(qreal Ratio);
  void DrawRow(QPainter& P, const TPaper& Paper, int32_t Y, int32_t Index);
  void TimerTick();

  TToolWindowHost& Host_;
  TLayerList List_;
  QMenuBar* MenuBar_ = nullptr;
  QWidget* View_ = nullptr;
  QScrollBar* ScrollBar_ = nullptr;
  QStatusBar* Status_ = nullptr;
  QTimer* Timer_ = nullptr;
  bool Cleared_ = true;  // the list shows no document
  TArt Art_;
};

}  // namespace quillora
