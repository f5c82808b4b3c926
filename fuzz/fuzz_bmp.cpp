// BMP import: an image file from anyone, through DecodeBmp and through
// DecodeImage, which picks the decoder by the file's signature.

#include <cstddef>
#include <cstdint>

#include "core/image_codec.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[] = {'B', 'M'};
  quillora::fuzz::CheckDecoder(quillora::DecodeBmp, kSignature, sizeof kSignature, data, size);
  return 0;
}
