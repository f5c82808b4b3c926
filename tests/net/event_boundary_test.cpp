#include "net/event_boundary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "events/event_table.h"

namespace quillora {
namespace {

void Word(std::vector<uint8_t>& out, uint16_t w) {
  out.push_back(uint8_t(w));
  out.push_back(uint8_t(w >> 8));
}

// A stream of events of every shape (fixed, counted, canvas), with the
// offsets where each one begins.
std::vector<uint8_t> SampleStream(std::vector<int64_t>& starts) {
  std::vector<uint8_t> s;
  auto begin = [&] { starts.push_back(int64_t(s.size())); };
  begin();  // evLayerVisible
  Word(s, evLayerVisible);
  s.push_back(3);
  s.push_back(1);
  begin();  // evStroke with three points
  Word(s, evStroke + 1);
  for (int i = 0; i < 17; ++i) s.push_back(uint8_t(i + 40));
  for (int i = 0; i < 3; ++i) Word(s, uint16_t(100 + i));
  Word(s, 3);
  for (int i = 0; i < 18; ++i) s.push_back(uint8_t(i));
  begin();  // evFillPolygon with two corners
  Word(s, evFillPolygon);
  s.insert(s.end(), {1, 0xFF, 0, 0});
  Word(s, 2);
  for (int i = 0; i < 8; ++i) s.push_back(uint8_t(i));
  begin();  // evNewCanvas
  Word(s, evNewCanvas);
  Word(s, 600);
  Word(s, 400);
  begin();  // a stroke without points
  Word(s, evStroke);
  for (int i = 0; i < 25; ++i) s.push_back(0);
  begin();  // evEnd
  Word(s, evEnd);
  return s;
}

TEST(EventBoundaryScanner, SampleStreamMatchesTheEventTable) {
  std::vector<int64_t> starts;
  const std::vector<uint8_t> s = SampleStream(starts);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int64_t end = i + 1 < starts.size() ? starts[i + 1] : int64_t(s.size());
    const TEventMeasure m = MeasureEvent(s.data() + starts[i], int64_t(s.size()) - starts[i]);
    ASSERT_EQ(m.Extent, TEventExtent::Whole) << i;
    ASSERT_EQ(m.Length, end - starts[i]) << i;
  }
}

// Every way of cutting the stream into three pieces: each piece reports the
// first event that begins in it, and the end state is known exactly.
TEST(EventBoundaryScanner, EveryThreeWayCut) {
  std::vector<int64_t> starts;
  const std::vector<uint8_t> s = SampleStream(starts);
  const std::set<int64_t> startSet(starts.begin(), starts.end());
  const int32_t size = int32_t(s.size());
  auto firstIn = [&](int32_t a, int32_t b) -> int32_t {
    for (const int64_t start : starts)
      if (start >= a && start < b) return int32_t(start - a);
    return -1;
  };
  for (int32_t i = 0; i <= size; ++i) {
    for (int32_t j = i; j <= size; ++j) {
      TEventBoundaryScanner scanner;
      const int32_t cuts[4] = {0, i, j, size};
      for (int k = 0; k < 3; ++k) {
        const int32_t a = cuts[k];
        const int32_t b = cuts[k + 1];
        ASSERT_EQ(scanner.Feed(s.data() + a, b - a), firstIn(a, b)) << "cut " << i << "," << j << " piece " << k;
        ASSERT_EQ(scanner.Position(), b);
        // The event under way begins at the last start at or before b
        // (b itself when b is a boundary).
        int64_t under = 0;
        for (const int64_t start : starts)
          if (start <= b) under = start;
        if (b == size) under = size;
        ASSERT_EQ(scanner.EventStart(), under) << "cut " << i << "," << j << " piece " << k;
        ASSERT_EQ(scanner.OnBoundary(), b == size || startSet.count(b) > 0);
      }
      ASSERT_FALSE(scanner.Lost());
    }
  }
}

TEST(EventBoundaryScanner, UnknownWordLosesTheStream) {
  TEventBoundaryScanner scanner;
  const uint8_t bytes[] = {0x12, 0x01, 0, 1, 0x17, 0x27, 0, 0, 0x12, 0x01, 0, 1};  // evLayerVisible, 10007, ...
  EXPECT_EQ(scanner.Feed(bytes, 5), 0);
  EXPECT_EQ(scanner.EventStart(), 4);
  EXPECT_EQ(scanner.Feed(bytes + 5, 7), -1);
  EXPECT_TRUE(scanner.Lost());
  EXPECT_EQ(scanner.EventStart(), 4);
  EXPECT_EQ(scanner.Position(), 12);
  EXPECT_EQ(scanner.Feed(bytes, 4), -1);
  EXPECT_EQ(scanner.Position(), 16);
  scanner.Reset(16);
  EXPECT_FALSE(scanner.Lost());
  EXPECT_EQ(scanner.Feed(bytes, 4), 0);
  EXPECT_TRUE(scanner.OnBoundary());
  EXPECT_EQ(scanner.Position(), 20);
}

TEST(EventBoundaryScanner, LongStrokeAcrossManyPieces) {
  // A stroke of 700 points (4227 bytes) followed by an evLayerVisible, fed
  // in pieces of 4080 bytes as the transport cuts them.
  std::vector<uint8_t> s;
  Word(s, evStroke);
  s.resize(25, 7);
  Word(s, 700);
  s.resize(s.size() + 700 * 6, 9);
  const int32_t strokeLength = int32_t(s.size());
  ASSERT_EQ(strokeLength, 4227);
  Word(s, evLayerVisible);
  s.push_back(0);
  s.push_back(1);
  TEventBoundaryScanner scanner;
  EXPECT_EQ(scanner.Feed(s.data(), 4080), 0);
  EXPECT_EQ(scanner.EventStart(), 0);
  EXPECT_EQ(scanner.Feed(s.data() + 4080, int32_t(s.size()) - 4080), strokeLength - 4080);
  EXPECT_TRUE(scanner.OnBoundary());
}

}  // namespace
}  // namespace quillora
