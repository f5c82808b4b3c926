/*
 * Loads image files into a paper and writes its composite back out as an image. Opening decodes
 * the file, builds a document of the cropped size, loads the pixels into layer 0 and then brings
 * the composite up to date. Saving picks a writer by extension. The BMP and JPEG writers encode
 * straight to a temporary path, while PNG is encoded in memory first. Failures come back as a
 * fixed sentence plus a detail from the step that failed.
 */
#include "events/image_document.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/image_codec.h"
#include "core/safe_file.h"
#include "core/true_canvas.h"
#include "events/event_packet.h"
#include "events/paper.h"

namespace quillora {

namespace {

constexpr const char* kNotOpenedText = "The image could not be opened.";
constexpr const char* kNotSavedText = "The image could not be saved.";

std::string LowerExtension(const std::string& FileName) {
  std::string Ext = std::filesystem::path(FileName).extension().string();
  // Only the last extension counts: "a.b.PNG" gives ".png", and a name without one gives an empty
  // string. The unsigned char parameter matters because std::tolower is undefined for negative
  // char values.
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  return Ext;
}

TPictureResult NotSaved(const std::string& Detail) { return TPictureResult::Failure(kNotSavedText, Detail); }

// The composite, rows top-down, for the in-memory encoders.
TDecodedImage CompositeImage(const TTC& Composite) {
  TDecodedImage Image;
  Image.Width = Composite.Width();
  Image.Height = Composite.Height();
  // Pixels has one element per pixel while memcpy counts bytes, so the factor 4 appears only in
  // the copy length: 5000 x 5000 needs 25,000,000 elements and 20,000 bytes per row.
  Image.Pixels.resize(size_t(Image.Width) * size_t(Image.Height));
  for (int32_t y = 0; y < Image.Height; ++y)
    std::memcpy(Image.Pixels.data() + size_t(y) * size_t(Image.Width), Composite.Row(y), size_t(Image.Width) * 4);
  return Image;
}

}  // namespace

TPictureKind PictureKindOf(const std::string& FileName) {
  const std::string Ext = LowerExtension(FileName);
  if (Ext == ".wpb") return TPictureKind::Picture;
  if (Ext == ".bmp") return TPictureKind::Bmp;
  if (Ext == ".jpg" || Ext == ".jpeg") return TPictureKind::Jpeg;
  if (Ext == ".png") return TPictureKind::Png;
  if (Ext == ".wpe") return TPictureKind::Events;
  return TPictureKind::Unknown;
}

TPictureResult OpenImageDocument(TPaper& Paper, const std::string& FileName, TEventPacket& Packet) {
  TDecodedImage Image;
  const TCodecResult Decoded = DecodeImageFile(FileName, Image);
  // Decoding comes before any change to Paper or Packet, so a failure here leaves the earlier
  // document in place.
  if (!Decoded.Ok) return TPictureResult::Failure(kNotOpenedText, Decoded.Error);

  // This crops and does not scale: 6000 x 4000 becomes 5000 x 4000, losing the 1000 columns on the
  // right.
  const int32_t W = std::min(Image.Width, kMaxImageDocumentSide);
  const int32_t H = std::min(Image.Height, kMaxImageDocumentSide);
  if (!Paper.NewDocument(kNoNameDocument, W, H))
    return TPictureResult::Failure(kNotOpenedText, "the document could not be created");
  // Written only once NewDocument has succeeded, so a refused size never reaches the packet.
  Packet.WriteNewCanvas(W, H);
  Paper.SetConverted(true);

  TTC Canvas;
  Canvas.SetSize(W, H);
  // Source rows are still Image.Width apart although only W pixels are copied: at 6000 wide, row 2
  // starts at element 12000 and 5000 elements are taken.
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(Canvas.Row(y), Image.Pixels.data() + size_t(y) * size_t(Image.Width), size_t(W) * 4);
  Image = TDecodedImage();

  TLayerMng& Layers = *Paper.Layers();
  TLayer& Layer = *Layers.Layer(0);
  Layer.Pixels().LoadFromCanvasPruned(Canvas);
  Layer.UpdateThumbnail();
  // NewDocument left the composite plain white, so it has to be rebuilt after the layer has its
  // pixels.
  Paper.RecompositeAll();
  Layers.Flow().Reset();
  Layers.SetActive(Layers.ActiveIndex());
  // Replaces the placeholder name given to NewDocument.
  Paper.SetName(FileName);
  return TPictureResult::Success();
}

TPictureResult SaveCompositeBmp(const TPaper& Paper, const std::string& FileName) {
  if (!Paper.HasDocument()) return NotSaved("there is no picture to save");
  const TTC& Composite = Paper.Composite();
  std::string Error;
  if (!WriteFileSafelyWith(
          FileName, [&](const std::string& Temporary) { return Composite.SaveBMP(Temporary); }, &Error))
    return NotSaved(Error);
  return TPictureResult::Success();
}

TPictureResult SaveCompositeJpeg(const TPaper& Paper, const std::string& FileName, int Quality) {
  if (!Paper.HasDocument()) return NotSaved("there is no picture to save");
  const TTCDC& Composite = Paper.Composite();
  std::string CodecError;
  std::string Error;
  const bool Saved = WriteFileSafelyWith(
      FileName,
      [&](const std::string& Temporary) {
        const TCodecResult R = Composite.SaveJPEG(Temporary, Quality);
        // The callback can return only a bool, so the encoder's reason is carried out through
        // CodecError.
        CodecError = R.Error;
        return R.Ok;
      },
      &Error);
  // If the encoder gave a reason, it comes first with the file error in brackets, as in "A (B)";
  // otherwise the file error stands alone.
  if (!Saved) return NotSaved(CodecError.empty() ? Error : CodecError + " (" + Error + ")");
  return TPictureResult::Success();
}

TPictureResult SaveCompositePng(const TPaper& Paper, const std::string& FileName) {
  if (!Paper.HasDocument()) return NotSaved("there is no picture to save");
  std::vector<uint8_t> Encoded;
  // An encoding failure returns here, before any file is written.
  const TCodecResult R = EncodePng(CompositeImage(Paper.Composite()), Encoded);
  if (!R.Ok) return NotSaved(R.Error);
  std::string Error;
  if (!WriteFileSafely(FileName, Encoded.data(), Encoded.size(), &Error)) return NotSaved(Error);
  return TPictureResult::Success();
}

TPictureResult SaveImage(TPaper& Paper, const std::string& FileName, TEventPacket& Packet, int JpegQuality) {
  switch (PictureKindOf(FileName)) {
    case TPictureKind::Picture:
      return SavePicture(Paper, FileName, Packet);
    case TPictureKind::Bmp:
      return SaveCompositeBmp(Paper, FileName);
    case TPictureKind::Jpeg:
      return SaveCompositeJpeg(Paper, FileName, JpegQuality);
    case TPictureKind::Png:
      return SaveCompositePng(Paper, FileName);
    // Event recordings are a known kind but cannot be written from here, so they get the same
    // refusal as an unknown extension.
    case TPictureKind::Events:
    case TPictureKind::Unknown:
      break;
  }
  return NotSaved("unknown image type (expected .wpb, .bmp, .jpg, .jpeg or .png): " + FileName);
}

}  // namespace quillora
