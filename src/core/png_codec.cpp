// PNG decoding and encoding through libpng.
//
// A PNG opened here becomes a picture on paper, so alpha (an alpha channel
// or tRNS) is composited onto white, except for the layers of layered files,
// which keep it. Gamma and colour-profile chunks are ignored; 16-bit samples
// are rounded to 8 bits. Palette indexes past the palette are refused.
// Encoding writes 8-bit RGB, or RGBA, without interlacing.
//
// A file from anyone costs no more than its image: every ancillary chunk
// but tRNS is passed over unread (compressed text and colour profiles
// would otherwise be inflated and kept, up to megabytes each), and the
// image data must be long enough for the rows its header declares before
// the pixels are allocated.
//
// libpng reports errors by calling a handler that must not return; ours
// jumps back to the setjmp in the phase function that made the call. Phase
// functions hold only trivial locals; everything with a destructor lives in
// their callers.

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/image_codec.h"
#include "core/image_codec_internal.h"

namespace quillora {

namespace {

constexpr char kNotPng[] = "This is not a PNG file.";
constexpr char kTruncated[] = "The PNG file is truncated.";
constexpr char kDamaged[] = "The PNG file is damaged.";
constexpr char kUnsupported[] = "This kind of PNG file is not supported.";
constexpr char kBadIndex[] = "The PNG file uses a colour that is not in its palette.";
constexpr char kNoMemory[] = "There is not enough memory for the PNG image.";
constexpr char kEncodeFailed[] = "The image could not be encoded as PNG.";

// libpng's own default limit for writing.
constexpr int64_t kMaxEncodeSide = 1'000'000;

// Deflate packs at most 258 bytes into two bits.
constexpr uint64_t kMaxDeflateRatio = 1032;

// png_longjmp does not return, as libpng requires of this handler. The message text is dropped, so
// callers choose their wording from what they know themselves, such as the Truncated flag.
[[noreturn]] void OnError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
// Installed so that libpng does not fall back on its default handler, which prints warnings to
// stderr.
void OnWarning(png_structp, png_const_charp) {}

// Position never passes Size, because ReadData advances it only after checking the remainder.
struct TPngSource {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  // Lets DecodePng tell a file that ends too early from one whose contents are wrong.
  bool Truncated = false;
};

void ReadData(png_structp Png, png_bytep Out, size_t Count) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(Png));
  // Compares against the remainder instead of adding to Position, since a sum with a huge Count
  // could wrap.
  if (Count > source->Size - source->Position) {
    // Must be set before png_error, which jumps away and never comes back here.
    source->Truncated = true;
    png_error(Png, "truncated");
  }
  std::memcpy(Out, source->Data + source->Position, Count);
  source->Position += Count;
}

// Owns the libpng structures and holds whatever must outlive a jump out of a phase function.
// Construction does not throw when libpng fails; Png or Info is then null and DecodePng has to
// check both.
struct TPngReader {
  TPngReader() {
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (Png) Info = png_create_info_struct(Png);
    // A tRNS chunk may list fewer entries than the palette has; the rest stay opaque.
    PaletteAlpha.fill(255);
  }
  ~TPngReader() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngSource Source;
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  int BitDepth = 0;
  int ColorType = 0;
  std::array<png_color, 256> Palette{};
  int PaletteSize = 0;
  std::array<png_byte, 256> PaletteAlpha{};
  size_t RowBytes = 0;
  int Channels = 0;
  int OutputDepth = 0;
};

uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// The bytes of image data present: of all IDAT chunks, as far as they lie
// within the data.
uint64_t ImageDataBytes(const uint8_t* Data, size_t Size) {
  uint64_t Total = 0;
  for (size_t At = 8; Size - At >= 12;) {
    const uint64_t Length = Be32(Data + At);
    if (std::memcmp(Data + At + 4, "IDAT", 4) == 0) Total += std::min<uint64_t>(Length, Size - At - 12);
    if (Length > Size - At - 12) break;
    At += 12 + size_t(Length);
  }
  return Total;
}

// Rows as stored, each with its filter byte, before deflate: a lower bound
// on what an image of this header unpacks to (interlacing only adds).
uint64_t StoredRowBytes(const TPngReader& R) {
  const int Channels = R.ColorType == PNG_COLOR_TYPE_PALETTE || R.ColorType == PNG_COLOR_TYPE_GRAY ? 1
                       : R.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA                                    ? 2
                       : R.ColorType == PNG_COLOR_TYPE_RGB                                           ? 3
                                                                                                     : 4;
  return uint64_t(R.Height) * (1 + (uint64_t(R.Width) * uint64_t(Channels * R.BitDepth) + 7) / 8);
}

