/*
 * Drives TWinTab32 through a tablet driver it owns, first a scripted fake and then the
 * TQueuedTabletDriver. Construction loads the driver; OpenContext checks the service, takes over
 * the axis ranges, opens a context and negotiates the queue size. From then on HandleMessage turns
 * a window message into a fetched and decoded packet, and the getters answer from the last one
 * received. The fake keeps its answers and its call log in a shared FakeState, so a test can
 * change the driver's behaviour midway and still read the log after the tablet is destroyed.
 */
#include "brush/tablet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillora {
namespace {

// What the fake driver is told to answer and what it was asked; shared so a
// test can read it after TWinTab32 has taken the driver.
struct FakeState {
  bool loadable = true;
  bool service = true;
  TTabletDeviceInfo device{1023, 3600, 900, 3600};
  TScreenSize screen{1920, 1080};
  // The non-zero fields tell kept defaults from replaced ones: OpenContext must preserve the
  // option bits and the down mask, but overwrite the up mask, the origin 5 and the extent 17.
  TTabletContext defaults = [] {
    TTabletContext c;
    c.Options = 0x0100;
    c.ButtonDownMask = 0x7;
    c.ButtonUpMask = 0x1;
    c.OutOriginX = 5;
    c.SysExtentX = 17;
    return c;
  }();
  // Is 85 in decimal, which is how it appears in log entries such as "close 85".
  TTabletContextHandle handle = 0x55;
  std::function<bool(int32_t)> acceptQueue = [](int32_t) { return true; };
  // Keyed by serial number. A serial without an entry stands for a packet the driver can no longer
  // deliver.
  std::map<uint32_t, TTabletPacketBytes> packets;

  // Holds the calls whose order matters. The queries for device, default context and screen are
  // left out, so the exact log comparisons do not depend on how often they are made.
  std::vector<std::string> log;
  // Kept apart from the log because one negotiation can ask up to 4096 times.
  std::vector<int32_t> queueAsks;
  TTabletContext opened;
  TWindowHandle openedWindow = 0;
  bool openedEnabled = false;
  TTabletContextHandle packetContext = 0;
};

class FakeDriver : public TTabletDriver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeState> state) : s_(std::move(state)) {}
  // Logging the destruction lets a test see that the context was closed before the driver went
  // away. The shared state outlives the driver, so it can still be read afterwards.
  ~FakeDriver() override { s_->log.push_back("unload"); }

  bool Load() override {
    s_->log.push_back("load");
    return s_->loadable;
  }
  bool ServiceAvailable() override {
    s_->log.push_back("service");
    return s_->service;
  }
  TTabletDeviceInfo DeviceInfo() override { return s_->device; }
  TTabletContext DefaultContext() override { return s_->defaults; }
  TScreenSize ScreenSize() override { return s_->screen; }
  TTabletContextHandle Open(TWindowHandle window, const TTabletContext& context,
                            bool enabled) override {
    s_->log.push_back("open");
    s_->opened = context;
    s_->openedWindow = window;
    s_->openedEnabled = enabled;
    return s_->handle;
  }
  void Close(TTabletContextHandle context) override {
    s_->log.push_back("close " + std::to_string(context));
  }
  bool SetQueueSize(TTabletContextHandle, int32_t packets) override {
    s_->queueAsks.push_back(packets);
    return s_->acceptQueue(packets);
  }
  // The context is recorded but not checked, and a delivered packet stays in the map. Tests can
  // therefore pass a foreign handle or fetch the same serial repeatedly.
  bool Packet(TTabletContextHandle context, uint32_t serial, TTabletPacketBytes& packet) override {
    s_->log.push_back("packet " + std::to_string(serial));
    s_->packetContext = context;
    const auto it = s_->packets.find(serial);
    if (it == s_->packets.end()) return false;
    packet = it->second;
    return true;
  }
  void DiscardOldest(TTabletContextHandle context, int32_t count) override {
    s_->log.push_back("discard " + std::to_string(context) + " " + std::to_string(count));
  }

 private:
  std::shared_ptr<FakeState> s_;
};

