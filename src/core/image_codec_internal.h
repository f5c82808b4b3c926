#pragma once

// Pieces the BMP, JPEG and PNG codecs share; not for use outside them.

#include <cstdint>

#include "core/image_codec.h"

namespace quillora {

// Refuses non-positive sizes and more than kMaxDecodePixels pixels.
TCodecResult CheckDecodeSize(int64_t Width, int64_t Height);

// Refuses an image whose pixel count does not match its size, or whose sides
// are not 1..MaxSide.
TCodecResult CheckEncodeImage(const TDecodedImage& Image, int64_t MaxSide);

}  // namespace quillora
