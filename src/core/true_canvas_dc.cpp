/*
 * Gives a true-colour canvas a releasable pixel surface and connects it to paint targets, pixel
 * sources and BMP or JPEG files. Whether the surface exists is judged by the pixel buffer alone,
 * as the size outlives a release; painting and saving test this first, while capturing and loading
 * obtain a surface through SetSize. Files are read whole into memory, decoded, checked by
 * WellFormed and only then copied in by TakeImage. Saving runs the other way and encodes before it
 * touches the disk.
 */
#include "core/true_canvas_dc.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/my_file.h"

namespace quillora {

namespace {

// Reads the rest of an open file; false when it is too large to hold or
// cannot be read whole.
bool ReadRest(TMyFile& File, std::vector<uint8_t>& Out, size_t AlreadyRead) {
  const int64_t length = File.Length();
  // File.Read counts in int32_t, hence the upper bound. The last test keeps the subtraction below
  // from wrapping around.
  if (length < 0 || length > std::numeric_limits<int32_t>::max() || size_t(length) < AlreadyRead) return false;
  const size_t rest = size_t(length) - AlreadyRead;
  Out.resize(AlreadyRead + rest);
  return File.Read(Out.data() + AlreadyRead, int32_t(rest)) == int32_t(rest);
}

}  // namespace

TTCDC::TTCDC() { TTCDC::SetSize(4, 4); }

void TTCDC::SetSize(int32_t W, int32_t H) {
  // A released canvas still has its old size, so comparing sizes alone would leave it without
  // pixels.
  if (HasSurface() && W == Width_ && H == Height_) return;
  Reallocate(W, H);
}

uint32_t* TTCDC::DrawingDC() {
  if (HasSurface()) return Bits.data();
  // Calling an empty std::function throws, so an unset hook is skipped.
  if (ErrorHook) ErrorHook(kTrueCanvasErrorText);
  return nullptr;
}

// Swapping with a temporary gives the memory back; clear() would keep the capacity.
void TTCDC::ReleaseSurface() { std::vector<uint32_t>().swap(Bits); }

void TTCDC::CaptureFrom(const TPixelSource& Source, int32_t W, int32_t H) {
  SetSize(W, H);
  // Only what both the request and the canvas cover is copied.
  const int32_t w = std::min(W, Width_), h = std::min(H, Height_);
  // SetSize turns sizes below 1 into 2, so the canvas can be larger than the request: W = 0 gives
  // Width_ = 2 but w = 0, and no row is read.
  for (int32_t y = 0; y < h; ++y)
    if (w > 0) Source.ReadRow(y, w, Row(y));
  // Pixels the source lacks arrive as 0, marker byte included, and KeyedDrawTo reads that byte as
  // opacity.
  SetMarkerAll(0xFF000000u);
}

void TTCDC::PaintTo(TPaintTarget& Target, int32_t X, int32_t Y, bool Fit) const {
  if (!HasSurface()) return;
  if (!Fit) return Target.CopyCanvas(*this, X, Y);
  const int32_t w = Target.TargetWidth(), h = Target.TargetHeight();
  if (w == Width_ && h == Height_)
    Target.CopyCanvas(*this, 0, 0);
  else
    Target.StretchCanvas(*this, w, h);
}

void TTCDC::PaintToWindow(TPaintTarget& Window, int32_t X, int32_t Y, bool Fit) const { PaintTo(Window, X, Y, Fit); }

void TTCDC::PaintToBox(TPaintTarget& Box, int32_t X, int32_t Y, bool Fit) const { PaintTo(Box, X, Y, Fit); }

void TTCDC::TakeImage(const TDecodedImage& Image) {
  SetSize(Image.Width, Image.Height);
  // Row by row, because the image holds row 0 first and the canvas holds it last. The loop bounds
  // rely on WellFormed: with both sizes at least 1, SetSize takes them unchanged.
  for (int32_t y = 0; y < Image.Height; ++y)
    std::memcpy(Row(y), Image.Pixels.data() + size_t(y) * size_t(Image.Width), size_t(Image.Width) * 4);
  SetMarkerAll(0xFF000000u);
}

namespace {

bool WellFormed(const TDecodedImage& Image) {
  return Image.Width >= 1 && Image.Height >= 1 &&
         Image.Pixels.size() == size_t(Image.Width) * size_t(Image.Height);
}

}  // namespace

TCodecResult TTCDC::LoadBMP(const std::string& FileName) {
  TMyFile file;
  if (!file.OpenRead(FileName)) return TCodecResult::Failure("The file could not be opened.");
  std::vector<uint8_t> data(2);
  if (file.Read(data.data(), 2) != 2 || data[0] != 'B' || data[1] != 'M')
    return TCodecResult::Failure("The file is not a BMP picture.");
  // The two signature bytes stay at the front, so the decoder gets the complete file.
  if (!ReadRest(file, data, 2)) return TCodecResult::Failure("The file could not be read.");
  file.Close();
  TDecodedImage image;
  const TCodecResult decoded = DecodeBmp(data.data(), data.size(), image);
  if (!decoded.Ok) return decoded;
  if (!WellFormed(image)) return TCodecResult::Failure("The picture has no pixels.");
  TakeImage(image);
  return TCodecResult::Success();
}

TCodecResult TTCDC::LoadJPEG(const std::string& FileName) {
  TMyFile file;
  if (!file.OpenRead(FileName)) return TCodecResult::Failure("The file could not be opened.");
  std::vector<uint8_t> data;
  TCodecResult result = TCodecResult::Success();
  // Kept in result instead of returned, so that control still reaches SetMarkerAll.
  if (!ReadRest(file, data, 0)) result = TCodecResult::Failure("The file could not be read.");
  file.Close();
  if (result.Ok) {
    TDecodedImage image;
    result = DecodeJpeg(data.data(), data.size(), image);
    if (result.Ok && !WellFormed(image)) result = TCodecResult::Failure("The picture has no pixels.");
    if (result.Ok) TakeImage(image);
  }
  SetMarkerAll(0xFF000000u);
  return result;
}

TCodecResult TTCDC::SaveJPEG(const std::string& FileName, int Quality) const {
  if (!HasSurface()) return TCodecResult::Failure(kTrueCanvasErrorText);
  TDecodedImage image;
  image.Width = Width_;
  image.Height = Height_;
  image.Pixels.resize(size_t(Width_) * size_t(Height_));
  for (int32_t y = 0; y < Height_; ++y)
    std::memcpy(image.Pixels.data() + size_t(y) * size_t(Width_), Row(y), size_t(Width_) * 4);
  std::vector<uint8_t> encoded;
  const TCodecResult result = EncodeJpeg(image, std::clamp(Quality, 1, 100), encoded);
  if (!result.Ok) return result;
  if (encoded.size() > size_t(std::numeric_limits<int32_t>::max()))
    return TCodecResult::Failure("The picture is too large to save.");
  TMyFile file;
  if (!file.CreateNew(FileName)) return TCodecResult::Failure("The file could not be created.");
  const bool written = file.Write(encoded.data(), int32_t(encoded.size())) == int32_t(encoded.size());
  // Close stands first so that it also runs after a failed write.
  if (!file.Close() || !written) return TCodecResult::Failure("The file could not be written.");
  return TCodecResult::Success();
}

}  // namespace quillora
