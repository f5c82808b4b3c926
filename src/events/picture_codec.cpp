/*
 * Packs the colour of pixels into run and literal blocks and reads such blocks back. The encoder
 * starts a run where two neighbours are equal and otherwise collects a literal block up to the
 * next repetition. The reader opens one block at a time from a buffer that may be refilled, hands
 * out its pixels over as many Read calls as needed, and Finish then checks what follows. Checking
 * and decoding run through the same reader, so they accept the same data.
 */
#include <algorithm>
#include <string>

#include "events/picture_file.h"

namespace quillora {

namespace {

// Keeps the top byte out of comparisons: 0xFF102030 and 0x00102030 count as equal and join one
// run.
constexpr uint32_t kColourBits = 0xFFFFFF;
// Count bytes up to this one are runs when read; the rest are literal blocks.
constexpr uint8_t kLastRunByte = 124;

// The top byte is not stored, so 0xFF102030 becomes 10 20 30; GetPixel puts 0xFF in its place.
uint8_t* PutPixel(uint8_t* Out, uint32_t Pixel) {
  Out[0] = uint8_t(Pixel >> 16);
  Out[1] = uint8_t(Pixel >> 8);
  Out[2] = uint8_t(Pixel);
  return Out + 3;
}

uint32_t GetPixel(const uint8_t* In) {
  return 0xFF000000u | uint32_t(In[0]) << 16 | uint32_t(In[1]) << 8 | uint32_t(In[2]);
}

}  // namespace

// Every block but the last holds at least two pixels in at most 3.5 bytes
// each; a last block of one pixel takes 4.
size_t EncodedPixelBound(int64_t Count) { return Count > 0 ? size_t(Count) * 4 : 0; }

// Used receives the number of pixels consumed. When Last is false, the caller must pass the pixels
// from Used on again, ahead of the new ones.
size_t EncodeSettledBlocks(const uint32_t* Pixels, int64_t Count, bool Last, uint8_t* Out, int64_t& Used) {
  uint8_t* const Start = Out;
  int64_t P = 0;
  // A block reads at most kMaxBlockPixels pixels from its start; short of
  // that many, pixels still to come could change it.
  while (P < Count && (Last || P + kMaxBlockPixels < Count)) {
    const uint32_t A = Pixels[P] & kColourBits;
    if (P == Count - 1) {
      *Out++ = 1;
      Out = PutPixel(Out, A);
      P = Count;
      break;
    }
    const uint32_t B = Pixels[P + 1] & kColourBits;
    // A run of five is stored as 5. A literal block stops after the first pixel of an equal pair:
    // A B C C C gives a literal of three, code 252, then a run of two. kMaxBlockPixels may not
    // exceed kLastRunByte, or a long run would be read as a literal.
    int64_t K = 1;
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
  Used = P;
  return size_t(Out - Start);
}

size_t EncodePicturePixels(const uint32_t* Pixels, int64_t Count, uint8_t* Out) {
  int64_t Used = 0;
  return EncodeSettledBlocks(Pixels, Count, true, Out, Used);
}

std::vector<uint8_t> EncodePicturePixels(const uint32_t* Pixels, int64_t Count) {
  std::vector<uint8_t> Out(EncodedPixelBound(Count));
  Out.resize(EncodePicturePixels(Pixels, Count, Out.data()));
  return Out;
}

bool TPicturePixelReader::Fail(std::string* Reason, const char* Text) {
  if (Reason != nullptr) *Reason = Text;
  return false;
}

// Needs at least one unread byte and a block that is used up, which Read and Finish see to. Codes
// 0 and 255 open empty blocks.
bool TPicturePixelReader::NextBlock(std::string* Reason) {
  // The largest block is a count byte and 130 pixels.
  while (Feed_ != nullptr && Size_ - Pos_ < 1 + size_t(255 - kLastRunByte) * 3 && Refill()) {
  }
  const uint8_t Code = Data_[Pos_++];
  const int64_t Room = Count_ - Taken_;
  if (Code <= kLastRunByte) {
    if (Size_ - Pos_ < 3) return Fail(Reason, "a run block is cut short");
    if (Code > Room) return Fail(Reason, "the pixels run past the end of the picture");
    Run_ = true;
    RunPixel_ = GetPixel(Data_ + Pos_);
    Pos_ += 3;
    Left_ = Code;
  } else {
    const int64_t N = 255 - Code;
    if (N > Room) return Fail(Reason, "the pixels run past the end of the picture");
    if (Size_ - Pos_ < size_t(N) * 3) return Fail(Reason, "a literal block is cut short");
    Run_ = false;
    // Points into the buffer instead of copying, so Read refills only once Left_ is 0.
    Literal_ = Data_ + Pos_;
    Pos_ += size_t(N) * 3;
    Left_ = N;
  }
  // Counts the whole block when it is opened, so Room is what later blocks may still claim.
  Taken_ += Left_;
  return true;
}

// A null Out walks the same blocks without storing pixels. A block may span several calls.
bool TPicturePixelReader::Read(uint32_t* Out, int64_t N, std::string* Reason) {
  while (N > 0) {
    if (Left_ == 0) {
      if (Pos_ == Size_ && !Refill()) return Fail(Reason, "the pixels end before the picture is filled");
      if (!NextBlock(Reason)) return false;
      continue;
    }
    const int64_t M = std::min(Left_, N);
    if (Out != nullptr) {
      if (Run_) {
        std::fill_n(Out, M, RunPixel_);
      } else {
        for (int64_t i = 0; i < M; ++i) Out[i] = GetPixel(Literal_ + size_t(i) * 3);
      }
      Out += M;
    }
    // Done outside the test of Out, so that a walk without output advances too.
    if (!Run_) Literal_ += size_t(M) * 3;
    Left_ -= M;
    N -= M;
  }
  return true;
}

bool TPicturePixelReader::Finish(std::string* Reason) {
  if (Left_ != 0 || Taken_ < Count_) return Fail(Reason, "the pixels end before the picture is filled");
  // Only empty blocks may follow the last pixel.
  while (Pos_ < Size_ || Refill())
    if (!NextBlock(Reason)) return false;
  return true;
}

bool CheckPicturePixels(const uint8_t* Data, size_t Size, int64_t Count, std::string* Reason) {
  TPicturePixelReader Reader(Data, Size, Count);
  return Reader.Read(nullptr, Count, Reason) && Reader.Finish(Reason);
}

// On failure, Out may already hold the pixels decoded before the bad block.
bool DecodePicturePixels(const uint8_t* Data, size_t Size, uint32_t* Out, int64_t Count, std::string* Reason) {
  TPicturePixelReader Reader(Data, Size, Count);
  return Reader.Read(Out, Count, Reason) && Reader.Finish(Reason);
}

}  // namespace quillora