class TabletWithFake : public ::testing::Test {
 protected:
  std::unique_ptr<TWinTab32> Make() {
    return std::make_unique<TWinTab32>(std::make_unique<FakeDriver>(state));
  }
  // Clears the log after opening, so a test compares only the calls it causes itself. Queue
  // requests are recorded separately and are not cleared here.
  std::unique_ptr<TWinTab32> MakeOpen() {
    auto tablet = Make();
    tablet->OpenContext(0x99, 0, 0, 100, 100);
    state->log.clear();
    return tablet;
  }
  // A packet message carries the serial in First and the context handle in Second; the position
  // and pressure are not in it and must be fetched from the driver.
  static TWindowMessage PacketMessage(uint32_t serial, intptr_t context) {
    TWindowMessage m;
    m.Id = kTabletPacketMessage;
    m.First = serial;
    m.Second = context;
    return m;
  }

  // Google Test builds a new fixture for each test, so changes do not leak between tests. Within
  // one test, all tablets made here share this state.
  std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
};

// A null driver is a valid setup, and each call must cope with it. Pressure reads 1 rather than 0,
// so a brush whose size follows pressure keeps its full width without a tablet.
TEST(TWinTab32, WithoutADriverEverythingAnswersAsFullPressure) {
  TWinTab32 tablet(nullptr);
  EXPECT_FALSE(tablet.TabletPresent());
  tablet.OpenContext(1, 0, 0, 100, 100);
  EXPECT_EQ(tablet.Context(), 0u);
  TWindowMessage proximity;
  proximity.Id = kTabletProximityMessage;
  proximity.Second = 1;
  EXPECT_FALSE(tablet.HandleMessage(proximity));
  EXPECT_FALSE(tablet.InProximity());
  tablet.CloseContext();
  EXPECT_EQ(tablet.Pressure(), 1.0f);
  EXPECT_EQ(tablet.AltitudeRatio(), 0.0f);  // upright, never the eraser end
}

// The inner block destroys the tablet before the log is compared. Just "load" and "unload" may
// remain: after the failed load neither the service check nor the discard that normally follows a
// message reaches the driver.
TEST_F(TabletWithFake, DriverThatCannotLoadIsNeverCalledAgain) {
  state->loadable = false;
  {
    auto tablet = Make();
    EXPECT_FALSE(tablet->TabletPresent());
    tablet->OpenContext(1, 0, 0, 100, 100);
    EXPECT_FALSE(tablet->HandleMessage(PacketMessage(1, 0x55)));
    EXPECT_EQ(tablet->Pressure(), 1.0f);
  }
  EXPECT_EQ(state->log, (std::vector<std::string>{"load", "unload"}));
}

// A maximum of 0 means the axis is missing. Replacing it with 0xFFFF keeps it usable as a divisor,
// and the flag preserves the fact that it was missing. The pressure maximum gets no such
// replacement.
TEST_F(TabletWithFake, ZeroOrientationMaximaBecomeFFFFAndClearTheirFlag) {
  struct Case {
    int32_t azimuth, altitude, twist;
  };
  // The first three cases zero one axis each, so a flag tied to the wrong axis shows. The last one
  // proves that zero alone counts as missing: -5 is kept and its axis is reported as present.
  for (const Case c : {Case{0, 900, 3600}, Case{3600, 0, 3600}, Case{3600, 900, 0},
                       Case{0, 0, 0}, Case{1, -5, 7}}) {
    SCOPED_TRACE(testing::Message() << c.azimuth << " " << c.altitude << " " << c.twist);
    state->device = {2047, c.azimuth, c.altitude, c.twist};
    auto tablet = MakeOpen();
    EXPECT_EQ(tablet->PressureMax(), 2047);
    EXPECT_EQ(tablet->AzimuthMax(), c.azimuth == 0 ? 0xFFFF : c.azimuth);
    EXPECT_EQ(tablet->AltitudeMax(), c.altitude == 0 ? 0xFFFF : c.altitude);
    EXPECT_EQ(tablet->TwistMax(), c.twist == 0 ? 0xFFFF : c.twist);
    EXPECT_EQ(tablet->HasAzimuth(), c.azimuth != 0);
    EXPECT_EQ(tablet->HasAltitude(), c.altitude != 0);
    EXPECT_EQ(tablet->HasTwist(), c.twist != 0);
  }
}

