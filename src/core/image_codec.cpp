/*
 * Picks a decoder for an encoded picture by its leading bytes and holds the size rules for
 * pictures going in and out. The file path reads everything into one buffer and then joins the
 * in-memory path, so both accept the same formats. Failures come back as a TCodecResult with a
 * message.
 */
#include "core/image_codec.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/image_codec_internal.h"
#include "core/my_file.h"

namespace quillora {

namespace {

// Larger than any image within the decode limits can honestly need.
constexpr int64_t kMaxImageFileBytes = int64_t(1) << 30;

// The length test comes first, so input shorter than the prefix, even empty, is refused before a
// byte is read.
bool StartsWith(const uint8_t* Data, size_t Size, const uint8_t* Prefix, size_t Length) {
  if (Size < Length) return false;
  for (size_t i = 0; i < Length; ++i)
    if (Data[i] != Prefix[i]) return false;
  return true;
}

}  // namespace

// The sides are 64-bit so that a BMP height of -2147483648, once negated, still arrives as a
// positive number.
TCodecResult CheckDecodeSize(int64_t Width, int64_t Height) {
  if (Width <= 0 || Height <= 0) return TCodecResult::Failure("The image has an invalid size.");
  // A side past the total is tested alone, so that the product cannot overflow.
  if (Width > kMaxDecodePixels || Height > kMaxDecodePixels || Width * Height > kMaxDecodePixels)
    return TCodecResult::Failure("The image is too large: at most " + std::to_string(kMaxDecodePixels / 1'000'000) +
                                 " million pixels can be opened.");
  return TCodecResult::Success();
}

TCodecResult CheckEncodeImage(const TDecodedImage& Image, int64_t MaxSide) {
  if (Image.Width <= 0 || Image.Height <= 0 || Image.Width > MaxSide || Image.Height > MaxSide)
    return TCodecResult::Failure("The image to save has an invalid size.");
  // Both sides are known to be positive here, so the casts to size_t cannot wrap.
  if (Image.Pixels.size() != size_t(Image.Width) * size_t(Image.Height))
    return TCodecResult::Failure("The image to save is incomplete.");
  return TCodecResult::Success();
}

// The three signatures differ in their first byte, so the order of the tests does not matter.
TCodecResult DecodeImage(const uint8_t* Data, size_t Size, TDecodedImage& Out) {
  static constexpr uint8_t kBmp[] = {'B', 'M'};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (StartsWith(Data, Size, kBmp, sizeof kBmp)) return DecodeBmp(Data, Size, Out);
  if (StartsWith(Data, Size, kJpeg, sizeof kJpeg)) return DecodeJpeg(Data, Size, Out);
  if (StartsWith(Data, Size, kPng, sizeof kPng)) return DecodePng(Data, Size, Out);
  return TCodecResult::Failure("The file is not a BMP, JPEG or PNG image.");
}

TCodecResult DecodeImageFile(const std::string& FileName, TDecodedImage& Out) {
  std::error_code error;
  if (!std::filesystem::exists(FileName, error)) return TCodecResult::Failure("The file does not exist.");
  TMyFile file;
  if (!file.OpenRead(FileName)) return TCodecResult::Failure("The file could not be opened.");
  const int64_t length = file.Length();
  if (length < 0) return TCodecResult::Failure("The file could not be read.");
  if (length > kMaxImageFileBytes) return TCodecResult::Failure("The file is too large to open.");
  // An empty file gives an empty buffer, skips the loop and is refused by DecodeImage, as no
  // signature matches.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  constexpr int32_t kChunk = 1 << 24;
  // A 40 MiB file is read as 16, 16 and 8 MiB.
  for (int64_t done = 0; done < length;) {
    const int32_t want = int32_t(std::min<int64_t>(kChunk, length - done));
    // A short read is a failure; otherwise the zeros left in the buffer would be decoded as file
    // data.
    if (file.Read(bytes.data() + done, want) != want) return TCodecResult::Failure("The file could not be read.");
    done += want;
  }
  return DecodeImage(bytes.data(), bytes.size(), Out);
}

}  // namespace quillora
