// PNG import: an image file from anyone, through DecodePng and through
// DecodeImage, which picks the decoder by the file's signature.

#include <cstddef>
#include <cstdint>

#include "core/image_codec.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  quillora::fuzz::CheckDecoder(quillora::DecodePng, kSignature, sizeof kSignature, data, size);
  return 0;
}
