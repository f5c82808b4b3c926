// Writes the fuzzers' seed corpora: recordings made with the packet writers,
// picture files from our picture writer and by hand, and small BMP, PNG and
// JPEG files from our encoders and written by hand,
// one folder per fuzz target under the given directory; and, when given,
// an example recording in pieces, as a recording, a peer stream and a
// picture.
//
//   make_seeds DIR [EXAMPLE.wpe]

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <csetjmp>
#include <jpeglib.h>
#include <png.h>

#include "brush/stroke.h"
#include "core/image_codec.h"
#include "core/true_canvas.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/paper_view.h"
#include "events/picture_file.h"
#include "events/recovery_journal.h"
#include "interchange/ora_file.h"
#include "net/wire_message.h"
#include "zip_entries.h"

using namespace quillora;
namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

// A path that cannot be opened leaves the stream in its failed state, the write then does nothing
// and the result is false. TSeedWriter::Put relies on this to notice a folder it could not create.
bool WriteFile(const fs::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Stream-buffer iterators take the bytes as they are, where formatted ones would skip whitespace.
// A file that cannot be opened gives an empty result, the same signal of failure that the seed
// makers below use.
TBytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the packet from its first byte to its size, whatever its read position is.
TBytes Bytes(const TEventPacket& packet) {
  const uint8_t* data = packet.Memory().Memory();
  return TBytes(data, data + packet.Memory().Size());
}

// A picture with some structure for the encoders: gradients and a grid.
TDecodedImage TestImage(int32_t width, int32_t height) {
  TDecodedImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Stretches the column over 0 to 255, so the last column is exactly 255: at width 24, x = 12
      // gives 3060 / 23 = 133 and x = 23 gives 255. A width of 1 divides by 1 instead of 0, which
      // the one-pixel seeds need.
      const uint32_t r = uint32_t(x * 255 / (width > 1 ? width - 1 : 1));
      const uint32_t g = uint32_t(y * 255 / (height > 1 ? height - 1 : 1));
      // Squares of 4 by 4 pixels alternate between the two blues: (3, 0) gives 0 and 0x20, (4, 0)
      // gives 1 and 0xE0, (4, 4) gives 2 and 0x20 again.
      const uint32_t b = (x / 4 + y / 4) % 2 ? 0xE0 : 0x20;
      image.Pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000 | r << 16 | g << 8 | b;
    }
  return image;
}

// ---- recordings ----

TStroke Brush(uint8_t tool, int32_t layer, uint32_t colour, float width) {
  // The seeds share one set of brush settings. Apart from the four arguments, just two switches
  // vary: transparency is off for btBlur alone and the edge is on for btWatercolour alone.
  TStroke brush;
  brush.SetBrushTool(tool);
  brush.SetTargetLayer(layer);
  brush.SetColour(colour);
  brush.SetWidth(width);
  brush.SetMin(30);
  brush.SetGamma(1.5f);
  brush.SetEffect(50);
  brush.SetEnv(40);
  brush.SetSpeed(60);
  brush.SetIfSize(true);
  brush.SetIfTransparency(tool != btBlur);
  brush.SetIfEdge(tool == btWatercolour);
  return brush;
}

// Writes one begin, the given number of points and one end; with 0 points the end follows the
// begin directly. Positions and the last value come from the index alone, so seeds are the same on
// every run: point 7 lies 24.5 right of the start and 2 * 2.25 = 4.5 below it, with 0.75 as its
// last value.
void Stroke(TEventPacket& p, const TStroke& brush, float x, float y, int points) {
  p.WriteStrokeBegin(brush, x, y, 0.2f);
  for (int i = 1; i <= points; ++i)
    p.WriteStrokePoint(brush, x + float(i) * 3.5f, y + float(i % 5) * 2.25f, float(i % 10) / 10.0f + 0.05f);
  p.WriteStrokeEnd();
}

// The canvas event has to stay first here: main overwrites bytes 2 and 4 of the result to turn 64
// x 48 into another size for the hand-made pictures.
TBytes MinimalRecording() {
  TEventPacket p;
  p.WriteNewCanvas(64, 48);
  p.WriteEnd();
  return Bytes(p);
}

// The new layer gets index 1 above the canvas's own layer 0, and the strokes aim at these two.
// Main uses this recording for several targets and in places removes its last two bytes, so the
// end marker must stay last.
TBytes StrokeRecording() {
  TEventPacket p;
  p.WriteNewCanvas(200, 150);
  p.WritePaperColor(0xF0E8D8);
  p.WriteNewLayer(0);
  p.WriteSelectLayer(1);
  Stroke(p, Brush(btPen, 1, 0x202060, 4.0f), 10, 20, 12);
  Stroke(p, Brush(btWatercolour, 1, 0x40A040, 9.0f), 50, 60, 8);
  Stroke(p, Brush(btBlur, 0, 0, 6.0f), 30, 30, 6);
  Stroke(p, Brush(btEraser, 1, 0, 3.0f), 90, 40, 5);
  // No points: a stroke that ends right after it begins.
  Stroke(p, Brush(btBlur2, 1, 0, 5.0f), 120, 100, 0);
  p.WriteLine(Brush(btPen, 1, 0xFF0000, 2.0f), btPen, 5, 5, 190, 140);
  p.WriteEnd();
  return Bytes(p);
}

// The order matters because the layer indices do. Two new layers join layer 0, and the copy makes
// the fourth one that the move from index 3 needs. The events that merge or delete layers come
// near the end, after the edits that name layers 1 and 2.
TBytes LayerRecording() {
  TEventPacket p;
  p.WriteNewCanvas(96, 80);
  p.WriteNewLayer(1);
  p.WriteNewLayer(2);
  p.WriteCopyLayer(1);
  p.WriteMoveLayer(3, 0);
  p.WriteLayerVisible(2, false);
  p.WriteLayerOpacity(1, 128);
  p.WriteLayerBlend(1, 2);
  p.WriteLayerSolo(0);
  p.WriteFillLayer(1, 0x336699);
  p.WriteFillRect(2, 10, 10, 30, 20, 0xCC8844);
  p.WriteClearRect(2, 15, 12, 5, 5);
  const TIntPoint triangle[] = {{5, 5}, {60, 10}, {30, 70}};
  p.WriteFillPolygon(1, 0x112233, triangle);
  p.WriteClearPolygon(1, triangle);
  p.WriteOffsetLayer(1, -7, 9);
  p.WriteLayerFlipV(1);
  p.WriteLayerMirror(2);
  p.WriteLayerRotate180(1);
  p.WriteLayerNegative(2);
  p.WriteUndo(2);
  p.WriteClearLayer(0);
  p.WriteCombineLower(2);
  p.WriteCombineLayers();
  p.WriteDeleteLayer(1);
  p.WriteResetLayerUndo(0);
  p.WriteEnd();
  return Bytes(p);
}

