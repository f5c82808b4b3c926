/*
 * Packs pixels into run and literal blocks and unpacks them again. The encoder looks one pixel
 * ahead to choose the block kind, then extends the block as far as it goes. Checking and decoding
 * share one walk over the data, so they accept exactly the same input.
 */
#include <string>

#include "events/picture_file.h"

namespace quillora {

namespace {

// Comparisons go through this mask, so pixels that differ only in the top byte still form a run.
constexpr uint32_t kColourBits = 0xFFFFFF;
// Count bytes up to this one are runs when read; the rest are literal blocks.
constexpr uint8_t kLastRunByte = 124;

uint8_t* PutPixel(uint8_t* Out, uint32_t Pixel) {
  Out[0] = uint8_t(Pixel >> 16);
  Out[1] = uint8_t(Pixel >> 8);
  Out[2] = uint8_t(Pixel);
  return Out + 3;
}

uint32_t GetPixel(const uint8_t* In) {
  return 0xFF000000u | uint32_t(In[0]) << 16 | uint32_t(In[1]) << 8 | uint32_t(In[2]);
}

void SetReason(std::string* Reason, const char* Text) {
  if (Reason != nullptr) *Reason = Text;
}

// One walk for checking (Out null) and decoding.
bool WalkBlocks(const uint8_t* Data, size_t Size, int64_t Count, uint32_t* Out, std::string* Reason) {
  size_t Pos = 0;
  int64_t Filled = 0;
  while (Pos < Size) {
    const uint8_t Code = Data[Pos++];
    if (Code <= kLastRunByte) {
      if (Size - Pos < 3) {
        SetReason(Reason, "a run block is cut short");
        return false;
      }
      // Comparing with what is left avoids a sum that could pass the end. A run of 0 is accepted:
      // it takes its four bytes and fills nothing.
      if (Code > Count - Filled) {
        SetReason(Reason, "the pixels run past the end of the picture");
        return false;
      }
      if (Out != nullptr) {
        const uint32_t Pixel = GetPixel(Data + Pos);
        for (int64_t i = 0; i < Code; ++i) Out[Filled + i] = Pixel;
      }
      Pos += 3;
      Filled += Code;
    } else {
      // Code 252 means 3 pixels in 9 bytes; code 255 means none.
      const int64_t N = 255 - Code;
      if (N > Count - Filled) {
        SetReason(Reason, "the pixels run past the end of the picture");
        return false;
      }
      if (Size - Pos < size_t(N) * 3) {
        SetReason(Reason, "a literal block is cut short");
        return false;
      }
      if (Out != nullptr)
        for (int64_t i = 0; i < N; ++i) Out[Filled + i] = GetPixel(Data + Pos + size_t(i) * 3);
      Pos += size_t(N) * 3;
      Filled += N;
    }
  }
  if (Filled < Count) {
    SetReason(Reason, "the pixels end before the picture is filled");
    return false;
  }
  return true;
}

}  // namespace

// Every block but the last holds at least two pixels in at most 3.5 bytes
// each; a last block of one pixel takes 4.
size_t EncodedPixelBound(int64_t Count) { return Count > 0 ? size_t(Count) * 4 : 0; }

size_t EncodePicturePixels(const uint32_t* Pixels, int64_t Count, uint8_t* Out) {
  uint8_t* const Start = Out;
  int64_t P = 0;
  while (P < Count) {
    const uint32_t A = Pixels[P] & kColourBits;
    // The last pixel has no neighbour to compare with, so it goes out as a run of one before
    // Pixels[P + 1] would be read.
    if (P == Count - 1) {
      *Out++ = 1;
      Out = PutPixel(Out, A);
      break;
    }
    const uint32_t B = Pixels[P + 1] & kColourBits;
    int64_t K = 1;
    // For the pixels A A B C C this writes a run of two A, then the literal B C with count byte
    // 253, since the second C equals its predecessor, and last a run of one C: 4 + 7 + 4 = 15
    // bytes, within the bound of 20.
    if (B == A) {
      while (K < kMaxBlockPixels && P + K < Count && (Pixels[P + K] & kColourBits) == A) ++K;
      *Out++ = uint8_t(K);
      Out = PutPixel(Out, A);
    } else {
      while (K < kMaxBlockPixels && P + K < Count && ((Pixels[P + K] ^ Pixels[P + K - 1]) & kColourBits) != 0) ++K;
      *Out++ = uint8_t(255 - K);
      for (int64_t i = 0; i < K; ++i) Out = PutPixel(Out, Pixels[P + i]);
    }
    P += K;
  }
  return size_t(Out - Start);
}

std::vector<uint8_t> EncodePicturePixels(const uint32_t* Pixels, int64_t Count) {
  std::vector<uint8_t> Out(EncodedPixelBound(Count));
  // The buffer starts at the worst-case size and is cut to the bytes really written.
  Out.resize(EncodePicturePixels(Pixels, Count, Out.data()));
  return Out;
}

bool CheckPicturePixels(const uint8_t* Data, size_t Size, int64_t Count, std::string* Reason) {
  return WalkBlocks(Data, Size, Count, nullptr, Reason);
}

bool DecodePicturePixels(const uint8_t* Data, size_t Size, uint32_t* Out, int64_t Count, std::string* Reason) {
  return WalkBlocks(Data, Size, Count, Out, Reason);
}

}  // namespace quillora
