#pragma once

// What every image decoder promises, checked on each fuzz input: a decoded
// image is within the limits, holds exactly its pixels, all opaque; a failed
// decode says why and leaves the caller's image as it was; and the decoder
// picked by signature gives the same answer as the decoder called directly.

#include <cstddef>
#include <cstdint>

#include "core/image_codec.h"

namespace quillora::fuzz {

using TDecoder = TCodecResult (*)(const uint8_t*, size_t, TDecodedImage&);

inline TDecodedImage Sentinel() {
  TDecodedImage image;
  image.Width = 1;
  image.Height = 1;
  image.Pixels = {0x12345678};
  return image;
}

inline bool IsSentinel(const TDecodedImage& image) {
  return image.Width == 1 && image.Height == 1 && image.Pixels.size() == 1 && image.Pixels[0] == 0x12345678;
}

// The per-pixel loops below run over millions of pixels; traced for
// coverage, each comparison would cost a call. They guide nothing.
#define QUILLORA_UNTRACED __attribute__((noinline, no_sanitize("coverage")))

// A multiplicative hash over the size and the pixels, a word at a time.
QUILLORA_UNTRACED inline uint64_t Digest(const TDecodedImage& image) {
  uint64_t h = uint64_t(uint32_t(image.Width)) << 32 | uint32_t(image.Height);
  for (const uint32_t p : image.Pixels) h = (h ^ p) * 0x9E3779B97F4A7C15ull;
  return h;
}

QUILLORA_UNTRACED inline bool AllOpaque(const TDecodedImage& image) {
  uint32_t all = 0xFFFFFFFF;
  for (const uint32_t p : image.Pixels) all &= p;
  return (all >> 24) == 0xFF;
}

struct TDecodeOutcome {
  bool Ok = false;
  uint64_t Digest = 0;
};

inline TDecodeOutcome CheckedDecode(TDecoder decode, const uint8_t* data, size_t size) {
  TDecodedImage image = Sentinel();
  const TCodecResult result = decode(data, size, image);
  if (!result.Ok) {
    if (result.Error.empty() || !IsSentinel(image)) __builtin_trap();
    return {};
  }
  if (!result.Error.empty()) __builtin_trap();
  if (image.Width <= 0 || image.Height <= 0 || int64_t(image.Width) * image.Height > kMaxDecodePixels)
    __builtin_trap();
  if (image.Pixels.size() != size_t(image.Width) * size_t(image.Height)) __builtin_trap();
  if (!AllOpaque(image)) __builtin_trap();
  return {true, Digest(image)};
}

// Runs decode and DecodeImage; signature is the prefix by which DecodeImage
// hands data to decode.
inline void CheckDecoder(TDecoder decode, const uint8_t* signature, size_t signatureSize, const uint8_t* data,
                         size_t size) {
  bool signed_ = size >= signatureSize;
  for (size_t i = 0; signed_ && i < signatureSize; ++i) signed_ = data[i] == signature[i];
  const TDecodeOutcome direct = CheckedDecode(decode, data, size);
  // A decoder accepts only data that carries its signature.
  if (direct.Ok && !signed_) __builtin_trap();
  const TDecodeOutcome picked = CheckedDecode(DecodeImage, data, size);
  if (signed_ && (direct.Ok != picked.Ok || direct.Digest != picked.Digest)) __builtin_trap();
}

}  // namespace quillora::fuzz