// Four layers, one of each blend mode, each with something on it.
TBytes ModesRecording() {
  TEventPacket p;
  p.WriteNewCanvas(48, 40);
  p.WritePaperColor(0xFFF8F0);
  p.WriteFillRect(0, 2, 2, 20, 15, 0x804020);
  // The counter serves both as the mode and as the layer index, since the canvas starts with layer
  // 0 and each pass adds one layer. For 3 the rectangle starts at (12, 9) and its colour is
  // 0x102030 * 4 = 0x4080C0.
  for (int32_t mode = 1; mode <= 3; ++mode) {
    p.WriteNewLayer(mode);
    p.WriteFillRect(mode, 4 * mode, 3 * mode, 25, 20, 0x102030u * uint32_t(mode + 1));
  }
  p.WriteLayerOpacity(1, 180);
  p.WriteLayerVisible(2, false);
  p.WriteSelectLayer(2);
  p.WriteEnd();
  return Bytes(p);
}

// What participant 1 of a session with two layers each sends: its own
// layers are 2 and 3.
TBytes PeerRecording() {
  // There is no canvas event, so this is not a recording that stands on its own. Main writes it
  // just as a peer stream, where the document has to exist already.
  TEventPacket p;
  Stroke(p, Brush(btPen, 2, 0x203040, 3.0f), 10, 10, 9);
  Stroke(p, Brush(btWatercolour, 3, 0x60A020, 8.0f), 40, 30, 6);
  p.WriteFillRect(2, 20, 20, 30, 10, 0x884422);
  const TIntPoint corners[] = {{100, 10}, {150, 60}, {90, 100}, {60, 40}};
  p.WriteFillPolygon(3, 0x224488, corners);
  p.WriteLayerOpacity(0, 90);
  p.WriteLayerVisible(3, false);
  p.WriteSelectLayer(3);
  p.WriteLine(Brush(btEraser, 3, 0, 4.0f), btEraser, 0, 0, 159, 119);
  Stroke(p, Brush(btBlur, 2, 0, 6.0f), 30, 30, 4);
  p.WriteUndo(2);
  p.WriteLayerMirror(3);
  p.WriteOffsetLayer(2, 5, -3);
  p.WriteClearRect(2, 0, 0, 10, 10);
  Stroke(p, Brush(btBlur2, 2, 0, 5.0f), 70, 50, 3);
  p.WriteFillRect(0, 0, 0, 10, 10, 0xFF0000);  // not its layer: screened out
  p.WriteNewLayer(1);                          // skipped in a session
  p.WriteEnd();
  return Bytes(p);
}

// Puts the events that change the whole canvas between two canvas events. The second one comes
// late on purpose of order: by then there is a drawn and resized document for it to replace.
TBytes CanvasRecording() {
  TEventPacket p;
  p.WriteNewCanvas2(40, 30);
  p.WriteNewLayer(0);
  Stroke(p, Brush(btPen, 0, 0x000000, 2.0f), 5, 5, 4);
  p.WriteCanvasSize(60, 50, 4);
  p.WriteResolution(30, 25);
  p.WriteRotateRight();
  p.WriteRotateLeft();
  p.WriteFlipV();
  p.WriteMirror();
  p.WriteRotate180();
  p.WriteNegative();
  p.WriteResetUndo();
  p.WriteNewCanvas(32, 32);
  p.WriteEnd();
  return Bytes(p);
}

// ---- BMP by hand ----

void Le16(TBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The low half goes first, as BMP and the picture header below store numbers: 0xF8F0E0 becomes E0
// F0 F8 00. A negative height cast to unsigned keeps its two's complement form, so -3 becomes FD
// FF FF FF.
void Le32(TBytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// BmpSeeds fills this by position in braces, so a member added or moved here changes the meaning
// of every seed line there.
struct TBmpFields {
  uint32_t HeaderSize = 40;
  int32_t Width = 0;
  int32_t Height = 0;  // negative: top-down
  uint16_t Bpp = 24;
  uint32_t Compression = 0;
  std::vector<uint32_t> Palette;  // 0x00RRGGBB
  std::vector<uint32_t> Masks;    // written after a 40-byte header, or inside a longer one
  TBytes Pixels;                  // rows as stored, padding included
};

// Writes the file header, the info header, the masks, the palette and the pixels, in that order.
// The pixel offset must count whatever comes before the pixels: 16 palette colours after a 40-byte
// header give 14 + 40 + 64 = 118, and 256 colours after a 12-byte one give 14 + 12 + 768 = 794.
TBytes Bmp(const TBmpFields& s) {
  const bool core = s.HeaderSize == 12;
  const uint32_t entry = core ? 3 : 4;
  // Masks take extra room just after a 40-byte header. In a longer header they lie inside its own
  // size and would be counted twice.
  const uint32_t masksAfter = s.HeaderSize == 40 ? uint32_t(s.Masks.size()) * 4 : 0;
  const uint32_t offBits = 14 + s.HeaderSize + masksAfter + uint32_t(s.Palette.size()) * entry;
  TBytes b = {'B', 'M'};
  Le32(b, offBits + uint32_t(s.Pixels.size()));
  Le32(b, 0);
  Le32(b, offBits);
  Le32(b, s.HeaderSize);
  // The 12-byte header stores its sides in 16 bits and has no compression, image size or palette
  // count, so Compression and Masks have no effect with it.
  if (core) {
    Le16(b, uint32_t(s.Width));
    Le16(b, uint32_t(s.Height));
    Le16(b, 1);
    Le16(b, s.Bpp);
  } else {
    Le32(b, uint32_t(s.Width));
    Le32(b, uint32_t(s.Height));
    Le16(b, 1);
    Le16(b, s.Bpp);
    Le32(b, s.Compression);
    Le32(b, uint32_t(s.Pixels.size()));
    Le32(b, 2835);
    Le32(b, 2835);
    Le32(b, uint32_t(s.Palette.size()));
    Le32(b, 0);
    // The fields up to here fill 40 bytes. Four masks, zero where none is given, take the next 16,
    // and zeros fill the rest: 52 for a 108-byte header, 68 for a 124-byte one. A longer header
    // must therefore be at least 56 bytes, or the masks would run past the size it states.
    size_t written = 40;
    if (s.HeaderSize > 40) {
      for (size_t i = 0; i < 4; ++i, written += 4) Le32(b, i < s.Masks.size() ? s.Masks[i] : 0);
      while (written < s.HeaderSize) {
        b.push_back(0);
        ++written;
      }
    }
  }
  if (s.HeaderSize == 40)
    for (const uint32_t m : s.Masks) Le32(b, m);
  // A palette entry is stored blue, green, red, with a fourth zero byte except after the 12-byte
  // header.
  for (const uint32_t c : s.Palette) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    if (!core) b.push_back(0);
  }
  b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
  return b;
}

// Rows of packed indexes or samples produced by value(x, y), padded to 4 bytes.
template <typename F>
TBytes PackedRows(int32_t width, int32_t height, int bpp, F value) {
  // Rounds the row's bits up to whole 32-bit words: 13 pixels of 1 bit give 44 / 32 = 1 word, 4
  // bytes; 3 pixels of 24 bits give 103 / 32 = 3 words, 12 bytes. Row 0 is the first one stored,
  // which BMP shows at the bottom unless the height is negative.
  const size_t stride = (size_t(width) * size_t(bpp) + 31) / 32 * 4;
  TBytes rows(stride * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      uint8_t* row = rows.data() + size_t(y) * stride;
      // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      // The bits are merged into a zeroed row, so a value must fit in bpp bits or it would spill
      // into its left neighbour.
      if (bpp < 8) {
        const size_t bit = size_t(x) * size_t(bpp);
        row[bit / 8] |= uint8_t(v << (8 - bpp - bit % 8));
      } else {
        // Whole-byte samples go low byte first, so a 24-bit 0xRRGGBB value is stored blue, green,
        // red.
        for (int i = 0; i < bpp / 8; ++i) row[size_t(x) * size_t(bpp / 8) + size_t(i)] = uint8_t(v >> (8 * i));
      }
    }
  return rows;
}

// The count must be at least 2, because the scale divides by count - 1. Red rises, green falls and
// blue rises at half speed, so the entries are not grey: a count of 2 gives 0x00FF00 and 0xFF007F.
std::vector<uint32_t> GreyPalette(int count) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < count; ++i) {
    const uint32_t v = uint32_t(i * 255 / (count - 1));
    palette.push_back(v << 16 | (255 - v) << 8 | (v / 2));
  }
  return palette;
}

