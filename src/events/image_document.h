#pragma once

#include <string>

#include "events/picture_file.h"

namespace quillora {

class TEventPacket;
class TPaper;

// What a file name's extension (case-insensitive) makes of it.
enum class TPictureKind { Unknown, Picture, Bmp, Jpeg, Png, Events };

// ".wpb" Picture, ".bmp" Bmp, ".jpg" and ".jpeg" Jpeg, ".png" Png, ".wpe" Events.
TPictureKind PictureKindOf(const std::string& FileName);

inline constexpr int kDefaultJpegQuality = 80;
// Images are cut to this many pixels per side when opened.
inline constexpr int32_t kMaxImageDocumentSide = 5000;
inline constexpr const char* kNoNameDocument = "NONAME";

// Opens a BMP, JPEG or PNG file (told apart by their contents) as a new
// one-layer converted document: its top-left part of at most 5000 x 5000
// pixels goes into layer 0, evNewCanvas of that size is written to Packet,
// and the document is named after FileName. A file that cannot be decoded
// builds no document and leaves Packet alone.
TPictureResult OpenImageDocument(TPaper& Paper, const std::string& FileName, TEventPacket& Packet);

// The save command's dispatch by extension: .wpb SavePicture with Packet;
// .bmp the composite as a 24-bit BMP; .jpg/.jpeg the composite as JPEG at
// JpegQuality (0..100); .png the composite as PNG. Every kind is written
// through a temporary file that replaces the target only when complete.
TPictureResult SaveImage(TPaper& Paper, const std::string& FileName, TEventPacket& Packet,
                         int JpegQuality = kDefaultJpegQuality);

// The composite alone in one image format, written the same safe way.
TPictureResult SaveCompositeBmp(const TPaper& Paper, const std::string& FileName);
TPictureResult SaveCompositeJpeg(const TPaper& Paper, const std::string& FileName, int Quality);
TPictureResult SaveCompositePng(const TPaper& Paper, const std::string& FileName);

}  // namespace quillora