TEST_F(TabletWithFake, ContextMapsToScreenPixelsAndIgnoresCorrection) {
  auto tablet = Make();
  tablet->OpenContext(0x99, 12, -4, 80, 120);
  const TTabletContext c = state->opened;
  EXPECT_EQ(tablet->Window(), 0x99u);
  EXPECT_EQ(state->openedWindow, 0x99u);
  EXPECT_TRUE(state->openedEnabled);
  EXPECT_EQ(tablet->Context(), 0x55u);
  // 0x0100 from the driver's defaults combined with 0x8005 set by OpenContext.
  EXPECT_EQ(c.Options, 0x8105u);  // the default's own bits are kept
  EXPECT_EQ(c.MessageBase, 0x7FF0u);
  EXPECT_EQ(c.PacketData, 0x1FFFu);
  EXPECT_EQ(c.PacketMode, 0x40u);
  EXPECT_EQ(c.MoveMask, 0x1FFFu);
  EXPECT_EQ(c.ButtonDownMask, 0x7u);
  // Replaces the default 0x1 with the down mask, so releases are reported for the same buttons as
  // presses.
  EXPECT_EQ(c.ButtonUpMask, 0x7u);
  EXPECT_EQ(c.OutOriginX, 0);
  EXPECT_EQ(c.OutOriginY, 0);
  EXPECT_EQ(c.OutExtentX, 1920);
  // Wintab counts Y upwards from the bottom. The negative output extent flips it, so that Y grows
  // downwards like screen pixels.
  EXPECT_EQ(c.OutExtentY, -1080);
  EXPECT_EQ(c.SysOriginX, 0);
  EXPECT_EQ(c.SysOriginY, 0);
  EXPECT_EQ(c.SysExtentX, 1920);
  EXPECT_EQ(c.SysExtentY, 1080);

  tablet->CloseContext();
  // Different correction arguments must produce an identical context, which shows they have no
  // influence on the mapping.
  tablet->OpenContext(0x99, 0, 0, 100, 100);
  EXPECT_EQ(state->opened, c);
}

TEST_F(TabletWithFake, QueueNegotiationStopsAtTheFirstAcceptedSize) {
  struct Case {
    int32_t largestAccepted;
    int32_t expected;
  };
  for (const Case c : {Case{5000, 4096}, Case{4096, 4096}, Case{1000, 1000}, Case{1, 1},
                       Case{0, 0}}) {
    SCOPED_TRACE(c.largestAccepted);
    // The state is shared by all cases, so the requests of the previous round have to go first.
    state->queueAsks.clear();
    // Refers to the loop variable, so it must not be called after this round. The tablet made
    // below is destroyed in the same round, and the next one installs a new function.
    state->acceptQueue = [&](int32_t n) { return n >= 1 && n <= c.largestAccepted; };
    auto tablet = MakeOpen();
    EXPECT_EQ(tablet->QueueLength(), c.expected);
    ASSERT_FALSE(state->queueAsks.empty());
    EXPECT_EQ(state->queueAsks.front(), 4096);
    // Every size from 4096 down, one at a time, ending at the accepted one or at 1.
    const int32_t last = c.expected == 0 ? 1 : c.expected;
    EXPECT_EQ(state->queueAsks.back(), last);
    // Both ends count. If 1000 is the largest accepted size, there are 4096 - 1000 + 1 = 3097
    // requests. If none is accepted, the search ends after asking for 1 and the length stays 0.
    EXPECT_EQ(int32_t(state->queueAsks.size()), 4096 - last + 1);
    for (size_t i = 1; i < state->queueAsks.size(); ++i)
      ASSERT_EQ(state->queueAsks[i], state->queueAsks[i - 1] - 1);
    // A refused queue leaves the context open with the driver's own queue.
    EXPECT_EQ(tablet->Context(), 0x55u);
  }
}

