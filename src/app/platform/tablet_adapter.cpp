/*
 * Feeds Qt tablet events to a driver as samples, lets the tablet object handle the message that
 * comes back, and reads the pen's state from it as a packet. Positions are shifted by the
 * desktop's origin on the way in and shifted back on the way out, and OpenContext is where that
 * origin is set. Proximity takes a second path, through an event filter on the application object.
 */
#include "app/platform/tablet_adapter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>

namespace quillora {

namespace {

// Hands out a raw pointer before ownership goes to the caller, so Driver stays valid only as long
// as the returned object lives.
std::unique_ptr<TTabletDriver> MakeDriver(TQueuedTabletDriver*& Driver) {
  auto Made = std::make_unique<TQueuedTabletDriver>(TScreenSize{1, 1});
  Driver = Made.get();
  return Made;
}

// The virtual desktop, in the device-independent pixels of Qt's global positions.
QRect Desktop() {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  if (Screen == nullptr) return QRect(0, 0, 1, 1);
  return Screen->virtualGeometry();
}

}  // namespace

TTabletAdapter::TTabletAdapter(QObject* Parent) : QObject(Parent), tablet_(MakeDriver(driver_)) {
  if (QCoreApplication* App = QCoreApplication::instance()) App->installEventFilter(this);
}

TTabletAdapter::~TTabletAdapter() {
  if (QCoreApplication* App = QCoreApplication::instance()) App->removeEventFilter(this);
}

void TTabletAdapter::OpenContext(TWindowHandle Window, int32_t CorrectX, int32_t CorrectY, int32_t CorrectWidth,
                                 int32_t CorrectHeight) {
  // Driver coordinates start at the desktop's top left, which lies left of
  // or above 0 when a screen sits there.
  const QRect Area = Desktop();
  origin_ = Area.topLeft();
  driver_->SetScreenSize({std::max(Area.width(), 1), std::max(Area.height(), 1)});
  tablet_.OpenContext(Window, CorrectX, CorrectY, CorrectWidth, CorrectHeight);
}

void TTabletAdapter::CloseContext() { tablet_.CloseContext(); }

std::optional<TPenPacket> TTabletAdapter::HandleTabletEvent(const QTabletEvent& Event) {
  seenTablet_ = true;
  // A pen sends packets only from within sensing range, whether or not the
  // platform told us it came near.
  if (!tablet_.InProximity()) HandleProximity(true);
  TTabletSample Sample;
  const QPointF Global = Event.globalPosition();
  // With a screen whose left edge is at -1920, a pen at global x -1900 gives sample x 20; Packet()
  // adds -1920 again.
  Sample.X = Global.x() - origin_.x();
  Sample.Y = Global.y() - origin_.y();
  Sample.Pressure = Event.pressure();
  Sample.Eraser = Event.pointerType() == QPointingDevice::PointerType::Eraser;
  const std::optional<TWindowMessage> Message =
      driver_->PushSample(Sample, uint32_t(Event.timestamp()));
  if (!Message || !tablet_.HandleMessage(*Message)) return std::nullopt;
  return Packet();
}

void TTabletAdapter::HandleProximity(bool Entering) {
  seenTablet_ = true;
  if (const std::optional<TWindowMessage> Message = driver_->PushProximity(Entering))
    tablet_.HandleMessage(*Message);
}

bool TTabletAdapter::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::TabletEnterProximity) HandleProximity(true);
  if (Event->type() == QEvent::TabletLeaveProximity) {
    HandleProximity(false);
    emit LeftProximity();
  }
  // The base class returns false, so the proximity event still reaches its receiver.
  return QObject::eventFilter(Watched, Event);
}

TPenPacket TTabletAdapter::Packet() const {
  TPenPacket P;
  P.X = float(double(tablet_.TabletX()) + origin_.x());
  P.Y = float(double(tablet_.TabletY()) + origin_.y());
  P.Pressure = tablet_.Pressure();
  P.Orientation = tablet_.AltitudeRatio();
  P.InProximity = tablet_.InProximity();
  return P;
}

}  // namespace quillora
