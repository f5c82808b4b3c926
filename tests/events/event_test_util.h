#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "brush/stroke.h"
#include "events/event_packet.h"

namespace quillora::test {

inline std::vector<uint8_t> Bytes(const TEventPacket& p) {
  const uint8_t* data = p.Memory().Memory();
  return std::vector<uint8_t>(data, data + p.Memory().Size());
}

// The bytes a writer puts into a fresh packet.
inline std::vector<uint8_t> Recorded(const std::function<void(TEventPacket&)>& write) {
  TEventPacket p;
  write(p);
  return Bytes(p);
}

inline void Append(TEventPacket& p, const std::vector<uint8_t>& bytes) {
  p.Memory().WriteBlock(bytes.data(), int32_t(bytes.size()));
}

inline void Load(TEventPacket& p, const std::vector<uint8_t>& bytes) {
  p.Clear();
  p.Memory().WriteBlock(bytes.data(), int32_t(bytes.size()));
}

// The replay scale as the readers must apply it: float scale, double product,
// truncated toward zero.
inline int32_t Scaled(int32_t value, float scale) { return int32_t(std::trunc(double(value) * double(scale))); }

// A brush whose block is 02 11 22 33 05 | 00 4B | 80 01 | 40 02 | 00 41 | 00 28 | 80 1E.
inline TStroke SampleBrush() {
  TStroke b;
  b.SetTargetLayer(2);
  b.SetColour(0xFF112233);
  b.SetIfSize(true);
  b.SetIfEdge(true);
  b.SetMin(75);
  b.SetWidth(1.5f);
  b.SetGamma(2.25f);
  b.SetEffect(65);
  b.SetEnv(40);
  b.SetSpeed(30.5f);
  return b;
}

inline const std::vector<uint8_t> kSampleBlock = {0x02, 0x11, 0x22, 0x33, 0x05, 0x00, 0x4B, 0x80, 0x01,
                                                  0x40, 0x02, 0x00, 0x41, 0x00, 0x28, 0x80, 0x1E};

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace quillora::test