TEST_F(TabletWithFake, NoServiceOrNoContextMeansNoQueueAndNoContext) {
  state->service = false;
  auto tablet = Make();
  tablet->OpenContext(0x99, 0, 0, 100, 100);
  EXPECT_EQ(tablet->Context(), 0u);
  EXPECT_EQ(tablet->Window(), 0u);
  EXPECT_EQ(tablet->PressureMax(), 0);
  // The service is checked before anything else, so no open is attempted and the window and axis
  // ranges keep their zeros.
  EXPECT_EQ(state->log, (std::vector<std::string>{"load", "service"}));

  // The service is asked again on each OpenContext, so the same tablet can succeed once it becomes
  // available. Here the open itself fails instead: the window is already noted, but no queue size
  // is requested for a context that does not exist.
  state->service = true;
  state->handle = 0;  // the driver cannot open a context
  tablet->OpenContext(0x99, 0, 0, 100, 100);
  EXPECT_EQ(tablet->Context(), 0u);
  EXPECT_EQ(tablet->Window(), 0x99u);
  EXPECT_TRUE(state->queueAsks.empty());
  EXPECT_EQ(tablet->QueueLength(), 0);
}

TEST_F(TabletWithFake, CloseReopenAndDestroyReleaseInOrder) {
  {
    auto tablet = MakeOpen();
    tablet->CloseContext();
    EXPECT_EQ(tablet->Context(), 0u);
    tablet->CloseContext();  // nothing left to close
    // One entry for two calls: closing resets the handle to 0, and a zero handle is not passed to
    // the driver.
    EXPECT_EQ(state->log, (std::vector<std::string>{"close 85"}));

    tablet->OpenContext(0x99, 0, 0, 100, 100);
    state->log.clear();
    tablet->OpenContext(0x99, 0, 0, 100, 100);  // reopening closes the old context first
    EXPECT_EQ(state->log, (std::vector<std::string>{"close 85", "service", "open"}));
    state->log.clear();
  }
  // Destruction closes the open context while the driver is still loaded, and only then releases
  // the driver.
  EXPECT_EQ(state->log, (std::vector<std::string>{"close 85", "unload"}));
}

TEST(TabletPacket, DecodesTheSixtyByteLayoutLittleEndian) {
  TTabletPacketBytes bytes{};
  for (int field = 0; field < 15; ++field) {
    // Field f holds 0xF0F1F2F3 + f so a shifted or swapped field shows.
    const uint32_t v = 0xF0F1F2F3u + uint32_t(field);
    // Lowest byte first: field 0 is laid out as F3, F2, F1, F0. The four bytes differ, so a wrong
    // byte order is noticed, and the set top bit also puts negative values through the signed
    // fields.
    for (int b = 0; b < 4; ++b) bytes[size_t(field * 4 + b)] = uint8_t(v >> (8 * b));
  }
  const TTabletPacket p = DecodeTabletPacket(bytes);
  // Listed in the order of the byte layout, since the index is what ties a member to its four
  // bytes. Signed members are cast back to compare the bit pattern and not the sign.
  const uint32_t got[] = {p.Context,         p.Status,          p.Time,
                          p.Changed,         p.Serial,          p.Cursor,
                          p.Buttons,         uint32_t(p.X),     uint32_t(p.Y),
                          uint32_t(p.Z),     uint32_t(p.NormalPressure),
                          uint32_t(p.TangentPressure),          uint32_t(p.Azimuth),
                          uint32_t(p.Altitude),                 uint32_t(p.Twist)};
  for (int field = 0; field < 15; ++field)
    EXPECT_EQ(got[field], 0xF0F1F2F3u + uint32_t(field)) << field;
  EXPECT_EQ(EncodeTabletPacket(p), bytes);
}