std::vector<std::pair<std::string, TBytes>> BmpSeeds() {
  std::vector<std::pair<std::string, TBytes>> seeds;
  // The remainder keeps an index below the palette's count. The inner lambda copies count because
  // it is called after the outer one has returned.
  auto index = [](int count) { return [count](int32_t x, int32_t y) { return uint32_t((x + 2 * y) % count); }; };
  seeds.push_back({"pal1.bmp", Bmp({40, 13, 5, 1, 0, GreyPalette(2), {}, PackedRows(13, 5, 1, index(2))})});
  seeds.push_back({"pal4.bmp", Bmp({40, 7, 4, 4, 0, GreyPalette(16), {}, PackedRows(7, 4, 4, index(16))})});
  // The negative height in the header marks rows stored from the top down, while PackedRows needs
  // the plain count of 3. The palette has 20 entries, fewer than 8 bits can index, and the indexes
  // stay below 20.
  seeds.push_back({"pal8.bmp", Bmp({40, 6, -3, 8, 0, GreyPalette(20), {}, PackedRows(6, 3, 8, index(20))})});
  seeds.push_back({"core24.bmp", Bmp({12, 3, 2, 24, 0, {}, {}, PackedRows(3, 2, 24, [](int32_t x, int32_t y) {
                                        return uint32_t(x * 0x402010 + y * 0x102040);
                                      })})});
  seeds.push_back({"core8.bmp", Bmp({12, 4, 2, 8, 0, GreyPalette(256), {}, PackedRows(4, 2, 8, index(256))})});
  // Five bits per channel, the highest bit unused: pixel (1, 2) gives 1 << 10 | 2 << 5 | 3 =
  // 0x443.
  const auto rgb555 = [](int32_t x, int32_t y) { return uint32_t((x & 31) << 10 | (y & 31) << 5 | ((x + y) & 31)); };
  seeds.push_back({"rgb555.bmp", Bmp({40, 5, 3, 16, 0, {}, {}, PackedRows(5, 3, 16, rgb555)})});
  const auto rgb565 = [](int32_t x, int32_t y) { return uint32_t((x & 31) << 11 | (y & 63) << 5 | ((x + y) & 31)); };
  // Compression 3 means that masks describe the channels. Here they follow the 40-byte header, and
  // green has 6 bits.
  seeds.push_back({"bitfields565.bmp", Bmp({40, 5, 3, 16, 3, {}, {0xF800, 0x07E0, 0x001F},
                                            PackedRows(5, 3, 16, rgb565)})});
  // Each byte of the value differs, so a mask read in the wrong order changes the colour: pixel
  // (1, 2) gives 0x80306077. With x and y up to 3 the products stay within their own byte. The top
  // byte 0x80 is unused in rgb32.bmp and is the alpha in v5alpha32.bmp.
  const auto rgbx = [](int32_t x, int32_t y) { return uint32_t(0x80000000u | uint32_t(x) * 0x300000 | uint32_t(y) * 0x3000 | 0x77); };
  seeds.push_back({"rgb32.bmp", Bmp({40, 4, 4, 32, 0, {}, {}, PackedRows(4, 4, 32, rgbx)})});
  // These masks put red, green and blue in an unusual order, with alpha in the lowest byte, so a
  // decoder that assumes the common layout gets other colours.
  seeds.push_back({"v4bitfields32.bmp", Bmp({108, 4, -2, 32, 3, {}, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                                             PackedRows(4, 2, 32, rgbx)})});
  seeds.push_back({"v5alpha32.bmp", Bmp({124, 3, 3, 32, 6, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                         PackedRows(3, 3, 32, rgbx)})});
  // RLE8: a run, an absolute run, a delta, end of line, end of bitmap.
  seeds.push_back({"rle8.bmp", Bmp({40, 8, 4, 8, 1, GreyPalette(8),
                                    {},
                                    {4, 1, 0, 3, 2, 3, 4, 0, 0, 0, 8, 5, 0, 0, 0, 2, 2, 1, 3, 6, 0, 1}})});
  // RLE4: a run of 6 pixels alternating 1 and 2, end of line, then five literal pixels 3 4 5 6 7.
  // Those take three bytes, the last half unused, and a zero pads them to an even count. After
  // another end of line come 8 pixels alternating A and B, then the end of the bitmap.
  seeds.push_back({"rle4.bmp", Bmp({40, 8, 3, 4, 2, GreyPalette(16),
                                    {},
                                    {6, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 8, 0xAB, 0, 1}})});
  // Our own export.
  TTC canvas;
  canvas.SetSize(5, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) canvas.SetPixel(x, y, 0xFF000000 | uint32_t(x * 50) << 16 | uint32_t(y * 100) << 8 | 0x30);
  // SaveBMP writes to a path, so the bytes make a detour through a temporary file.
  const fs::path temporary = fs::temp_directory_path() / "quillora_seed_export.bmp";
  if (canvas.SaveBMP(temporary.string())) seeds.push_back({"export24.bmp", ReadFile(temporary)});
  fs::remove(temporary);
  return seeds;
}

