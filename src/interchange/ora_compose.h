#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/block_image.h"
#include "core/image_codec.h"
#include "document/blend_mode.h"

namespace quillora {

// How another program's layers combine, by the public compositing and
// blending definitions: the separable and non-separable blend modes, the
// Porter-Duff operators, plus (clamped) and subtract.
enum class TOraOp : uint8_t {
  SrcOver,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
  Plus,
  Subtract,
  DstIn,
  DstOut,
  SrcAtop,
  DstAtop,
  SrcIn,
  SrcOut,
  DstOver,
  Xor,
  Clear,
  Src,
  Dst,
};
// The operation a composite-op names; none for a name we do not know.
std::optional<TOraOp> OraOpByName(const std::string& Name);

// A colour with alpha, the colour premultiplied, every part 0..1.
struct TPremultiplied {
  double R = 0, G = 0, B = 0, A = 0;
};
// Source (straight colour 0..1 and alpha) composed onto Backdrop by Op.
TPremultiplied ComposeOnto(const TPremultiplied& Backdrop, double R, double G, double B, double Alpha, TOraOp Op);

// A layer's pixels as the file holds them (0xAARRGGBB, straight alpha),
// placed on the picture and kept in tiles; where no tile is, transparent.
class TStraightImage {
 public:
  void Load(const TDecodedImage& Image, int64_t X, int64_t Y, int32_t Width, int32_t Height);
  bool HasTile(int32_t TX, int32_t TY) const { return Tiles_[size_t(TY * Columns_ + TX)] != nullptr; }
  // Bytes its tiles take.
  int64_t MemoryBytes() const;
  uint32_t Pixel(int32_t X, int32_t Y) const {
    const auto& Tile = Tiles_[size_t(TileOf(Y) * Columns_ + TileOf(X))];
    return Tile ? (*Tile)[size_t(OffsetInTile(Y) * kTileSize + OffsetInTile(X))] : 0u;
  }

 private:
  using TTile = std::vector<uint32_t>;
  int32_t Columns_ = 0;
  std::vector<std::unique_ptr<TTile>> Tiles_;
};

// One step of recomposing a layer list bottom up, for each pixel. Groups
// open a transparent backdrop of their own and close onto what lies under
// them; runs of layers the document cannot hold end in a multiply and an
// add layer that give the picture as it stands there.
struct TComposeStep {
  enum TKind : uint8_t {
    Open,          // a group starts
    Close,         // a group ends: Op, Opacity
    Paint,         // Image by Op at Opacity
    Kept,          // a layer of ours: Pixels by Mode at Byte; Own: its look is ours, not the format's
    KeptSubtract,  // Image as a subtract layer at Byte, written into Outputs[Out]
    RunEnd,        // Outputs[Out] (multiply) and Outputs[Out + 1] (add)
  };
  TKind Kind = Paint;
  TOraOp Op = TOraOp::SrcOver;
  double Opacity = 1;
  const TStraightImage* Image = nullptr;
  const TBlockImage* Pixels = nullptr;
  TBlendMode Mode = bmMultiply;
  uint8_t Byte = 255;
  bool Own = false;
  int32_t Out = -1;
};

// Runs Steps over every pixel of a Width x Height picture on the paper,
// a band of tile rows at a time, into Outputs (sized and with their empty
// colours as background already).
void RunComposeSteps(const std::vector<TComposeStep>& Steps, uint32_t PaperColour, int32_t Width, int32_t Height,
                     std::vector<TBlockImage>& Outputs);

}  // namespace quillora