TEST_F(TabletWithFake, PacketMessageDecodesPositionPressureAndOrientation) {
  auto tablet = MakeOpen();
  TTabletPacket p;
  p.X = 640;
  p.Y = -1;  // read as unsigned
  p.NormalPressure = 512;
  p.Azimuth = 1800;
  p.Altitude = -450;
  p.Twist = 7;
  state->packets[42] = EncodeTabletPacket(p);

  EXPECT_TRUE(tablet->HandleMessage(PacketMessage(42, 0x77)));
  EXPECT_EQ(state->packetContext, 0x77u);  // the context named by the message
  EXPECT_EQ(tablet->TabletX(), 640.0f);
  // -1 read as unsigned is 4294967295. A float cannot hold that number, and the nearest one it can
  // hold is 4294967296.
  EXPECT_EQ(tablet->TabletY(), 4294967296.0f);
  EXPECT_EQ(tablet->RawPressure(), 512);
  EXPECT_EQ(tablet->Azimuth(), 1800);
  EXPECT_EQ(tablet->Altitude(), -450);
  EXPECT_EQ(tablet->Twist(), 7);
  EXPECT_EQ(tablet->Pressure(), float(512.0 / 1023.0));
  EXPECT_EQ(tablet->AltitudeRatio(), -0.5f);
  // The packet is fetched through the handle in the message, 0x77, but the discard goes to the
  // tablet's own context, 85. The discard comes after the fetch, so it cannot remove the packet
  // being read.
  EXPECT_EQ(state->log, (std::vector<std::string>{"packet 42", "discard 85 1"}));

  // A packet the driver cannot deliver keeps the previous values.
  state->log.clear();
  EXPECT_FALSE(tablet->HandleMessage(PacketMessage(43, 0x55)));
  EXPECT_EQ(tablet->TabletX(), 640.0f);
  EXPECT_EQ(tablet->RawPressure(), 512);
  EXPECT_EQ(tablet->Altitude(), -450);
  EXPECT_EQ(state->log, (std::vector<std::string>{"packet 43", "discard 85 1"}));
}

TEST_F(TabletWithFake, ProximityReadsTheLowWordAndEveryMessageDiscardsOnePacket) {
  auto tablet = MakeOpen();
  struct Case {
    intptr_t second;
    bool in;
  };
  // Only the lower 16 bits count: 0x10000 has a low word of 0 and means out, 0x20001 has 1 and
  // means in. The expected results alternate, so every case has to flip the state left by the one
  // before.
  for (const Case c : {Case{1, true}, Case{0x10000, false}, Case{0xFFFF, true},
                       Case{0x30000, false}, Case{0x20001, true}, Case{0, false}}) {
    SCOPED_TRACE(c.second);
    state->log.clear();
    TWindowMessage m;
    m.Id = kTabletProximityMessage;
    m.Second = c.second;
    EXPECT_FALSE(tablet->HandleMessage(m));
    EXPECT_EQ(tablet->InProximity(), c.in);
    EXPECT_EQ(state->log, (std::vector<std::string>{"discard 85 1"}));
  }

  state->log.clear();
  TWindowMessage other;
  // An unrelated message with Second set to 1 must not be taken for proximity. It still costs one
  // discarded packet and returns false, as true is reserved for a delivered packet.
  other.Id = 0x0200;
  other.Second = 1;
  EXPECT_FALSE(tablet->HandleMessage(other));
  EXPECT_FALSE(tablet->InProximity());
  EXPECT_EQ(state->log, (std::vector<std::string>{"discard 85 1"}));
}