bool ReadInfo(TPngReader& R) {
  if (setjmp(png_jmpbuf(R.Png))) return false;
  png_set_read_fn(R.Png, &R.Source, ReadData);
  png_set_keep_unknown_chunks(R.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(R.Png, R.Info);
  png_get_IHDR(R.Png, R.Info, &R.Width, &R.Height, &R.BitDepth, &R.ColorType, nullptr, nullptr, nullptr);
  if (R.ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(R.Png, R.Info, &palette, &count) != 0 && count > 0) {
      R.PaletteSize = count < 256 ? count : 256;
      std::memcpy(R.Palette.data(), palette, size_t(R.PaletteSize) * sizeof(png_color));
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(R.Png, R.Info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr && alphaCount > 0)
      std::memcpy(R.PaletteAlpha.data(), alpha, size_t(alphaCount < 256 ? alphaCount : 256));
  }
  return true;
}

// Palette images arrive as one index byte per pixel, everything else as
// 8-bit red, green, blue, alpha.
bool Prepare(TPngReader& R) {
  if (setjmp(png_jmpbuf(R.Png))) return false;
  if (R.ColorType == PNG_COLOR_TYPE_PALETTE) {
    // Spreads 1, 2 and 4-bit indexes to one byte each without scaling them, so they still index
    // the palette.
    png_set_packing(R.Png);
  } else {
    // Widens grey below 8 bits to 8 and turns a tRNS colour into an alpha channel.
    png_set_expand(R.Png);
    png_set_scale_16(R.Png);
    png_set_gray_to_rgb(R.Png);
    // The opaque filler byte is added only where neither an alpha channel nor tRNS provides the
    // fourth byte.
    if ((R.ColorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(R.Png, R.Info, PNG_INFO_tRNS) == 0)
      png_set_filler(R.Png, 0xFF, PNG_FILLER_AFTER);
  }
  // Has to be requested before png_read_update_info, which settles the row layout.
  png_set_interlace_handling(R.Png);
  png_read_update_info(R.Png, R.Info);
  // From here on these values describe the transformed rows, not the file, so DecodePng can check
  // them against its buffer.
  R.RowBytes = png_get_rowbytes(R.Png, R.Info);
  R.Channels = png_get_channels(R.Png, R.Info);
  R.OutputDepth = png_get_bit_depth(R.Png, R.Info);
  return true;
}

// Rows needs Height pointers, each to at least RowBytes writable bytes. png_read_end goes on to
// the end chunk, so a file cut off after its pixels fails too.
bool ReadImage(TPngReader& R, png_bytepp Rows) {
  if (setjmp(png_jmpbuf(R.Png))) return false;
  png_read_image(R.Png, Rows);
  png_read_end(R.Png, nullptr);
  return true;
}

// Weighted mean of Value and white, where the 127 rounds to nearest. Alpha 255 returns Value and
// alpha 0 returns 255; black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
inline uint32_t OnWhite(uint32_t Value, uint32_t Alpha) { return (Value * Alpha + 255 * (255 - Alpha) + 127) / 255; }

// Packs the result as 0xFFRRGGBB; the top byte is 0xFF whatever A was, since the transparency is
// already used up.
inline uint32_t Composite(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  return 0xFF000000 | OnWhite(R, A) << 16 | OnWhite(G, A) << 8 | OnWhite(B, A);
}

inline uint32_t Straight(uint32_t R, uint32_t G, uint32_t B, uint32_t A) { return A << 24 | R << 16 | G << 8 | B; }

// Bytes and Row are kept here and not in Compress, because a jump out of libpng would skip their
// destructors.
struct TPngWriter {
  TPngWriter() {
    Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (Png) Info = png_create_info_struct(Png);
  }
  ~TPngWriter() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
  TPngWriter(const TPngWriter&) = delete;
  TPngWriter& operator=(const TPngWriter&) = delete;

  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> Bytes;
  std::vector<png_byte> Row;
};

// Turns a failed allocation into a return value, so no C++ exception travels through libpng's C
// frames. The try block is also finished before WriteData raises the libpng error and jumps.
bool Append(std::vector<uint8_t>& Bytes, const png_byte* Data, size_t Count) {
  try {
    Bytes.insert(Bytes.end(), Data, Data + Count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void WriteData(png_structp Png, png_bytep Data, size_t Count) {
  if (!Append(static_cast<TPngWriter*>(png_get_io_ptr(Png))->Bytes, Data, Count)) png_error(Png, "out of memory");
}

// Nothing to flush in memory, but a null pointer would make libpng use its own stdio flush on the
// writer.
void FlushData(png_structp) {}

bool Compress(TPngWriter& W, const TDecodedImage& Image, bool Alpha) {
  if (setjmp(png_jmpbuf(W.Png))) return false;
  png_set_write_fn(W.Png, &W, WriteData, FlushData);
  png_set_IHDR(W.Png, W.Info, png_uint_32(Image.Width), png_uint_32(Image.Height), 8,
               Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(W.Png, W.Info);
  const size_t Step = Alpha ? 4 : 3;
  for (int32_t y = 0; y < Image.Height; ++y) {
    const uint32_t* s = Image.Pixels.data() + size_t(y) * size_t(Image.Width);
    png_byte* o = W.Row.data();
    for (int32_t x = 0; x < Image.Width; ++x, o += Step) {
      o[0] = png_byte(s[x] >> 16);
      o[1] = png_byte(s[x] >> 8);
      o[2] = png_byte(s[x]);
      if (Alpha) o[3] = png_byte(s[x] >> 24);
    }
    png_write_row(W.Png, W.Row.data());
  }
  png_write_end(W.Png, nullptr);
  return true;
}

TCodecResult Decode(const uint8_t* Data, size_t Size, bool KeepAlpha, TDecodedImage& Out) {
  if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0) return TCodecResult::Failure(kNotPng);
  TPngReader reader;
  if (!reader.Png || !reader.Info) return TCodecResult::Failure(kNoMemory);
  reader.Source = {Data, Size, 0, false};
  auto failure = [&reader] { return TCodecResult::Failure(reader.Source.Truncated ? kTruncated : kDamaged); };
  if (!ReadInfo(reader)) return failure();
  if (TCodecResult sized = CheckDecodeSize(reader.Width, reader.Height); !sized.Ok) return sized;
  if (ImageDataBytes(Data, Size) < StoredRowBytes(reader) / kMaxDeflateRatio) return TCodecResult::Failure(kDamaged);
  const bool paletted = reader.ColorType == PNG_COLOR_TYPE_PALETTE;
  if (paletted && reader.PaletteSize == 0) return TCodecResult::Failure(kDamaged);
  if (!Prepare(reader)) return failure();
  const size_t width = reader.Width;
  const size_t height = reader.Height;
  const int channels = paletted ? 1 : 4;
  if (reader.OutputDepth != 8 || reader.Channels != channels || reader.RowBytes != width * size_t(channels))
    return TCodecResult::Failure(kUnsupported);

  // Rows are read straight into the pixel buffer (at most 4 bytes a pixel)
  // and widened in place.
  TDecodedImage image;
  image.Width = int32_t(width);
  image.Height = int32_t(height);
  image.Pixels.resize(width * height);
  std::vector<png_bytep> rows(height);
  auto* bytes = reinterpret_cast<png_bytep>(image.Pixels.data());
  for (size_t y = 0; y < height; ++y) rows[y] = bytes + y * width * 4;
  if (!ReadImage(reader, rows.data())) return failure();

  for (size_t y = 0; y < height; ++y) {
    const png_byte* s = rows[y];
    uint32_t* o = image.Pixels.data() + y * width;
    if (paletted) {
      // Backwards: pixel x fills bytes 4x..4x+3, past every index still unread.
      for (size_t x = width; x-- > 0;) {
        const png_byte index = s[x];
        if (index >= reader.PaletteSize) return TCodecResult::Failure(kBadIndex);
        const png_color& c = reader.Palette[index];
        const png_byte a = reader.PaletteAlpha[index];
        o[x] = KeepAlpha ? Straight(c.red, c.green, c.blue, a) : Composite(c.red, c.green, c.blue, a);
      }
    } else {
      for (size_t x = 0; x < width; ++x) {
        const png_byte* p = s + 4 * x;
        o[x] = KeepAlpha ? Straight(p[0], p[1], p[2], p[3]) : Composite(p[0], p[1], p[2], p[3]);
      }
    }
  }
  Out = std::move(image);
  return TCodecResult::Success();
}

TCodecResult Encode(const TDecodedImage& Image, bool Alpha, std::vector<uint8_t>& Out) {
  if (TCodecResult valid = CheckEncodeImage(Image, kMaxEncodeSide); !valid.Ok) return valid;
  TPngWriter writer;
  if (!writer.Png || !writer.Info) return TCodecResult::Failure(kNoMemory);
  writer.Row.resize(size_t(Image.Width) * (Alpha ? 4 : 3));
  if (!Compress(writer, Image, Alpha)) return TCodecResult::Failure(kEncodeFailed);
  Out = std::move(writer.Bytes);
  return TCodecResult::Success();
}

}  // namespace

TCodecResult DecodePng(const uint8_t* Data, size_t Size, TDecodedImage& Out) { return Decode(Data, Size, false, Out); }

TCodecResult DecodePngWithAlpha(const uint8_t* Data, size_t Size, TDecodedImage& Out) {
  return Decode(Data, Size, true, Out);
}

TCodecResult EncodePng(const TDecodedImage& Image, std::vector<uint8_t>& Out) { return Encode(Image, false, Out); }

TCodecResult EncodePngWithAlpha(const TDecodedImage& Image, std::vector<uint8_t>& Out) {
  return Encode(Image, true, Out);
}

}  // namespace quillora
