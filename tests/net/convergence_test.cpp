#include <gtest/gtest.h>

#include "net/session_test_harness.h"
#include "net/session_test_recordings.h"
#include "temp_folder.h"

namespace quillora {
namespace {

using test::TTestSide;

// A host and three members each draw a different recording at once. When
// everything has gone round, every side's merged recording, replayed
// offline through the interpreter, paints the same picture, and that is
// the picture each side shows.
TEST(ConvergenceTest, FourParticipantsEndWithOnePicture) {
  test::EnsureSessionApplication();
  constexpr int32_t kWidth = 160, kHeight = 120;
  TTestSide host, a, b, c;
  std::vector<TTestSide*> all = {&host, &a, &b, &c};
  ASSERT_TRUE(host.Session.StartHosting(test::TestHostSettings(4, 2, kWidth, kHeight)));
  ASSERT_TRUE(test::JoinSession(host, a, {}, "ALPHA"));
  ASSERT_TRUE(test::JoinSession(host, b, {&a}, "BRAVO"));
  ASSERT_TRUE(test::JoinSession(host, c, {&a, &b}, "CHARLIE"));

  uint32_t seed = 11;
  for (TTestSide* side : all) {
    TEventPacket recording;
    test::MakeSessionRecording(recording, seed++, kWidth, kHeight, 16, 30);
    side->Player.Load(recording.Memory());
    ASSERT_FALSE(side->Player.Finished());
    side->Playing = true;
  }
  ASSERT_TRUE(test::Settle(all));

  const test::TempFolder folder;
  std::vector<std::vector<uint32_t>> pictures;
  for (TTestSide* side : all) {
    SCOPED_TRACE(side->Session.Transport()->UserName());
    side->Session.InterpretAllReceived();
    TDrawingEngine& live = side->Engine();
    // What each side drew went out on its own layers, without the events a
    // session skips.
    const int32_t own = live.Paper.OwnParticipant();
    const TMyMemory& drawn = live.Streams[size_t(own)].Memory();
    int32_t events = 0;
    for (int32_t at = 0; at < drawn.Size(); ++events) {
      const TEventMeasure m = MeasureEvent(drawn.Memory() + at, drawn.Size() - at);
      ASSERT_EQ(m.Extent, TEventExtent::Whole);
      EXPECT_FALSE(IsOfflineOnlyEvent(m.Opcode)) << m.Opcode;
      if (EventNamesLayer(m.Opcode)) {
        EXPECT_EQ(drawn.Memory()[at + 2] / 2, own) << m.Opcode;
      }
      at += m.Length;
    }
    EXPECT_GT(events, 16);
    for (int32_t layer = 0; layer < 8; ++layer) EXPECT_GT(live.Paper.Layers()->LayerPixels(layer)->TileCount(), 0);
    live.Recording.WriteEnd();
    const std::string file = folder / (side->Session.Transport()->UserName() + ".wpe");
    ASSERT_TRUE(live.Recording.ExportFile(file));
    TDrawingEngine replay;
    ASSERT_EQ(test::RenderRecordingFile(file, replay), "");
    const std::vector<uint32_t> mine = test::CompositePixels(live.Paper);
    EXPECT_EQ(test::CompositePixels(replay.Paper), mine);
    pictures.push_back(mine);
  }
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]) << "side " << i;
}

}  // namespace
}  // namespace quillora