TEST_F(TabletWithFake, PressureAndAltitudeRatioFollowTheirQuotients) {
  for (const int32_t max : {1, 255, 1023, 0xFFFF}) {
    // Pressure and altitude share one maximum, so a single loop covers both ranges. As raw runs
    // from 0 to max, the altitude max - 2 * raw runs from max down to -max.
    state->device = {max, 0, max, 0};
    auto tablet = MakeOpen();
    for (int32_t raw = 0; raw <= max; ++raw) {
      TTabletPacket p;
      p.NormalPressure = raw;
      p.Altitude = max - 2 * raw;
      state->packets[1] = EncodeTabletPacket(p);
      // A fatal check, because the loop runs up to 65536 times and one fault could otherwise flood
      // the output.
      ASSERT_TRUE(tablet->HandleMessage(PacketMessage(1, 0x55)));
      ASSERT_EQ(tablet->Pressure(), float(double(raw) / double(max))) << max << " " << raw;
      ASSERT_EQ(tablet->AltitudeRatio(), float(double(max - 2 * raw) / double(max)))
          << max << " " << raw;
    }
    // The ends are exact: a hovering pen has no pressure, full contact is 1.
    state->packets[1] = EncodeTabletPacket({});
    tablet->HandleMessage(PacketMessage(1, 0x55));
    EXPECT_EQ(tablet->Pressure(), 0.0f);
    TTabletPacket full;
    full.NormalPressure = max;
    full.Altitude = -max;
    state->packets[1] = EncodeTabletPacket(full);
    tablet->HandleMessage(PacketMessage(1, 0x55));
    EXPECT_EQ(tablet->Pressure(), 1.0f);
    EXPECT_EQ(tablet->AltitudeRatio(), -1.0f);
  }
}

// The two missing axes are handled differently. The pressure maximum stays 0 and the raw 300 is
// ignored, while the altitude is divided by the substitute 0xFFFF.
TEST_F(TabletWithFake, MissingAxesKeepBothRatiosDefined) {
  state->device = {0, 0, 0, 0};
  auto tablet = MakeOpen();
  TTabletPacket p;
  p.NormalPressure = 300;
  p.Altitude = -0x8000;
  state->packets[1] = EncodeTabletPacket(p);
  ASSERT_TRUE(tablet->HandleMessage(PacketMessage(1, 0x55)));
  EXPECT_EQ(tablet->Pressure(), 1.0f);  // no pressure axis: full pressure
  EXPECT_EQ(tablet->AltitudeRatio(), float(-32768.0 / 65535.0));

  // Before any context the maxima are unknown and nothing divides by 0.
  auto fresh = Make();
  EXPECT_EQ(fresh->Pressure(), 1.0f);
  EXPECT_EQ(fresh->AltitudeRatio(), 0.0f);
}

class QueuedDriverTablet : public ::testing::Test {
 protected:
  QueuedDriverTablet() {
    auto owned = std::make_unique<TQueuedTabletDriver>(TScreenSize{800, 600});
    // The pointer must be taken before the driver is moved into the tablet. It does not own the
    // driver and is valid only as long as the tablet lives.
    feed = owned.get();
    tablet = std::make_unique<TWinTab32>(std::move(owned));
    // Needed before feeding: without an open context the driver returns no message for a sample.
    tablet->OpenContext(0x99, 0, 0, 100, 100);
  }
  // Sends one sample along the full path from driver to getters. The result is false both when no
  // message was produced and when its packet could not be fetched.
  bool Feed(const TTabletSample& sample) {
    const auto message = feed->PushSample(sample);
    return message && tablet->HandleMessage(*message);
  }

  TQueuedTabletDriver* feed = nullptr;
  std::unique_ptr<TWinTab32> tablet;
};

