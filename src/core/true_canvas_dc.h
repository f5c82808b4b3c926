#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/image_codec.h"
#include "core/true_canvas.h"

namespace quillora {

// Shown when a display canvas without a surface is asked for one.
inline constexpr const char* kTrueCanvasErrorText = "表示用画像ではありません(TrueCanvasError)";

class TTCDC;

// Somewhere a display canvas can be shown: a window's client area or a paint
// box. The program implements it over its own painter; copies are plain
// pixel copies, rows of the canvas read top to bottom.
class TPaintTarget {
 public:
  virtual ~TPaintTarget() = default;
  // The target's size: the client area, or the paint box's width and height.
  virtual int32_t TargetWidth() const = 0;
  virtual int32_t TargetHeight() const = 0;
  // Copies the whole canvas, unscaled, with its top-left at (X, Y).
  virtual void CopyCanvas(const TTCDC& Canvas, int32_t X, int32_t Y) = 0;
  // Stretches the whole canvas onto W x H pixels at (0, 0).
  virtual void StretchCanvas(const TTCDC& Canvas, int32_t W, int32_t H) = 0;
};

// A device to capture pixels from (a window's contents, a clipboard image).
class TPixelSource {
 public:
  virtual ~TPixelSource() = default;
  // Writes Count pixel values of row Y (top-down) from column 0 into Out;
  // pixels the source does not have are written as 0 (black).
  virtual void ReadRow(int32_t Y, int32_t Count, uint32_t* Out) const = 0;
};

// A true-colour canvas that can be shown on screen and read from and written
// to image files. Its surface is its own pixel buffer; after ReleaseSurface
// the canvas keeps its size but has no pixels until the next SetSize, and
// every drawing or copying operation on it does nothing.
class TTCDC : public TTC {
 public:
  using TErrorHook = std::function<void(const std::string& Message)>;

  TTCDC();

  // Unchanged size keeps the contents; sizes below 1 become 2; the new
  // surface is black with marker bytes 0xFF. A canvas without a surface gets
  // a new one even at an unchanged size.
  void SetSize(int32_t W, int32_t H) override;

  bool HasSurface() const { return HasPixels(); }
  // The pixel buffer to draw into (rows bottom-up, as Row() gives them); when
  // the surface was released, reports kTrueCanvasErrorText through the error
  // hook and returns nullptr.
  uint32_t* DrawingDC();
  // Frees the pixel buffer; Width and Height stay.
  void ReleaseSurface();
  // The program shows the message in an error dialog with a single OK button.
  void SetErrorHook(TErrorHook Hook) { ErrorHook = std::move(Hook); }

  // SetSize(W, H), copies W x H pixels from (0, 0) of Source, then sets every marker byte.
  void CaptureFrom(const TPixelSource& Source, int32_t W, int32_t H);

  // Fit false: the whole canvas at (X, Y). Fit true: at (0, 0) when the
  // target has exactly the canvas's size, else stretched onto the whole target.
  void PaintToWindow(TPaintTarget& Window, int32_t X, int32_t Y, bool Fit) const;
  void PaintToBox(TPaintTarget& Box, int32_t X, int32_t Y, bool Fit) const;

  // Only files starting with "BM" are read. On failure the canvas is left as
  // it was and Error says why.
  TCodecResult LoadBMP(const std::string& FileName);
  // Ok is false when the file is missing or cannot be decoded; past the
  // existence check the marker bytes are set whatever the outcome.
  TCodecResult LoadJPEG(const std::string& FileName);
  // Quality 0..100 (0 is taken as 1, the codec's lowest).
  TCodecResult SaveJPEG(const std::string& FileName, int Quality) const;

 private:
  void PaintTo(TPaintTarget& Target, int32_t X, int32_t Y, bool Fit) const;
  void TakeImage(const TDecodedImage& Image);

  TErrorHook ErrorHook;
};

}  // namespace quillora
