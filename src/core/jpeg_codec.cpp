// JPEG decoding and encoding through libjpeg.
//
// libjpeg reports errors by calling a handler that must not return; ours
// jumps back to the setjmp in the phase function that made the call. Every
// phase function holds only trivial locals, and everything with a destructor
// lives in its caller, so no jump skips a C++ destructor.
//
// A premature end of the data, or damaged compressed data, is only a warning
// to libjpeg (it pads the image with grey); here it fails the decode.

#include <algorithm>
#include <csetjmp>
#include <new>
#include <utility>
#include <vector>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>

#include "core/image_codec.h"
#include "core/image_codec_internal.h"

namespace quillora {

namespace {

constexpr char kNotJpeg[] = "This is not a JPEG file.";
constexpr char kTruncated[] = "The JPEG file is truncated.";
constexpr char kDamaged[] = "The JPEG file is damaged.";
constexpr char kUnsupported[] = "This kind of JPEG file is not supported.";
constexpr char kEncodeFailed[] = "The image could not be encoded as JPEG.";

// Real progressive files have about ten scans. Each scan goes over every
// block of its components however few bytes it takes, so a file of many
// tiny scans costs a full pass over the picture per scan.
constexpr int kMaxScans = 100;

struct TJpegError {
  jpeg_error_mgr Pub;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf Jump;
  bool SawEnd = false;
};

TJpegError& ErrorOf(j_common_ptr Info) { return *reinterpret_cast<TJpegError*>(Info->err); }

[[noreturn]] void OnError(j_common_ptr Info) { std::longjmp(ErrorOf(Info).Jump, 1); }

// Warnings that mean the compressed data itself is damaged. libjpeg would
// fill the rest of the picture with grey and call it decoded; here they fail
// the decode at once, like a premature end. Warnings about the headers
// (extraneous bytes between markers, which real camera files have, unknown
// versions) keep the picture.
bool IsDataDamage(int Code) {
  switch (Code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// Keeps warnings off stderr. A premature end or damaged data stops the decode
// at once: padding every remaining row of a picture that a few hundred bytes
// declare huge would cost a full decode of grey.
void OnMessage(j_common_ptr Info, int Level) {
  if (Level >= 0) return;
  const int code = Info->err->msg_code;
  if (code == JWRN_JPEG_EOF) ErrorOf(Info).SawEnd = true;
  if (code == JWRN_JPEG_EOF || IsDataDamage(code)) std::longjmp(ErrorOf(Info).Jump, 1);
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr Info) {
  if (Info->is_decompressor && reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > kMaxScans)
    std::longjmp(ErrorOf(Info).Jump, 1);
}

void InstallErrorHandler(TJpegError& Error) {
  jpeg_std_error(&Error.Pub);
  Error.Pub.error_exit = OnError;
  Error.Pub.emit_message = OnMessage;
  Error.Pub.output_message = OnOutput;
}

struct TJpegDecoder {
  TJpegDecoder() {
    InstallErrorHandler(Error);
    Info.err = &Error.Pub;
    Progress.progress_monitor = OnProgress;
  }
  ~TJpegDecoder() { jpeg_destroy_decompress(&Info); }  // safe on a never-created struct
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  jpeg_decompress_struct Info{};
  TJpegError Error{};
  jpeg_progress_mgr Progress{};
};

bool ReadHeader(TJpegDecoder& D, const uint8_t* Data, size_t Size) {
  if (setjmp(D.Error.Jump)) return false;
  jpeg_create_decompress(&D.Info);
  D.Info.progress = &D.Progress;
  jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
  jpeg_read_header(&D.Info, TRUE);
  return true;
}

inline uint32_t Rgb(uint32_t R, uint32_t G, uint32_t B) { return 0xFF000000 | R << 16 | G << 8 | B; }

// Ink amounts multiply; Adobe files store 255 - ink.
inline uint32_t Ink(uint32_t Value, uint32_t Black, bool Inverted) {
  if (!Inverted) {
    Value = 255 - Value;
    Black = 255 - Black;
  }
  return (Value * Black + 127) / 255;
}

void ConvertRow(const JSAMPLE* Row, J_COLOR_SPACE Space, bool Inverted, uint32_t Width, uint32_t* Out) {
  switch (Space) {
    case JCS_GRAYSCALE:
      for (uint32_t x = 0; x < Width; ++x) Out[x] = Rgb(Row[x], Row[x], Row[x]);
      break;
    case JCS_CMYK:
      for (uint32_t x = 0; x < Width; ++x, Row += 4)
        Out[x] = Rgb(Ink(Row[0], Row[3], Inverted), Ink(Row[1], Row[3], Inverted), Ink(Row[2], Row[3], Inverted));
      break;
    default:
      for (uint32_t x = 0; x < Width; ++x, Row += 3) Out[x] = Rgb(Row[0], Row[1], Row[2]);
      break;
  }
}

// Pixels has room reserved for the whole image and grows by each row
// decoded, so a header that declares more than the data hold costs what
// the data give, not the declared size.
bool ReadPixels(TJpegDecoder& D, int Components, JSAMPLE* Row, std::vector<uint32_t>& Pixels, bool Inverted) {
  if (setjmp(D.Error.Jump)) return false;
  jpeg_start_decompress(&D.Info);
  if (D.Info.output_width != D.Info.image_width || D.Info.output_height != D.Info.image_height ||
      D.Info.output_components != Components)
    return false;
  const size_t width = D.Info.output_width;
  while (D.Info.output_scanline < D.Info.output_height) {
    JSAMPROW rows[1] = {Row};
    if (jpeg_read_scanlines(&D.Info, rows, 1) != 1) return false;
    Pixels.resize(Pixels.size() + width);
    ConvertRow(Row, D.Info.out_color_space, Inverted, D.Info.output_width, Pixels.data() + Pixels.size() - width);
  }
  jpeg_finish_decompress(&D.Info);
  return true;
}

// Collects the compressed bytes in a vector. libjpeg's own memory
// destination is not used because an error after it has grown its buffer
// leaves the caller's pointer dangling.
struct TJpegSink {
  jpeg_destination_mgr Pub;  // first member: libjpeg hands back a pointer to it
  std::vector<uint8_t> Bytes;
  std::vector<JOCTET> Chunk;
};

TJpegSink& SinkOf(j_compress_ptr Info) { return *reinterpret_cast<TJpegSink*>(Info->dest); }

bool Append(TJpegSink& Sink, size_t Count) {
  try {
    Sink.Bytes.insert(Sink.Bytes.end(), Sink.Chunk.begin(), Sink.Chunk.begin() + Count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SinkInit(j_compress_ptr Info) {
  SinkOf(Info).Pub.next_output_byte = SinkOf(Info).Chunk.data();
  SinkOf(Info).Pub.free_in_buffer = SinkOf(Info).Chunk.size();
}

boolean SinkEmpty(j_compress_ptr Info) {
  if (!Append(SinkOf(Info), SinkOf(Info).Chunk.size())) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
  SinkInit(Info);
  return TRUE;
}

void SinkTerm(j_compress_ptr Info) {
  TJpegSink& sink = SinkOf(Info);
  if (!Append(sink, sink.Chunk.size() - sink.Pub.free_in_buffer)) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
}

struct TJpegEncoder {
  TJpegEncoder() {
    InstallErrorHandler(Error);
    Info.err = &Error.Pub;
    Sink.Pub.init_destination = SinkInit;
    Sink.Pub.empty_output_buffer = SinkEmpty;
    Sink.Pub.term_destination = SinkTerm;
    Sink.Chunk.resize(65536);
  }
  ~TJpegEncoder() { jpeg_destroy_compress(&Info); }
  TJpegEncoder(const TJpegEncoder&) = delete;
  TJpegEncoder& operator=(const TJpegEncoder&) = delete;

  jpeg_compress_struct Info{};
  TJpegError Error{};
  TJpegSink Sink{};
  std::vector<JSAMPLE> Row;
};

bool Compress(TJpegEncoder& E, const TDecodedImage& Image, int Quality) {
  if (setjmp(E.Error.Jump)) return false;
  jpeg_create_compress(&E.Info);
  E.Info.dest = &E.Sink.Pub;
  E.Info.image_width = JDIMENSION(Image.Width);
  E.Info.image_height = JDIMENSION(Image.Height);
  E.Info.input_components = 3;
  E.Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&E.Info);
  jpeg_set_quality(&E.Info, Quality, TRUE);
  // Asked for near-lossless, colour keeps full resolution: halved, a thin
  // red line on white loses most of its red.
  if (Quality >= kJpegFullChromaQuality)
    for (int c = 0; c < E.Info.num_components; ++c) {
      E.Info.comp_info[c].h_samp_factor = 1;
      E.Info.comp_info[c].v_samp_factor = 1;
    }
  jpeg_start_compress(&E.Info, TRUE);
  while (E.Info.next_scanline < E.Info.image_height) {
    const uint32_t* s = Image.Pixels.data() + size_t(E.Info.next_scanline) * size_t(Image.Width);
    JSAMPLE* o = E.Row.data();
    for (int32_t x = 0; x < Image.Width; ++x, o += 3) {
      o[0] = JSAMPLE(s[x] >> 16);
      o[1] = JSAMPLE(s[x] >> 8);
      o[2] = JSAMPLE(s[x]);
    }
    JSAMPROW rows[1] = {E.Row.data()};
    jpeg_write_scanlines(&E.Info, rows, 1);
  }
  jpeg_finish_compress(&E.Info);
  return true;
}

}  // namespace

TCodecResult DecodeJpeg(const uint8_t* Data, size_t Size, TDecodedImage& Out) {
  if (Size < 3 || Data[0] != 0xFF || Data[1] != 0xD8 || Data[2] != 0xFF) return TCodecResult::Failure(kNotJpeg);
  TJpegDecoder decoder;
  auto failure = [&decoder] {
    if (decoder.Error.SawEnd) return TCodecResult::Failure(kTruncated);
    return TCodecResult::Failure(kDamaged);
  };
  if (!ReadHeader(decoder, Data, Size)) return failure();
  if (TCodecResult sized = CheckDecodeSize(decoder.Info.image_width, decoder.Info.image_height); !sized.Ok)
    return sized;
  bool inverted = false;
  int components = 3;
  switch (decoder.Info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      decoder.Info.out_color_space = JCS_GRAYSCALE;
      components = 1;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      decoder.Info.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      decoder.Info.out_color_space = JCS_CMYK;
      inverted = decoder.Info.saw_Adobe_marker;
      components = 4;
      break;
    default:
      return TCodecResult::Failure(kUnsupported);
  }

  TDecodedImage image;
  image.Width = int32_t(decoder.Info.image_width);
  image.Height = int32_t(decoder.Info.image_height);
  image.Pixels.reserve(size_t(image.Width) * size_t(image.Height));
  std::vector<JSAMPLE> row(size_t(image.Width) * size_t(components));
  if (!ReadPixels(decoder, components, row.data(), image.Pixels, inverted)) return failure();
  if (decoder.Error.SawEnd) return TCodecResult::Failure(kTruncated);
  Out = std::move(image);
  return TCodecResult::Success();
}

TCodecResult EncodeJpeg(const TDecodedImage& Image, int Quality, std::vector<uint8_t>& Out) {
  if (TCodecResult valid = CheckEncodeImage(Image, JPEG_MAX_DIMENSION); !valid.Ok) return valid;
  Quality = std::clamp(Quality, 1, 100);
  TJpegEncoder encoder;
  encoder.Row.resize(size_t(Image.Width) * 3);
  if (!Compress(encoder, Image, Quality)) return TCodecResult::Failure(kEncodeFailed);
  Out = std::move(encoder.Sink.Bytes);
  return TCodecResult::Success();
}

}  // namespace quillora
