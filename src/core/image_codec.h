#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillora {

// A decoded image: rows top-down, pixels 0xFFRRGGBB.
struct TDecodedImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
};

// Outcome of a decode or encode; Error is a short sentence for the user.
struct TCodecResult {
  bool Ok = false;
  std::string Error;
  static TCodecResult Success() { return {true, {}}; }
  static TCodecResult Failure(std::string message) { return {false, std::move(message)}; }
};

// Decoders refuse images of more pixels than this before allocating
// anything; a side is limited only by the format or its library (a long
// strip is an honest picture, which opening cuts to the document size).
// Fuzzing builds allow fewer pixels: a few hundred bytes can declare a
// hundred megapixels, which take seconds under the sanitizers, and a fuzzer
// drawn to them would run a few inputs a second.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int64_t kMaxDecodePixels = 4'000'000;
#else
inline constexpr int64_t kMaxDecodePixels = 100'000'000;
#endif

// On failure Out is left as it was. Alpha in a PNG is composited onto white;
// BMP alpha and masks beyond red, green and blue are ignored.
TCodecResult DecodeBmp(const uint8_t* Data, size_t Size, TDecodedImage& Out);
TCodecResult DecodeJpeg(const uint8_t* Data, size_t Size, TDecodedImage& Out);
TCodecResult DecodePng(const uint8_t* Data, size_t Size, TDecodedImage& Out);
// The PNG's own alpha kept, not composited: pixels 0xAARRGGBB, for the
// layers of layered files.
TCodecResult DecodePngWithAlpha(const uint8_t* Data, size_t Size, TDecodedImage& Out);
// Picks the decoder by the data's signature.
TCodecResult DecodeImage(const uint8_t* Data, size_t Size, TDecodedImage& Out);

// Rows top-down, pixels 0xMMRRGGBB (marker byte ignored). Quality is held
// to 1..100; from kJpegFullChromaQuality on, colour is kept at full
// resolution (4:4:4), below it halved each way. On failure Out is left as
// it was.
inline constexpr int kJpegFullChromaQuality = 90;
TCodecResult EncodeJpeg(const TDecodedImage& Image, int Quality, std::vector<uint8_t>& Out);
TCodecResult EncodePng(const TDecodedImage& Image, std::vector<uint8_t>& Out);
// Pixels 0xAARRGGBB, written as 8-bit RGBA.
TCodecResult EncodePngWithAlpha(const TDecodedImage& Image, std::vector<uint8_t>& Out);

// Reads a whole file and decodes it by its signature (BMP, JPEG or PNG).
TCodecResult DecodeImageFile(const std::string& FileName, TDecodedImage& Out);

}  // namespace quillora
