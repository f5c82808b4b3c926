#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace quillora {

using TWindowHandle = uintptr_t;
// 0 means no context.
using TTabletContextHandle = uintptr_t;

// Message ids of the tablet driver (its default message base).
inline constexpr uint32_t kTabletPacketMessage = 0x7FF0;
inline constexpr uint32_t kTabletProximityMessage = 0x7FF5;

// One message as the main window sees it.
struct TWindowMessage {
  TWindowHandle Window = 0;
  uint32_t Id = 0;
  uintptr_t First = 0;
  intptr_t Second = 0;
  uint32_t Time = 0;
  int32_t PointX = 0;
  int32_t PointY = 0;
};

// Axis maxima as the device reports them; an axis the device lacks reports 0.
struct TTabletDeviceInfo {
  int32_t PressureMax = 0;
  int32_t AzimuthMax = 0;
  int32_t AltitudeMax = 0;
  int32_t TwistMax = 0;
};

// The part of a tablet context we set up. Anything else a driver keeps in
// its contexts stays at the driver's default.
struct TTabletContext {
  uint32_t Options = 0;
  uint32_t MessageBase = 0;
  uint32_t PacketData = 0;
  uint32_t PacketMode = 0;
  uint32_t MoveMask = 0;
  uint32_t ButtonDownMask = 0;
  uint32_t ButtonUpMask = 0;
  int32_t OutOriginX = 0;
  int32_t OutOriginY = 0;
  int32_t OutExtentX = 0;
  int32_t OutExtentY = 0;
  int32_t SysOriginX = 0;
  int32_t SysOriginY = 0;
  int32_t SysExtentX = 0;
  int32_t SysExtentY = 0;

  bool operator==(const TTabletContext&) const = default;
};

// System cursor context, messages to the window, margin.
inline constexpr uint32_t kTabletContextOptions = 0x8005;
// Every packet field, in the order of TTabletPacket.
inline constexpr uint32_t kTabletPacketData = 0x1FFF;
// Buttons reported relative.
inline constexpr uint32_t kTabletPacketMode = 0x40;
inline constexpr int32_t kTabletPacketSize = 60;
inline constexpr int32_t kTabletQueueRequest = 4096;

// One packet with every field present, each 4 bytes, little-endian, in this
// order (orientation last: azimuth, altitude, twist).
struct TTabletPacket {
  uint32_t Context = 0;
  uint32_t Status = 0;
  uint32_t Time = 0;
  uint32_t Changed = 0;
  uint32_t Serial = 0;
  uint32_t Cursor = 0;
  uint32_t Buttons = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Z = 0;
  int32_t NormalPressure = 0;
  int32_t TangentPressure = 0;
  int32_t Azimuth = 0;
  int32_t Altitude = 0;
  int32_t Twist = 0;

  bool operator==(const TTabletPacket&) const = default;
};

using TTabletPacketBytes = std::array<uint8_t, kTabletPacketSize>;

TTabletPacket DecodeTabletPacket(const TTabletPacketBytes& bytes);
TTabletPacketBytes EncodeTabletPacket(const TTabletPacket& packet);

struct TScreenSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// What the tablet logic needs of a tablet driver. A platform driver loads its
// library in Load and releases it in its destructor.
class TTabletDriver {
 public:
  virtual ~TTabletDriver() = default;

  // False when the driver cannot be loaded; nothing else is called then.
  virtual bool Load() = 0;
  // False when no tablet service runs.
  virtual bool ServiceAvailable() = 0;
  virtual TTabletDeviceInfo DeviceInfo() = 0;
  virtual TTabletContext DefaultContext() = 0;
  virtual TScreenSize ScreenSize() = 0;
  // Returns 0 when no context could be opened.
  virtual TTabletContextHandle Open(TWindowHandle window, const TTabletContext& context,
                                    bool enabled) = 0;
  virtual void Close(TTabletContextHandle context) = 0;
  // False when the driver refuses a queue of that many packets.
  virtual bool SetQueueSize(TTabletContextHandle context, int32_t packets) = 0;
  // Copies the queued packet with that serial; false when there is none. The
  // driver may drop it and every older packet.
  virtual bool Packet(TTabletContextHandle context, uint32_t serial,
                      TTabletPacketBytes& packet) = 0;
  virtual void DiscardOldest(TTabletContextHandle context, int32_t count) = 0;
};

// Pen pressure, position and orientation from a tablet. Without a driver, or
// with one that cannot be loaded, TabletPresent is false and every query
// answers as for a pen at full pressure.
class TWinTab32 {
 public:
  explicit TWinTab32(std::unique_ptr<TTabletDriver> driver);
  ~TWinTab32();

  TWinTab32(const TWinTab32&) = delete;
  TWinTab32& operator=(const TWinTab32&) = delete;

