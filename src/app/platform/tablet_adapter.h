#pragma once

#include <QObject>
#include <QPoint>
#include <optional>

#include "brush/tablet.h"

class QTabletEvent;

namespace quillora {

// One pen packet as the drawing window takes it.
struct TPenPacket {
  float X = 0.0f;  // screen pixels (Qt's global, device-independent ones)
  float Y = 0.0f;
  float Pressure = 0.0f;     // 0..1; 0 for a hovering pen
  float Orientation = 0.0f;  // the altitude ratio: below 0 for the eraser end
  bool InProximity = false;
};

// Qt's tablet events as the tablet driver of TWinTab32: each event becomes
// a driver sample and the message handed to TWinTab32::HandleMessage, so the
// program reads pressure and orientation the one way. Proximity comes from
// the application object, where Qt sends it; the adapter watches it from
// construction on when an application exists.
class TTabletAdapter : public QObject {
  Q_OBJECT

 public:
  explicit TTabletAdapter(QObject* Parent = nullptr);
  ~TTabletAdapter() override;

  // Opens the context over the whole virtual desktop (activation). The
  // correction rectangle is passed on and not used.
  void OpenContext(TWindowHandle Window, int32_t CorrectX = 0, int32_t CorrectY = 0, int32_t CorrectWidth = 100,
                   int32_t CorrectHeight = 100);
  void CloseContext();
  bool ContextOpen() const { return tablet_.Context() != 0; }

  // The packet a tablet event delivers; nothing while no context is open
  // (the event is then left to become mouse input).
  std::optional<TPenPacket> HandleTabletEvent(const QTabletEvent& Event);
  // TabletEnterProximity / TabletLeaveProximity.
  void HandleProximity(bool Entering);

  // True once a tablet event was seen or while a context is open; otherwise
  // the mouse draws at full pressure.
  bool Enabled() const { return seenTablet_ || ContextOpen(); }
  bool InProximity() const { return tablet_.InProximity(); }
  const TWinTab32& Tablet() const { return tablet_; }

  bool eventFilter(QObject* Watched, QEvent* Event) override;

 signals:
  // The platform said the pen left the sensing range; no packet follows
  // that could say so.
  void LeftProximity();

 private:
  TPenPacket Packet() const;

  TQueuedTabletDriver* driver_;  // owned by tablet_
  TWinTab32 tablet_;
  QPoint origin_;  // the virtual desktop's top left, driver coordinates start there
  bool seenTablet_ = false;
};

}  // namespace quillora
