/*
 * Turns pen-tablet packets into the current pen position, pressure and tilt, and supplies a driver
 * that makes such packets from pushed samples. TWinTab32 loads a driver, opens a context for a
 * window and, for each packet message, fetches the packet by its serial number, decodes it and
 * stores the values that Pressure and AltitudeRatio later scale. TQueuedTabletDriver works the
 * other way: PushSample queues a packet and returns the window message that leads HandleMessage to
 * it. Both need an open context first, and a packet stays in the queue until it is fetched,
 * discarded or pushed out.
 */
#include "brush/tablet.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace quillora {

namespace {

constexpr int32_t kMissingAxisMax = 0xFFFF;
constexpr int kFieldCount = kTabletPacketSize / 4;

// Assembles the bytes by shifts, so the result does not depend on the host's byte order: 34 12 00
// 00 in hex reads as 0x1234.
uint32_t ReadLittle(const TTabletPacketBytes& bytes, int field) {
  const size_t at = size_t(field) * 4;
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void WriteLittle(TTabletPacketBytes& bytes, int field, uint32_t value) {
  const size_t at = size_t(field) * 4;
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Fields in packet order, so decoding and encoding cannot drift apart.
template <typename Packet, typename Visit>
void ForEachField(Packet& p, Visit visit) {
  visit(0, p.Context);
  visit(1, p.Status);
  visit(2, p.Time);
  visit(3, p.Changed);
  visit(4, p.Serial);
  visit(5, p.Cursor);
  visit(6, p.Buttons);
  visit(7, p.X);
  visit(8, p.Y);
  visit(9, p.Z);
  visit(10, p.NormalPressure);
  visit(11, p.TangentPressure);
  visit(12, p.Azimuth);
  visit(13, p.Altitude);
  visit(14, p.Twist);
  // Catches a packet size that no longer matches the 15 fields, but not a wrong or repeated index
  // above.
  static_assert(kFieldCount == 15);
}

// A maximum of 0 means the device lacks the axis; the stand-in keeps every
// later division defined.
void TakeAxis(int32_t reported, int32_t& max, bool& has) {
  has = reported != 0;
  max = has ? reported : kMissingAxisMax;
}

}  // namespace

TTabletPacket DecodeTabletPacket(const TTabletPacketBytes& bytes) {
  TTabletPacket packet;
  ForEachField(packet, [&](int field, auto& value) {
    // Converts to each field's own type, so a signed field gets its sign back: the bits 0xFFFFFFFF
    // become -1.
    value = static_cast<std::remove_reference_t<decltype(value)>>(ReadLittle(bytes, field));
  });
  return packet;
}

TTabletPacketBytes EncodeTabletPacket(const TTabletPacket& packet) {
  TTabletPacketBytes bytes{};
  ForEachField(packet, [&](int field, const auto& value) {
    WriteLittle(bytes, field, static_cast<uint32_t>(value));
  });
  return bytes;
}

// Once this has run, tabletPresent_ being true implies a loaded, non-null driver_, and the other
// methods test just the flag before using the pointer.
TWinTab32::TWinTab32(std::unique_ptr<TTabletDriver> driver) : driver_(std::move(driver)) {
  tabletPresent_ = driver_ && driver_->Load();
  if (!tabletPresent_) driver_.reset();
}

// The body runs before the members are destroyed, so the driver still exists when its context is
// closed.
TWinTab32::~TWinTab32() { CloseContext(); }

void TWinTab32::OpenContext(TWindowHandle window, int32_t /*correctX*/, int32_t /*correctY*/,
                            int32_t /*correctWidth*/, int32_t /*correctHeight*/) {
  if (!tabletPresent_) return;
  // Reopening replaces the context instead of leaving the old one with the driver.
  CloseContext();
  // By now the earlier context is closed, so returning here leaves no context open.
  if (!driver_->ServiceAvailable()) return;
  window_ = window;

  const TTabletDeviceInfo device = driver_->DeviceInfo();
  pressureMax_ = device.PressureMax;
  TakeAxis(device.AzimuthMax, azimuthMax_, hasAzimuth_);
  TakeAxis(device.AltitudeMax, altitudeMax_, hasAltitude_);
  TakeAxis(device.TwistMax, twistMax_, hasTwist_);

  // Output in screen pixels with y growing downwards.
  const TScreenSize screen = driver_->ScreenSize();
  TTabletContext context = driver_->DefaultContext();
  // Adds to the driver's default options instead of replacing them.
  context.Options |= kTabletContextOptions;
  context.MessageBase = kTabletPacketMessage;
  context.PacketData = kTabletPacketData;
  context.PacketMode = kTabletPacketMode;
  context.MoveMask = kTabletPacketData;
  // Reports releases for the same buttons whose presses are reported.
  context.ButtonUpMask = context.ButtonDownMask;
  context.OutOriginX = 0;
  context.OutOriginY = 0;
  context.OutExtentX = screen.Width;
  context.OutExtentY = -screen.Height;
  context.SysOriginX = 0;
  context.SysOriginY = 0;
  context.SysExtentX = screen.Width;
  context.SysExtentY = screen.Height;

  // Handle 0 means that opening failed, and it is also how CloseContext recognises that there is
  // nothing to close.
  context_ = driver_->Open(window, context, true);
  if (context_ == 0) return;

  // Asks for the longest queue first and settles for the first size the driver accepts. If it
  // refuses them all, queueLength_ stays 0.
  for (int32_t packets = kTabletQueueRequest; packets >= 1; --packets) {
    if (driver_->SetQueueSize(context_, packets)) {
      queueLength_ = packets;
      break;
    }
  }
}

// Clearing the handle makes a second call harmless, as when the destructor follows an explicit
// close. The axis ranges and last pen values are kept.
void TWinTab32::CloseContext() {
  if (context_ == 0) return;
  driver_->Close(context_);
  context_ = 0;
  queueLength_ = 0;
}

// True means a packet was fetched and the pen values are new. A failed fetch leaves the previous
// values in place, and a proximity message updates its flag but still returns false.
bool TWinTab32::HandleMessage(const TWindowMessage& message) {
  if (!tabletPresent_) return false;
  bool delivered = false;
  if (message.Id == kTabletPacketMessage) {
    TTabletPacketBytes bytes{};
    if (driver_->Packet(TTabletContextHandle(message.Second), uint32_t(message.First), bytes)) {
      const TTabletPacket packet = DecodeTabletPacket(bytes);
      tabletX_ = float(double(uint32_t(packet.X)));
      tabletY_ = float(double(uint32_t(packet.Y)));
      rawPressure_ = packet.NormalPressure;
      azimuth_ = packet.Azimuth;
      altitude_ = packet.Altitude;
      twist_ = packet.Twist;
      delivered = true;
    }
  } else if (message.Id == kTabletProximityMessage) {
    // The low 16 bits tell entering (non-zero) from leaving (zero).
    inProximity_ = (uintptr_t(message.Second) & 0xFFFF) != 0;
  }
  driver_->DiscardOldest(context_, 1);
  return delivered;
}

float TWinTab32::Pressure() const {
  // Without a pressure range (no driver, no context yet, a device without the
  // axis) the pen draws at full pressure, as the mouse does.
  if (pressureMax_ <= 0) return 1.0f;
  return float(double(rawPressure_) / double(pressureMax_));
}

// Keeps the sign of the altitude, so an eraser sample from TQueuedTabletDriver gives -1 and a pen
// tip 1.
float TWinTab32::AltitudeRatio() const {
  if (altitudeMax_ == 0) return 0.0f;
  return float(double(altitude_) / double(altitudeMax_));
}

TQueuedTabletDriver::TQueuedTabletDriver(TScreenSize screen, int32_t queueLimit)
    : screen_(screen), queueLimit_(queueLimit) {}

TTabletDeviceInfo TQueuedTabletDriver::DeviceInfo() {
  // Azimuth and twist are not fed, so the device reports it lacks them.
  return {kPressureMax, 0, kAltitudeMax, 0};
}

// There is one context with one fixed handle, so opening again replaces it. Serial numbers are not
// restarted, which keeps a late message from the old context from matching a new packet.
TTabletContextHandle TQueuedTabletDriver::Open(TWindowHandle window,
                                               const TTabletContext& context, bool enabled) {
  window_ = window;
  context_ = context;
  enabled_ = enabled;
  open_ = true;
  // Starting size until SetQueueSize is accepted: 8 or the limit if that is lower, but at least 1,
  // so a limit of 3 gives 3.
  queueSize_ = std::min(8, std::max(queueLimit_, 1));
  queue_.clear();
  return kContextHandle;
}

void TQueuedTabletDriver::Close(TTabletContextHandle context) {
  if (!IsOpen(context)) return;
  open_ = false;
  queue_.clear();
}

// A refusal changes nothing, and TWinTab32 answers it by asking for one packet less. Success drops
// whatever was queued.
bool TQueuedTabletDriver::SetQueueSize(TTabletContextHandle context, int32_t packets) {
  if (!IsOpen(context) || packets < 1 || packets > queueLimit_) return false;
  queueSize_ = packets;
  queue_.clear();
  return true;
}

bool TQueuedTabletDriver::Packet(TTabletContextHandle context, uint32_t serial,
                                 TTabletPacketBytes& packet) {
  if (!IsOpen(context)) return false;
  const auto it = std::find_if(queue_.begin(), queue_.end(),
                               [&](const TTabletPacket& p) { return p.Serial == serial; });
  if (it == queue_.end()) return false;
  packet = EncodeTabletPacket(*it);
  // Also removes the packets older than the one fetched: with serials 5, 6 and 7 queued, fetching
  // 6 leaves 7, and a later request for 5 fails.
  queue_.erase(queue_.begin(), it + 1);
  return true;
}

void TQueuedTabletDriver::DiscardOldest(TTabletContextHandle context, int32_t count) {
  if (!IsOpen(context)) return;
  while (count-- > 0 && !queue_.empty()) queue_.pop_front();
}

namespace {

// Holds a coordinate inside the context's output area the way a margin
// context does; NaN lands on 0.
int32_t HoldInside(double value, int32_t extent) {
  if (!(value > 0.0)) return 0;
  // The last valid coordinate is one below the extent, so 1920 holds values to 1919; an extent of
  // 0 gives 0.
  const double last = double(std::max(extent, 1) - 1);
  return int32_t(std::min(value, last));
}

}  // namespace

// The message carries the serial and the handle, while pressure and tilt wait in the queue, so it
// has to reach HandleMessage before newer samples push the packet out.
std::optional<TWindowMessage> TQueuedTabletDriver::PushSample(const TTabletSample& sample,
                                                              uint32_t time) {
  if (!open_ || !enabled_) return std::nullopt;
  TTabletPacket packet;
  packet.Context = uint32_t(kContextHandle);
  packet.Time = time;
  packet.Serial = nextSerial_++;
  // Extents may be negative, as TWinTab32 sets for y, so the size is taken without the sign.
  packet.X = HoldInside(sample.X, std::abs(context_.OutExtentX));
  packet.Y = HoldInside(sample.Y, std::abs(context_.OutExtentY));
  // Pressure is held to 0..1 before scaling, and a NaN fails the comparison and becomes 0.
  const double pressure = sample.Pressure > 0.0 ? std::min(sample.Pressure, 1.0) : 0.0;
  packet.NormalPressure = int32_t(pressure * kPressureMax);
  // The eraser end is marked by a negative altitude.
  packet.Altitude = sample.Eraser ? -kAltitudeMax : kAltitudeMax;
  queue_.push_back(packet);
  // A full queue loses its oldest packet, as a driver's ring does.
  while (int32_t(queue_.size()) > queueSize_) queue_.pop_front();

  TWindowMessage message;
  message.Window = window_;
  message.Id = kTabletPacketMessage;
  message.First = packet.Serial;
  message.Second = intptr_t(kContextHandle);
  message.Time = time;
  message.PointX = packet.X;
  message.PointY = packet.Y;
  return message;
}

// Queues no packet: the message alone carries the news, in the Second value that HandleMessage
// tests.
std::optional<TWindowMessage> TQueuedTabletDriver::PushProximity(bool entering, uint32_t time) {
  if (!open_ || !enabled_) return std::nullopt;
  TWindowMessage message;
  message.Window = window_;
  message.Id = kTabletProximityMessage;
  message.Second = entering ? 1 : 0;
  message.Time = time;
  return message;
}

}  // namespace quillora