  // The correction rectangle is accepted and not used.
  void OpenContext(TWindowHandle window, int32_t correctX, int32_t correctY,
                   int32_t correctWidth, int32_t correctHeight);
  void CloseContext();
  // True when the message delivered a packet.
  bool HandleMessage(const TWindowMessage& message);

  float Pressure() const;
  float AltitudeRatio() const;

  bool TabletPresent() const { return tabletPresent_; }
  TWindowHandle Window() const { return window_; }
  TTabletContextHandle Context() const { return context_; }
  float TabletX() const { return tabletX_; }
  float TabletY() const { return tabletY_; }
  int32_t RawPressure() const { return rawPressure_; }
  int32_t Twist() const { return twist_; }
  int32_t Altitude() const { return altitude_; }
  int32_t Azimuth() const { return azimuth_; }
  bool InProximity() const { return inProximity_; }
  int32_t PressureMax() const { return pressureMax_; }
  int32_t AzimuthMax() const { return azimuthMax_; }
  int32_t AltitudeMax() const { return altitudeMax_; }
  int32_t TwistMax() const { return twistMax_; }
  bool HasAzimuth() const { return hasAzimuth_; }
  bool HasAltitude() const { return hasAltitude_; }
  bool HasTwist() const { return hasTwist_; }
  // Packets the driver agreed to queue for the open context; 0 when it
  // refused every size or no context is open.
  int32_t QueueLength() const { return queueLength_; }

 private:
  std::unique_ptr<TTabletDriver> driver_;
  bool tabletPresent_ = false;
  TWindowHandle window_ = 0;
  TTabletContextHandle context_ = 0;
  float tabletX_ = 0.0f;
  float tabletY_ = 0.0f;
  int32_t rawPressure_ = 0;
  int32_t twist_ = 0;
  int32_t altitude_ = 0;
  int32_t azimuth_ = 0;
  bool inProximity_ = false;
  int32_t pressureMax_ = 0;
  int32_t azimuthMax_ = 0;
  int32_t altitudeMax_ = 0;
  int32_t twistMax_ = 0;
  bool hasAzimuth_ = false;
  bool hasAltitude_ = false;
  bool hasTwist_ = false;
  int32_t queueLength_ = 0;
};

// A sample from a pen source that hands over position, pressure and
// proximity itself (a toolkit's tablet events, a test script).
struct TTabletSample {
  double X = 0.0;  // screen pixels
  double Y = 0.0;
  double Pressure = 0.0;  // 0..1
  bool Eraser = false;    // the pen is turned round
};

// An in-memory driver fed with samples. Each feed returns the message the
// main window passes to TWinTab32::HandleMessage; nothing is returned while no
// context is open.
class TQueuedTabletDriver : public TTabletDriver {
 public:
  static constexpr int32_t kPressureMax = 0xFFFF;
  // Altitude in tenths of a degree: +90 degrees upright, -90 degrees turned
  // round, so the altitude ratio is 1 or -1.
  static constexpr int32_t kAltitudeMax = 900;
  static constexpr TTabletContextHandle kContextHandle = 1;

  explicit TQueuedTabletDriver(TScreenSize screen, int32_t queueLimit = kTabletQueueRequest);

  // Takes effect when the context is next opened.
  void SetScreenSize(TScreenSize screen) { screen_ = screen; }
  std::optional<TWindowMessage> PushSample(const TTabletSample& sample, uint32_t time = 0);
  std::optional<TWindowMessage> PushProximity(bool entering, uint32_t time = 0);
  int32_t Queued() const { return int32_t(queue_.size()); }
  int32_t QueueSize() const { return queueSize_; }

  bool Load() override { return true; }
  bool ServiceAvailable() override { return true; }
  TTabletDeviceInfo DeviceInfo() override;
  TTabletContext DefaultContext() override { return {}; }
  TScreenSize ScreenSize() override { return screen_; }
  TTabletContextHandle Open(TWindowHandle window, const TTabletContext& context,
                            bool enabled) override;
  void Close(TTabletContextHandle context) override;
  bool SetQueueSize(TTabletContextHandle context, int32_t packets) override;
  bool Packet(TTabletContextHandle context, uint32_t serial, TTabletPacketBytes& packet) override;
  void DiscardOldest(TTabletContextHandle context, int32_t count) override;

 private:
  bool IsOpen(TTabletContextHandle context) const {
    return open_ && context == kContextHandle;
  }

  TScreenSize screen_;
  int32_t queueLimit_;
  int32_t queueSize_ = 0;
  bool open_ = false;
  bool enabled_ = false;
  TWindowHandle window_ = 0;
  TTabletContext context_;
  uint32_t nextSerial_ = 1;
  std::deque<TTabletPacket> queue_;
};

}  // namespace quillora
