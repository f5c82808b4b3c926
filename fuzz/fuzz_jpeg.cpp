// JPEG import: an image file from anyone, through DecodeJpeg and through
// DecodeImage, which picks the decoder by the file's signature.

#include <cstddef>
#include <cstdint>

#include "core/image_codec.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[] = {0xFF, 0xD8, 0xFF};
  quillora::fuzz::CheckDecoder(quillora::DecodeJpeg, kSignature, sizeof kSignature, data, size);
  return 0;
}