TEST_F(QueuedDriverTablet, SamplesArriveAsPackets) {
  EXPECT_TRUE(tablet->TabletPresent());
  EXPECT_EQ(tablet->QueueLength(), 4096);
  EXPECT_FALSE(tablet->HasAzimuth());
  EXPECT_TRUE(tablet->HasAltitude());

  // Fractions are cut off, not rounded: 100.7 becomes 100, and 0.5 * 65535 = 32767.5 becomes
  // 32767.
  ASSERT_TRUE(Feed({100.7, 50.2, 0.5, false}));
  EXPECT_EQ(tablet->TabletX(), 100.0f);
  EXPECT_EQ(tablet->TabletY(), 50.0f);
  EXPECT_EQ(tablet->RawPressure(), 32767);
  EXPECT_EQ(tablet->Pressure(), float(32767.0 / 65535.0));
  EXPECT_EQ(tablet->AltitudeRatio(), 1.0f);

  ASSERT_TRUE(Feed({3.0, 4.0, 1.0, true}));
  EXPECT_EQ(tablet->Pressure(), 1.0f);
  EXPECT_LT(tablet->AltitudeRatio(), 0.0f);  // eraser end

  ASSERT_TRUE(Feed({5.0, 6.0, 0.0, false}));
  EXPECT_EQ(tablet->Pressure(), 0.0f);  // hovering

  // Off-screen and out-of-range input is held inside the screen and 0..1.
  ASSERT_TRUE(Feed({-30.0, 9000.0, 7.0, false}));
  EXPECT_EQ(tablet->TabletX(), 0.0f);
  EXPECT_EQ(tablet->TabletY(), 599.0f);
  EXPECT_EQ(tablet->Pressure(), 1.0f);
  // NaN for position or pressure becomes 0, so no undefined number reaches the packet's integer
  // fields.
  ASSERT_TRUE(Feed({std::nan(""), 10.0, std::nan(""), false}));
  EXPECT_EQ(tablet->TabletX(), 0.0f);
  EXPECT_EQ(tablet->Pressure(), 0.0f);
  // Handling a message removes its packet, so nothing piles up when every sample is handled at
  // once.
  EXPECT_EQ(feed->Queued(), 0);
}

TEST_F(QueuedDriverTablet, ProximityAndClosedContext) {
  auto in = feed->PushProximity(true);
  ASSERT_TRUE(in);
  EXPECT_FALSE(tablet->HandleMessage(*in));
  EXPECT_TRUE(tablet->InProximity());
  // The result may be dereferenced unchecked here because the context is still open; after
  // CloseContext it would be empty.
  EXPECT_FALSE(tablet->HandleMessage(*feed->PushProximity(false)));
  EXPECT_FALSE(tablet->InProximity());

  tablet->CloseContext();
  EXPECT_FALSE(feed->PushSample({1.0, 1.0, 1.0, false}));
  EXPECT_FALSE(feed->PushProximity(true));
}

// The driver refuses sizes above 3, so the negotiation walks down from 4096 and settles there.
TEST(TQueuedTabletDriver, QueueLimitIsNegotiatedAndAFullQueueDropsTheOldest) {
  auto owned = std::make_unique<TQueuedTabletDriver>(TScreenSize{800, 600}, 3);
  TQueuedTabletDriver* feed = owned.get();
  TWinTab32 tablet(std::move(owned));
  tablet.OpenContext(1, 0, 0, 100, 100);
  EXPECT_EQ(tablet.QueueLength(), 3);
  EXPECT_EQ(feed->QueueSize(), 3);

  std::vector<TWindowMessage> messages;
  // Four samples go into a queue of three, so sample 0 is dropped and 1, 2 and 3 remain.
  for (int i = 0; i < 4; ++i) messages.push_back(*feed->PushSample({double(i), 0.0, 0.5, false}));
  EXPECT_EQ(feed->Queued(), 3);
  // The fetch fails as sample 0 is gone, yet the discard that follows still removes the oldest
  // packet, sample 1. That leaves 2 and 3.
  EXPECT_FALSE(tablet.HandleMessage(messages[0]));  // overwritten; and one more is discarded
  EXPECT_EQ(feed->Queued(), 2);
  messages.push_back(*feed->PushSample({4.0, 0.0, 0.5, false}));
  EXPECT_EQ(feed->Queued(), 3);
  // The queue holds 2, 3 and 4 here. Fetching 4 also removes 2 and 3, so older positions are
  // skipped and the discard that follows finds an empty queue.
  EXPECT_TRUE(tablet.HandleMessage(messages[4]));  // the newest takes every older packet along
  EXPECT_EQ(tablet.TabletX(), 4.0f);
  EXPECT_EQ(feed->Queued(), 0);
}

}  // namespace
}  // namespace quillora