// ---- JPEG and PNG through the libraries directly, for the variants our
// encoders do not write ----

struct TJpegJump {
  // Must stay the first member: libjpeg knows just the address of this part, and JpegFail casts
  // that address back to the whole struct to find the jump buffer.
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// libjpeg requires that its error exit does not return. The jump lands in CompressJpeg, so it is
// valid just while that function is running.
[[noreturn]] void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegJump*>(info->err)->Jump, 1); }

enum class TJpegKind { Grey, Progressive, Cmyk, Restart };

// Returns false after any error libjpeg reports. In both cases the caller still has to destroy
// info and free the output buffer.
bool CompressJpeg(jpeg_compress_struct& info, TJpegKind kind, int32_t width, int32_t height, unsigned char** out,
                  unsigned long* size) {
  TJpegJump error;
  // The handler and the jump target are set up before jpeg_create_compress, because that call can
  // already report an error.
  info.err = jpeg_std_error(&error.Pub);
  error.Pub.error_exit = JpegFail;
  if (setjmp(error.Jump)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = kind == TJpegKind::Grey ? 1 : kind == TJpegKind::Cmyk ? 4 : 3;
  info.in_color_space = kind == TJpegKind::Grey ? JCS_GRAYSCALE : kind == TJpegKind::Cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so it is set first. The calls after this one change
  // what the defaults chose and would be undone if they came earlier; jpeg_start_compress then
  // fixes the settings.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 60, TRUE);
  if (kind == TJpegKind::Progressive) jpeg_simple_progression(&info);
  // By default CMYK input is stored as CMYK; this has it stored as YCCK.
  if (kind == TJpegKind::Cmyk) jpeg_set_colorspace(&info, JCS_YCCK);
  if (kind == TJpegKind::Restart) info.restart_in_rows = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t(width) * size_t(info.input_components));
  while (info.next_scanline < info.image_height) {
    // A pattern that differs along the row and between rows, cut to 8 bits: sample 2 of row 3 is
    // 74 + 33 = 107.
    for (size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE((i * 37 + info.next_scanline * 11) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// info starts zeroed, so that destroying it is valid even if creating it failed. jpeg_mem_dest
// allocates the output with malloc and leaves it to the caller, hence the free after the copy. A
// failure gives no bytes, which Put reports.
TBytes LibraryJpeg(TJpegKind kind, int32_t width, int32_t height) {
  jpeg_compress_struct info{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = CompressJpeg(info, kind, width, height, &out, &size);
  jpeg_destroy_compress(&info);
  TBytes bytes;
  if (ok && out != nullptr) bytes.assign(out, out + size);
  std::free(out);
  return bytes;
}

struct TPngBuffer {
  TBytes Bytes;
};

// libpng calls this for each chunk of output it has ready; the pointer given to png_set_write_fn
// leads back to the buffer, which grows by that chunk.
void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* buffer = static_cast<TPngBuffer*>(png_get_io_ptr(png));
  buffer->Bytes.insert(buffer->Bytes.end(), data, data + length);
}

// Memory needs no flushing, but passing no function at all would make libpng use its default one,
// which treats the pointer as a file.
void PngFlush(png_structp) {}

// Main fills this by position, so the order of the members matters: colour type, bit depth, then
// the three switches.
struct TPngVariant {
  int ColorType;
  int BitDepth;
  bool Interlaced;
  bool WithTransparency;
  bool WithText;  // compressed and plain text chunks, which decoding passes over
};

bool CompressPng(png_structp png, png_infop info, const TPngVariant& v, int32_t width, int32_t height,
                 TPngBuffer& buffer) {
  // LibraryPng installs no error functions of its own, so libpng's errors jump back to here. The
  // buffer may then hold part of a file, which the caller drops because of the false result.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &buffer, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), v.BitDepth, v.ColorType,
               v.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (v.ColorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette has an entry for each index the depth allows. The products wrap at 256: entry 7
    // is red 280 - 256 = 24, green 115 and blue 630 - 512 = 118.
    for (int i = 0; i < (1 << v.BitDepth); ++i)
      palette.push_back({png_byte(i * 40), png_byte(255 - i * 20), png_byte(i * 90)});
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
  }
  png_byte alpha[4] = {0, 128, 200, 255};
  png_color_16 key{};
  key.gray = 1;
  key.red = 3;
  key.green = 5;
  key.blue = 7;
  // libpng uses the argument that fits the colour type: for a palette the four alpha values,
  // leaving later entries opaque, and for grey or RGB the one key colour that counts as
  // transparent.
  if (v.WithTransparency) png_set_tRNS(png, info, alpha, 4, &key);
  png_text texts[2] = {};
  texts[0].compression = PNG_TEXT_COMPRESSION_zTXt;
  texts[0].key = const_cast<char*>("Comment");
  texts[0].text = const_cast<char*>("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[1].key = const_cast<char*>("Title");
  texts[1].text = const_cast<char*>("seed");
  if (v.WithText) png_set_text(png, info, texts, 2);
  // Writes what comes before the pixels, so the palette, transparency and text must have been set
  // by now.
  png_write_info(png, info);
  const int channels = v.ColorType == PNG_COLOR_TYPE_PALETTE || v.ColorType == PNG_COLOR_TYPE_GRAY ? 1
                       : v.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA                                 ? 2
                       : v.ColorType == PNG_COLOR_TYPE_RGB                                        ? 3
                                                                                                  : 4;
  // Rounds the row up to whole bytes: 11 pixels of 1 bit need 2 bytes, 9 palette pixels of 4 bits
  // need 5, and 10 RGB pixels of 16 bits need 60.
  const size_t rowBytes = (size_t(width) * size_t(channels) * size_t(v.BitDepth) + 7) / 8;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height), std::vector<png_byte>(rowBytes));
  std::vector<png_bytep> pointers;
  const int maxIndex = v.ColorType == PNG_COLOR_TYPE_PALETTE ? (1 << v.BitDepth) - 1 : 255;
  for (size_t y = 0; y < rows.size(); ++y) {
    // Any byte makes valid pixels: a 4-bit palette has all 16 entries and an 8-bit one all 256, so
    // no index points past the end.
    for (size_t i = 0; i < rowBytes; ++i) rows[y][i] = png_byte((i * 29 + y * 13) & 0xFF);
    if (v.ColorType == PNG_COLOR_TYPE_PALETTE && v.BitDepth == 8)
      for (size_t i = 0; i < rowBytes; ++i) rows[y][i] = png_byte(rows[y][i] % (maxIndex + 1));
    pointers.push_back(rows[y].data());
  }
  // Takes the rows of the full image and, for an interlaced file, makes the passes over them
  // itself. The row vectors must not be resized once their pointers are collected.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  return true;
}

TBytes LibraryPng(const TPngVariant& v, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  TPngBuffer buffer;
  const bool ok = info != nullptr && CompressPng(png, info, v, width, height, buffer);
  // Frees both structs, or just the first if the info struct could not be created. The buffer is a
  // local of this function, so it outlives a jump inside CompressPng.
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return ok ? buffer.Bytes : TBytes{};
}

// ---- crash journals ----

// A fresh document's journal of a recording (its end marker left out), as
// the program writes it: the recording but its last TailBytes at the start,
// then the whole events of the rest appended as a record of their own.
TBytes Journal(const TBytes& recording, size_t tailBytes) {
  // Drops the two bytes of the end marker, so the recording must have at least that many.
  TBytes events(recording.begin(), recording.end() - 2);
  // With 100 event bytes and a tail of 24, the first 76 go into the start of the journal. A tail
  // as long as the events or longer would hold nothing back.
  const size_t head = events.size() > tailBytes ? events.size() - tailBytes : events.size();
  TEventPacket packet;
  packet.Memory().WriteBlock(events.data(), int32_t(head));
  const fs::path temporary = fs::temp_directory_path() / "quillora_seed_journal.wpj";
  TBytes bytes;
  {
    TRecoveryJournal journal;
    if (journal.Start(temporary.string(), packet, TJournalOrigin::FreshDocument, 64, 48, "seed.wpb")) {
      packet.Memory().WriteBlock(events.data() + head, int32_t(events.size() - head));
      journal.Append(packet);
      // Read while the journal is still open, so the seed is what lies on disk at that moment. The
      // block then closes the journal before the file is removed.
      bytes = ReadFile(temporary);
    }
  }
  std::error_code error;
  fs::remove(temporary, error);
  return bytes;
}

// ---- picture files ----

// The picture a recording draws, saved with that recording by our own
// picture writer.
TBytes SavedPicture(const TBytes& recording) {
  TEventPacket packet;
  packet.Memory().WriteBlock(recording.data(), int32_t(recording.size()));
  // Loading from the packet's own memory checks the recording, cuts whatever follows the end
  // marker and puts the read position at the start, ready for the replay.
  if (!packet.CheckAndLoad(packet.Memory())) return {};
  TPaper paper;
  TStroke brush;
  TNullPaperView view;
  uint16_t opcode = 0;
  bool refresh = false;
  // The work is done in the condition: each call takes the replay further until Interpret returns
  // false. The limit on calls ends the loop in any case.
  for (int calls = 0; calls < 100000 && paper.Interpret(packet, brush, view, opcode, refresh); ++calls) {
  }
  if (!paper.HasDocument()) return {};
  paper.RecompositeAll();
  // The replay needed the packet as it was; the picture is saved with the events without their end
  // marker.
  packet.DropEndMarker();
  const fs::path temporary = fs::temp_directory_path() / "quillora_seed_picture.wpb";
  TBytes bytes;
  if (SavePicture(paper, temporary.string(), packet).Ok) bytes = ReadFile(temporary);
  std::error_code error;
  fs::remove(temporary, error);
  return bytes;
}

// The layered exchange file of a recording's document, as we write it.
TBytes SavedOra(const TBytes& recording) {
  // The same replay as in SavedPicture, but the events serve just to draw the document. SaveOra is
  // given no packet, so the end marker can stay.
  TEventPacket packet;
  packet.Memory().WriteBlock(recording.data(), int32_t(recording.size()));
  if (!packet.CheckAndLoad(packet.Memory())) return {};
  TPaper paper;
  TStroke brush;
  TNullPaperView view;
  uint16_t opcode = 0;
  bool refresh = false;
  for (int calls = 0; calls < 100000 && paper.Interpret(packet, brush, view, opcode, refresh); ++calls) {
  }
  if (!paper.HasDocument()) return {};
  paper.RecompositeAll();
  const fs::path temporary = fs::temp_directory_path() / "quillora_seed_picture.ora";
  TBytes bytes;
  if (SaveOra(paper, temporary.string()).Ok) bytes = ReadFile(temporary);
  std::error_code error;
  fs::remove(temporary, error);
  return bytes;
}

// A picture file by hand: the header, the layers (mode, opacity, visible,
// encoded pixels) and the event bytes.
struct THandLayer {
  uint8_t Mode, Opacity, Visible;
  TBytes Pixels;
};

// The array type makes the compiler check that a magic has four characters and the closing zero,
// of which four are written. The header comes to 32 bytes, and each layer adds 8 bytes, a 4-byte
// size and its pixels. Nothing checks the arguments against each other, so a caller can combine
// them freely.
TBytes HandPicture(const char (&magic)[5], uint32_t omitted, int32_t width, int32_t height,
                   const std::vector<THandLayer>& layers, uint8_t active, uint8_t converted, const TBytes& events) {
  TBytes b(magic, magic + 4);
  Le32(b, omitted);
  Le32(b, uint32_t(width));
  Le32(b, uint32_t(height));
  Le32(b, 0xF8F0E0);
  // Stores the number of layers minus one. No layers also gives 0, so this byte alone cannot tell
  // none from one.
  b.push_back(uint8_t(layers.empty() ? 0 : layers.size() - 1));
  b.push_back(active);
  b.push_back(converted);
  b.push_back(0);
  Le32(b, uint32_t(events.size()));
  Le32(b, 0);
  for (const THandLayer& layer : layers) {
    for (const uint8_t v : {layer.Mode, layer.Opacity, layer.Visible, uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                            uint8_t(0)})
      b.push_back(v);
    Le32(b, uint32_t(layer.Pixels.size()));
    b.insert(b.end(), layer.Pixels.begin(), layer.Pixels.end());
  }
  b.insert(b.end(), events.begin(), events.end());
  return b;
}

// ---- the wire ----

TBytes WireMessage(int32_t kind, int32_t sender, int32_t destination, const TBytes& payload) {
  // The header takes its length from the payload, so messages built here have a matching length.
  // The kind, sender and destination go in as given, which lets main build messages that break the
  // protocol.
  TBytes m(static_cast<size_t>(kWireHeaderLength));
  WriteWireHeader(m.data(), {kind, sender, destination, int32_t(payload.size())});
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// Each text takes a field of the same fixed width, however short it is, so the position of a text
// in the list decides which field it fills.
TBytes TextFields(std::initializer_list<std::string_view> texts) {
  TBytes fields(texts.size() * size_t(kTextFieldWidth));
  size_t at = 0;
  for (const std::string_view text : texts) {
    WriteTextField(fields.data() + at, kTextFieldWidth, text);
    at += size_t(kTextFieldWidth);
  }
  return fields;
}

TBytes Int32(int32_t value) {
  TBytes b(4);
  WriteInt32(b.data(), value);
  return b;
}

// Main passes parts such as {0x02, 0} directly: in this list they are vectors of those two bytes,
// not a count and a value.
TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A recording cut in two event messages in the middle of an event.
std::pair<TBytes, TBytes> HalvedEvents(const TBytes& events) {
  // A recording of 200 bytes is cut at 101. The two parts joined give the recording back
  // unchanged. It must not be empty, or the cut would lie past its end.
  const size_t half = events.size() / 2 + 1;
  return {TBytes(events.begin(), events.begin() + ptrdiff_t(half)), TBytes(events.begin() + ptrdiff_t(half), events.end())};
}

// A recording in pieces: each is the set-up (every event before the first
// stroke), a run of the later events and an end marker. A whole example
// takes most of a second to replay in a sanitized build, too near the
// per-input time limit on a busy machine.
std::vector<TBytes> RecordingPieces(const TBytes& recording, int pieces) {
  std::vector<size_t> starts;  // event starts, the end marker's last
  size_t at = 0;
  for (;;) {
    const TEventMeasure m = MeasureEvent(recording.data() + at, int64_t(recording.size() - at));
    // An unknown or incomplete event before the end marker, or no end marker at all, makes the
    // whole file unusable. Bytes after the marker are not looked at.
    if (m.Extent != TEventExtent::Whole) return {};
    starts.push_back(at);
    if (m.Opcode == evEnd) break;
    at += size_t(m.Length);
  }
  size_t first = 0;
  // Skips the set-up, up to the first event whose opcode is in the stroke range; two bytes are
  // enough to read an opcode. The bound stops at the end marker, so a recording with no strokes
  // leaves nothing for later and gives no pieces.
  while (first + 1 < starts.size() && MeasureEvent(recording.data() + starts[first], 2).Opcode > kLastStrokeOpcode)
    ++first;
  const size_t later = starts.size() - 1 - first;
  if (later == 0) return {};
  std::vector<TBytes> out;
  for (int i = 0; i < pieces; ++i) {
    // Multiplying before dividing spreads the remainder, and each piece starts where the one
    // before ended. With first = 10, later = 100 and 16 pieces, piece 0 is events 10 to 15, piece
    // 1 is 16 to 21 and the last is 103 to 109. With fewer events than pieces some ranges are
    // empty and skipped, so the result can be shorter than asked.
    const size_t from = first + later * size_t(i) / size_t(pieces);
    const size_t to = first + later * size_t(i + 1) / size_t(pieces);
    if (from == to) continue;
    TBytes piece(recording.begin(), recording.begin() + ptrdiff_t(starts[first]));
    // The cuts follow event starts and take no account of strokes, so a piece may begin or end
    // partway through one.
    piece.insert(piece.end(), recording.begin() + ptrdiff_t(starts[from]), recording.begin() + ptrdiff_t(starts[to]));
    piece.push_back(0xFF);
    piece.push_back(0xFF);
    out.push_back(std::move(piece));
  }
  return out;
}

struct TSeedWriter {
  fs::path Root;
  int Failures = 0;
  int Written = 0;

  // Empty bytes mean that the maker failed. Both kinds of failure are printed and counted but do
  // not stop the run, so the other seeds are still written.
  void Put(const std::string& folder, const std::string& name, const TBytes& bytes) {
    if (bytes.empty()) {
      std::fprintf(stderr, "make_seeds: could not make %s/%s\n", folder.c_str(), name.c_str());
      ++Failures;
      return;
    }
    const fs::path dir = Root / folder;
    std::error_code error;
    // The error is not looked at here: without the folder the write below fails, and that is
    // reported.
    fs::create_directories(dir, error);
    if (!WriteFile(dir / name, bytes)) {
      std::fprintf(stderr, "make_seeds: could not write %s\n", (dir / name).c_str());
      ++Failures;
      return;
    }
    ++Written;
  }
};

}  // namespace

// Returns 2 for wrong arguments, 1 if any seed or the example failed, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_seeds DIR [EXAMPLE.wpe]\n");
    return 2;
  }
  TSeedWriter out{argv[1]};
  if (argc == 3) {
    const TBytes example = ReadFile(argv[2]);
    const std::vector<TBytes> pieces = RecordingPieces(example, 16);
    if (pieces.empty()) {
      std::fprintf(stderr, "make_seeds: %s is no recording to cut\n", argv[2]);
      ++out.Failures;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      // Replayed at half or a quarter of the size (the byte after evEnd),
      // so the example's strokes cost the fuzzer a fraction of their time.
      TBytes scaled = pieces[i];
      scaled.push_back(i % 2 == 0 ? 1 : 3);
      out.Put("recording", "example_" + number + ".wpe", scaled);
      if (i % 4 == 0) {
        // Pieces 0, 4, 8 and 12 also become a peer stream and a picture. The first byte is 0x02 or
        // 0x12 in turn, which changes the scale and keeps two piece sizes: 17 and 120 stand for 18
        // and 121 bytes.
        TBytes stream = {uint8_t(0x02 + 0x10 * (i / 4 % 2)), 17, 120};
        stream.insert(stream.end(), pieces[i].begin(), pieces[i].end());
        out.Put("peer_stream", "example_" + number + ".bin", stream);
        out.Put("picture", "example_" + number + ".wpb", SavedPicture(pieces[i]));
      }
    }
  }

  const std::vector<std::pair<std::string, TBytes>> recordings = {
      {"minimal.wpe", MinimalRecording()},
      {"strokes.wpe", StrokeRecording()},
      {"layers.wpe", LayerRecording()},
      {"canvas.wpe", CanvasRecording()},
      {"modes.wpe", ModesRecording()},
  };
  for (const auto& [name, bytes] : recordings) out.Put("recording", name, bytes);
  // The byte after evEnd picks the replay scale (index 2: twice the size).
  TBytes scaled = StrokeRecording();
  scaled.push_back(2);
  out.Put("recording", "strokes_scaled.wpe", scaled);

  // Peer streams: byte 0 gives the piece-size count and the scale, then the
  // piece sizes minus one, then the stream itself.
  auto stream = [](std::initializer_list<uint8_t> head, const TBytes& body) {
    TBytes bytes(head);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  out.Put("peer_stream", "whole.bin", stream({0x00}, StrokeRecording()));
  out.Put("peer_stream", "bytewise.bin", stream({0x01, 0}, LayerRecording()));
  // Three piece sizes: 7, 1 and 41 bytes.
  out.Put("peer_stream", "pieces.bin", stream({0x03, 6, 0, 40}, StrokeRecording()));
  out.Put("peer_stream", "halved.bin", stream({0x12, 2, 9}, CanvasRecording()));
  out.Put("peer_stream", "own_layers.bin", stream({0x00}, PeerRecording()));
  out.Put("peer_stream", "own_layers_pieces.bin", stream({0x04, 1, 30, 7, 200}, PeerRecording()));
  TBytes unended = StrokeRecording();
  // Takes off the two-byte end marker, so this stream just stops after its last event.
  unended.resize(unended.size() - 2);
  out.Put("peer_stream", "open_end.bin", stream({0x02, 100, 3}, unended));

  out.Put("journal", "strokes.wpj", Journal(StrokeRecording(), 0));
  out.Put("journal", "layers.wpj", Journal(LayerRecording(), 24));

  out.Put("picture", "strokes.wpb", SavedPicture(StrokeRecording()));
  out.Put("picture", "layers.wpb", SavedPicture(LayerRecording()));
  out.Put("picture", "minimal.wpb", SavedPicture(MinimalRecording()));
  out.Put("picture", "modes.wpb", SavedPicture(ModesRecording()));
  // 4 x 3 pixels: a run of 5, a literal block of 3, a run of 4.
  const TBytes blocks = {5, 0x10, 0x20, 0x30, 252, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 0xFF, 0xFF, 0xFF};
  // Bytes 2 and 4 are the low bytes of the canvas width and height, after the two-byte opcode. The
  // events then make a 4 x 3 canvas, the size the picture headers below state.
  TBytes small = MinimalRecording();
  small[2] = 4;
  small[4] = 3;
  // The second layer is one run of 12 pixels, exactly 4 x 3.
  out.Put("picture", "hand_two_layers.wpb",
          HandPicture("WPB2", 0, 4, 3, {{0, 255, 1, blocks}, {2, 100, 0, {12, 0, 0, 0}}}, 1, 0, small));
  out.Put("picture", "hand_no_events.wpb", HandPicture("WPB2", 0, 4, 3, {{1, 200, 1, blocks}}, 0, 1, {}));
  out.Put("picture", "hand_omitted.wpb", HandPicture("WPB2", 1, 4, 3, {}, 0, 0, small));
  out.Put("picture", "hand_old_magic.wpb", HandPicture("WPB ", 0, 4, 3, {{0, 255, 1, blocks}}, 0, 0, small));

  out.Put("ora", "modes.ora", SavedOra(ModesRecording()));
  // Another program's shape as entries: groups, offsets, other operations,
  // partly transparent pixels.
  TDecodedImage translucent = TestImage(12, 9);
  // Replaces the opaque alpha with one that climbs by 7 per pixel and wraps: pixel 36 has 252,
  // pixel 37 has 3. The 108 pixels thus run from fully transparent to nearly opaque several times.
  for (size_t i = 0; i < translucent.Pixels.size(); ++i)
    translucent.Pixels[i] = (translucent.Pixels[i] & 0xFFFFFF) | uint32_t(i * 7 % 256) << 24;
  TBytes layerPng, opaquePng;
  if (!EncodePngWithAlpha(translucent, layerPng).Ok) layerPng.clear();
  if (!EncodePng(TestImage(20, 16), opaquePng).Ok) opaquePng.clear();
  // b.png has the canvas's size, 20 x 16, and a.png is 12 x 9 and drawn by three layers. The
  // offset of -2 puts the top layer's first two rows outside the canvas.
  const std::string stack =
      "<?xml version='1.0' encoding='UTF-8'?><image w='20' h='16'><stack>"
      "<layer name='top' src='data/a.png' composite-op='svg:screen' opacity='0.6' x='3' y='-2'/>"
      "<stack opacity='0.5' visibility='visible' x='1'><layer src='data/a.png' composite-op='svg:plus'/></stack>"
      "<layer src='data/a.png' composite-op='svg:difference' visibility='hidden'/>"
      "<text>note</text><layer name='ground' src='data/b.png'/></stack></image>";
  out.Put("ora", "foreign_entries.bin",
          fuzz::JoinEntries({{"mimetype", {'i', 'm', 'a', 'g', 'e', '/', 'o', 'p', 'e', 'n', 'r', 'a', 's', 't', 'e', 'r'}},
                             {"stack.xml", TBytes(stack.begin(), stack.end())},
                             {"data/a.png", layerPng},
                             {"data/b.png", opaquePng}}));

  // Wire: byte 0 bit 0 picks the parsing side (member when set); for the
  // host bits 1-3 the sending member (1 + value % 5: 1 to 3 admitted, 4 and 5
  // not logged in) and bits 4-5 the admission (1 admit, 2 refuse); byte 1
  // the piece size in 8-byte units.
  const auto [first, second] = HalvedEvents(StrokeRecording());
  // The halves of one recording go in separate messages with a chat between them, so the receiver
  // has to join the stream across other traffic. The chat holds a line feed and the line separator
  // U+2028, which must not survive escaping. The two halves are captured by name because a
  // structured binding cannot be captured like a plain variable before C++20.
  auto memberTalk = [&, first = first, second = second](int32_t sender) {
    return Join({WireMessage(mkLogin, sender, kDestinationHost, TextFields({"MEMBER", "secret"})),
                 WireMessage(mkEvents, sender, kDestinationAll, first),
                 WireMessage(mkChat, sender, kDestinationAll, {'h', 'i', 0x0A, 0xE2, 0x80, 0xA8, '!'}),
                 WireMessage(mkEvents, sender, kDestinationAll, second),
                 WireMessage(mkEvents, sender, kDestinationHost, LayerRecording()),
                 WireMessage(mkChat, sender, 1, {'t', 'o', ' ', 'o', 'n', 'e'})});
  };
  // The sender in the messages has to match the first byte: 0x02 has 1 in bits 1-3, which gives
  // member 1 + 1 = 2.
  out.Put("wire", "host_admitted.bin", Join({{0x02, 0}, memberTalk(2)}));
  out.Put("wire", "host_pieces.bin", Join({{0x02, 3}, memberTalk(2)}));
  out.Put("wire", "host_logging_in.bin", Join({{0x06, 0}, memberTalk(4)}));
  // 0x16 has 3 in bits 1-3 and 1 in bits 4-5: member 4, admitted after its login. In the next
  // seed, 0x28 gives member 5, refused, and the 5 after it means pieces of 40 bytes.
  out.Put("wire", "host_admitting.bin", Join({{0x16, 0}, memberTalk(4)}));
  out.Put("wire", "host_refusing.bin", Join({{0x28, 5}, memberTalk(5)}));
  // Byte 0 picks member 1, already admitted, yet one message names 5 as its sender, one logs in
  // again and one is addressed to 9.
  out.Put("wire", "host_out_of_step.bin",
          Join({{0x00, 0}, WireMessage(mkKeepAlive, 1, kDestinationAll, Int32(0)),
                WireMessage(mkEvents, 5, kDestinationAll, first),
                WireMessage(mkLogin, 1, kDestinationHost, TextFields({"AGAIN", ""})),
                WireMessage(mkEvents, 1, 9, second),
                {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0x0F, 0x00, 0x00}}));
  // Member 3's events arrive between the two halves of the host's, so the streams must be kept
  // apart by sender. The second member list is shorter than the first.
  const TBytes hostTalk =
      Join({WireMessage(mkWelcome, 0, 1, Int32(1)),
            WireMessage(mkMemberList, 0, kDestinationAll,
                        TextFields({"HOST", "127.0.0.1", "MEMBER", "127.0.0.1", "", "", "THIRD", "10.0.0.3", "", "", "",
                                    "", "", "", "", ""})),
            WireMessage(mkEvents, 0, kDestinationAll, first), WireMessage(mkEvents, 3, kDestinationAll, LayerRecording()),
            WireMessage(mkEvents, 0, kDestinationAll, second), WireMessage(mkChat, 3, kDestinationAll, {'y', 'o', 0x1B}),
            WireMessage(mkKeepAlive, 0, kDestinationAll, Int32(0)),
            WireMessage(mkMemberList, 0, kDestinationAll, TextFields({"HOST", "127.0.0.1", "MEMBER", "127.0.0.1"}))});
  out.Put("wire", "member_welcomed.bin", Join({{0x01, 0}, hostTalk}));
  out.Put("wire", "member_pieces.bin", Join({{0x01, 2}, hostTalk}));
  // A welcome with the number 9 comes before the regular conversation.
  out.Put("wire", "member_bad_number.bin", Join({{0x01, 0}, WireMessage(mkWelcome, 0, 1, Int32(9)), hostTalk}));

  for (const auto& [name, bytes] : BmpSeeds()) out.Put("bmp", name, bytes);

  for (const auto& [name, w, h, q] : std::initializer_list<std::tuple<const char*, int32_t, int32_t, int>>{
           {"rgb_q80.jpg", 24, 16, 80}, {"rgb_q10.jpg", 17, 9, 10}, {"one_pixel.jpg", 1, 1, 95}}) {
    std::vector<uint8_t> bytes;
    // An encoder's failure is turned into empty bytes, so that Put reports it. The sizes include
    // 17 x 9, which does not fill whole 8 x 8 blocks.
    if (!EncodeJpeg(TestImage(w, h), q, bytes).Ok) bytes.clear();
    out.Put("jpeg", name, bytes);
  }
  out.Put("jpeg", "grey.jpg", LibraryJpeg(TJpegKind::Grey, 16, 8));
  out.Put("jpeg", "progressive.jpg", LibraryJpeg(TJpegKind::Progressive, 20, 12));
  out.Put("jpeg", "ycck.jpg", LibraryJpeg(TJpegKind::Cmyk, 8, 8));
  // At libjpeg's default sampling a row of blocks covers 16 lines, so 24 lines make two such rows
  // with a restart marker between them.
  out.Put("jpeg", "restart.jpg", LibraryJpeg(TJpegKind::Restart, 24, 24));

  for (const auto& [name, w, h] : std::initializer_list<std::tuple<const char*, int32_t, int32_t>>{
           {"rgb.png", 24, 16}, {"one_pixel.png", 1, 1}}) {
    std::vector<uint8_t> bytes;
    if (!EncodePng(TestImage(w, h), bytes).Ok) bytes.clear();
    out.Put("png", name, bytes);
  }
  out.Put("png", "palette4_trns.png", LibraryPng({PNG_COLOR_TYPE_PALETTE, 4, false, true, false}, 9, 5));
  out.Put("png", "palette8.png", LibraryPng({PNG_COLOR_TYPE_PALETTE, 8, false, false, false}, 6, 6));
  out.Put("png", "grey1.png", LibraryPng({PNG_COLOR_TYPE_GRAY, 1, false, false, false}, 11, 3));
  out.Put("png", "grey16_trns.png", LibraryPng({PNG_COLOR_TYPE_GRAY, 16, false, true, false}, 4, 4));
  out.Put("png", "grey_alpha.png", LibraryPng({PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false}, 5, 5));
  out.Put("png", "rgb16_interlaced.png", LibraryPng({PNG_COLOR_TYPE_RGB, 16, true, false, false}, 10, 10));
  out.Put("png", "rgba.png", LibraryPng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false}, 7, 3));
  out.Put("png", "rgb_text.png", LibraryPng({PNG_COLOR_TYPE_RGB, 8, false, false, true}, 6, 4));
  out.Put("png", "rgb_trns_interlaced.png", LibraryPng({PNG_COLOR_TYPE_RGB, 8, true, true, false}, 9, 9));

  std::printf("make_seeds: %d files in %s\n", out.Written, out.Root.c_str());
  return out.Failures == 0 ? 0 : 1;
}
