// A member that leaves while the others are still drawing what it sent:
// every side draws all of it, at the session's pace, before the session
// ends.
#include <gtest/gtest.h>

#include "net/session_test_harness.h"
#include "net/session_test_recordings.h"

namespace quillora {
namespace {

using test::TTestSide;

constexpr int32_t kWidth = 120, kHeight = 90, kLayers = 2;

std::vector<uint32_t> LayersOf(const TPaper& Paper, int32_t Member) {
  std::vector<uint32_t> Out;
  const TLayerMng& Stack = *Paper.Layers();
  for (int32_t k = 0; k < kLayers; ++k) {
    const TBlockImage& Pixels = *Stack.LayerPixels(Member * kLayers + k);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) Out.push_back(Pixels.GetPixel(x, y));
  }
  return Out;
}

// Whether side has drawn every byte it received from participant.
bool DrewAllOf(TTestSide& Side, int32_t Participant) {
  const TEventPacket& P = Side.Engine().Streams[size_t(Participant)];
  return Side.Session.Transport()->MemberStreamAvailable(Participant) == 0 && !P.InStroke() &&
         (P.Memory().Available() == 0 || !P.HasWholeEvent());
}

TEST(DepartedMemberTest, EverySideDrawsAllItSentBeforeTheSessionEnds) {
  test::EnsureSessionApplication();
  TTestSide host, leaver, stayer;
  ASSERT_TRUE(host.Session.StartHosting(test::TestHostSettings(3, kLayers, kWidth, kHeight)));
  ASSERT_TRUE(test::JoinSession(host, leaver, {}, "LEAVER"));
  ASSERT_TRUE(test::JoinSession(host, stayer, {&leaver}, "STAYER"));
  const int32_t gone = leaver.Session.Transport()->OwnNumber();

  TEventPacket recording;
  test::MakeSessionRecording(recording, 5, kWidth, kHeight, 12, 40);
  leaver.Player.Load(recording.Memory());
  leaver.Playing = true;
  // It leaves as soon as all it drew is out, long before the others, who
  // draw one step a pass, have drawn it.
  std::vector<TTestSide*> all = {&host, &leaver, &stayer};
  ASSERT_TRUE(test::RunUntil(all, [&] {
    TDrawingEngine* doc = leaver.Session.Document();
    return leaver.Player.Finished() && doc != nullptr && !doc->LocalStrokeOpen() &&
           leaver.Session.OwnBytesSent() == doc->Streams[size_t(doc->LocalSlot())].Memory().Size() &&
           leaver.Session.Transport()->SendIdle() && test::AllArrived(all);
  }));
  EXPECT_FALSE(DrewAllOf(host, gone));
  const std::vector<uint32_t> drawn = LayersOf(leaver.Engine().Paper, gone);
  leaver.End();

  ASSERT_TRUE(test::RunUntil(all, [&] { return !host.Session.Transport()->MemberPresent(gone) &&
                                               !stayer.Session.Transport()->MemberPresent(gone); }));
  ASSERT_TRUE(test::RunUntil(all, [&] { return DrewAllOf(host, gone) && DrewAllOf(stayer, gone); }));
  EXPECT_EQ(host.Session.Phase(), TSessionPhase::Established);
  EXPECT_EQ(LayersOf(host.Engine().Paper, gone), drawn);
  EXPECT_EQ(LayersOf(stayer.Engine().Paper, gone), drawn);
}

}  // namespace
}  // namespace quillora
