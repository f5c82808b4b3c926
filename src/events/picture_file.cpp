/*
 * Saves a paper with its recording as one picture file and loads it back. Loading reads the whole
 * file, has ParsePicture check it into a layout of offsets, and only then builds the document from
 * those offsets. An unusable recording does not stop a load: the picture stays and the paper is
 * marked as converted. Saving writes header, layers and recording in that order through a
 * TSafeFile, whose Commit decides the outcome.
 */
#include "events/picture_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/my_file.h"
#include "core/my_memory.h"
#include "core/safe_file.h"
#include "core/true_canvas.h"
#include "events/event_packet.h"
#include "events/paper.h"

namespace quillora {

namespace {

constexpr const char* kDamagedText = "The picture file is damaged.";
constexpr const char* kUnreadableText = "The picture file could not be read.";
constexpr const char* kNotSavedText = "The picture could not be saved.";
// The whole file is read at once, and a recording lives in a TMyMemory.
constexpr int64_t kMaxPictureFileBytes = std::numeric_limits<int32_t>::max();

uint32_t Le32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void PutLe32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}

TPictureResult Damaged(const std::string& Why) { return TPictureResult::Failure(kDamagedText, Why); }

// The recording must stay as it was whatever happens to the save.
class TEndMarkerGuard {
 public:
  // The marker is appended at once, and the destructor drops it on whichever return ends the save.
  explicit TEndMarkerGuard(TEventPacket& Packet) : Packet_(Packet) { Packet_.WriteEnd(); }
  ~TEndMarkerGuard() { Packet_.DropEndMarker(); }
  TEndMarkerGuard(const TEndMarkerGuard&) = delete;
  TEndMarkerGuard& operator=(const TEndMarkerGuard&) = delete;

 private:
  TEventPacket& Packet_;
};

}  // namespace

TPictureResult ParsePicture(const uint8_t* Data, size_t Size, TPictureLayout& Out) {
  // The size is tested first so that memcmp stays inside the data. Three bytes count as an unknown
  // format; ten bytes that start with the right magic count as a damaged file.
  if (Size < 4 || std::memcmp(Data, kPictureMagic, 4) != 0)
    return TPictureResult::Failure(kUnknownFormatText, "not a picture file: it does not start with \"WPB2\"");
  if (Size < size_t(kPictureHeaderBytes)) return Damaged("the header is cut short");

  // The layout is built in a local, so Out stays as it was when the file is refused.
  TPictureLayout L;
  TPictureHeader& H = L.Header;
  H.LayerDataOmitted = Le32(Data + 4);
  H.Width = int32_t(Le32(Data + 8));
  H.Height = int32_t(Le32(Data + 12));
  H.PaperColor = Le32(Data + 16);
  H.TopIndex = Data[20];
  H.ActiveIndex = Data[21];
  H.Converted = Data[22];
  H.EventBytes = Le32(Data + 24);

  // The sides were read as unsigned words; one with its top bit set turns negative here and is
  // refused with the zeros.
  if (H.Width < 1 || H.Width > kMaxPictureSide || H.Height < 1 || H.Height > kMaxPictureSide)
    return Damaged("the canvas size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) +
                   " is not 1 to 5000 per side");

  const int64_t PixelCount = int64_t(H.Width) * H.Height;
  size_t Pos = size_t(kPictureHeaderBytes);
  if (H.LayerDataOmitted == 0) {
    // The file stores the top index, not the count: 23 stands for 24 layers. Adding in int32_t
    // keeps 255 from wrapping to 0, so it is refused as 256.
    const int32_t LayerCount = int32_t(H.TopIndex) + 1;
    if (LayerCount > kMaxPictureLayers)
      return Damaged("the layer count " + std::to_string(LayerCount) + " is not 1 to 24");
    for (int32_t i = 0; i < LayerCount; ++i) {
      const std::string Which = "layer " + std::to_string(i);
      // Pos never passes Size, so the subtraction cannot wrap. A layer needs at least 12 bytes
      // here, its record and the length word.
      if (Size - Pos < size_t(kLayerRecordBytes) + 4) return Damaged(Which + ": the layer record is cut short");
      TPictureLayerRecord R;
      R.Mode = Data[Pos];
      R.Opacity = Data[Pos + 1];
      R.Visible = Data[Pos + 2];
      if (R.Mode > 3) return Damaged(Which + ": the blend mode " + std::to_string(R.Mode) + " is not 0 to 3");
      R.PixelBytes = Le32(Data + Pos + kLayerRecordBytes);
      Pos += size_t(kLayerRecordBytes) + 4;
      // Comparing with the bytes left, rather than adding to Pos, cannot overflow whatever length
      // the file claims.
      if (R.PixelBytes > Size - Pos) return Damaged(Which + ": the pixel data reach past the end of the file");
      R.PixelOffset = Pos;
      std::string Reason;
      if (!CheckPicturePixels(Data + Pos, R.PixelBytes, PixelCount, &Reason)) return Damaged(Which + ": " + Reason);
      Pos += R.PixelBytes;
      L.Layers.push_back(R);
    }
    L.ActiveLayer = H.ActiveIndex < LayerCount ? H.ActiveIndex : LayerCount - 1;
  }
  // Bytes beyond the recording are ignored, not refused.
  if (H.EventBytes > Size - Pos) return Damaged("the event data reach past the end of the file");
  L.EventOffset = Pos;
  Out = std::move(L);
  return TPictureResult::Success();
}

TPictureResult ReadPictureFile(const std::string& FileName, std::vector<uint8_t>& Bytes) {
  TMyFile File;
  if (!File.OpenRead(FileName)) return TPictureResult::Failure(kUnreadableText, "cannot open " + FileName);
  const int64_t Length = File.Length();
  if (Length < 0) return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);
  if (Length > kMaxPictureFileBytes) return Damaged("the file is larger than any picture file can be");
  // Bytes is replaced only after a complete read. An empty file reads successfully and is refused
  // later by ParsePicture.
  std::vector<uint8_t> Data(static_cast<size_t>(Length));
  if (Length > 0 && File.Read(Data.data(), int32_t(Length)) != int32_t(Length))
    return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);
  Bytes = std::move(Data);
  return TPictureResult::Success();
}

bool HasPictureMagic(const std::string& FileName) {
  TMyFile File;
  char Magic[4] = {};
  if (!File.OpenRead(FileName) || File.Read(Magic, 4) != 4) return false;
  return std::memcmp(Magic, kPictureMagic, 4) == 0 || std::memcmp(Magic, kOldPictureMagic, 4) == 0;
}

TPictureResult SavePicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet) {
  const TLayerMng* Layers = Paper.Layers();
  if (Layers == nullptr) return TPictureResult::Failure(kNotSavedText, "there is no picture to save");

  // The guard must come before Events.Size() is used for the header, so that the stored length
  // includes the end marker.
  const TEndMarkerGuard EndMarker(Packet);
  const int32_t W = Layers->Width();
  const int32_t H = Layers->Height();
  const TMyMemory& Events = Packet.Memory();

  // Bytes not set below stay 0; among them is the LayerDataOmitted word, where 0 tells the reader
  // that layer data follow.
  uint8_t Header[kPictureHeaderBytes] = {};
  std::memcpy(Header, kPictureMagic, 4);
  PutLe32(Header + 8, uint32_t(W));
  PutLe32(Header + 12, uint32_t(H));
  PutLe32(Header + 16, Layers->PaperColor());
  Header[20] = uint8_t(Layers->LastIndex());
  Header[21] = uint8_t(Layers->ActiveIndex());
  Header[22] = Paper.Converted() ? 1 : 0;
  PutLe32(Header + 24, uint32_t(Events.Size()));

  TSafeFile File;
  if (!File.Open(FileName)) return TPictureResult::Failure(kNotSavedText, File.Error());
  File.Write(Header, sizeof Header);

  const int64_t PixelCount = int64_t(W) * H;
  TTC Canvas;
  Canvas.SetSize(W, H);
  // One worst-case buffer serves all layers: a 100 x 100 picture takes 40000 bytes.
  std::vector<uint8_t> Encoded(EncodedPixelBound(PixelCount));
  // A failed write ends the loop early.
  for (int32_t i = 0; i <= Layers->LastIndex() && !File.Failed(); ++i) {
    const TLayer& Layer = *Layers->Layer(i);
    const uint8_t Record[kLayerRecordBytes] = {uint8_t(Layer.Mode()), Layer.Opacity(),
                                               uint8_t(Layer.Visible() ? 1 : 0)};
    File.Write(Record, sizeof Record);
    Layer.Pixels().RenderToCanvas(Canvas, 0, 0);
    // The length stands in the file before the pixels but is known only after encoding, so the
    // layer is encoded in memory first.
    const size_t Length = EncodePicturePixels(Canvas.Data(), PixelCount, Encoded.data());
    File.WriteInt(uint32_t(Length));
    File.Write(Encoded.data(), Length);
  }
  File.Write(Events.Memory(), size_t(Events.Size()));
  if (!File.Commit()) return TPictureResult::Failure(kNotSavedText, File.Error());
  return TPictureResult::Success();
}

TPictureResult LoadPicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet) {
  std::vector<uint8_t> Bytes;
  TPictureResult Read = ReadPictureFile(FileName, Bytes);
  if (!Read.Ok) return Read;
  TPictureLayout Layout;
  TPictureResult Parsed = ParsePicture(Bytes.data(), Bytes.size(), Layout);
  if (!Parsed.Ok) return Parsed;

  const TPictureHeader& H = Layout.Header;
  // The returns above leave the paper and the packet untouched; from here on the old document is
  // being replaced.
  if (!Paper.NewDocument(FileName, H.Width, H.Height))
    return TPictureResult::Failure(kUnreadableText, "the document could not be created");
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(H.PaperColor);
  Paper.SetConverted(H.Converted != 0);

  if (!Layout.Layers.empty()) {
    const int64_t PixelCount = int64_t(H.Width) * H.Height;
    TTC Canvas;
    Canvas.SetSize(H.Width, H.Height);
    for (size_t i = 0; i < Layout.Layers.size(); ++i) {
      const TPictureLayerRecord& R = Layout.Layers[i];
      const int32_t Index = int32_t(i);
      // The new document already has its bottom layer, so the first record only sets that layer's
      // mode and each further one adds a layer.
      if (Index == 0)
        Layers.SetLayerMode(0, TBlendMode(R.Mode));
      else
        Layers.AddLayer(TBlendMode(R.Mode));
      Layers.SetLayerOpacity(Index, R.Opacity);
      // Only 0 and 1 are acted on; with another value the layer keeps the visibility it was
      // created with.
      if (R.Visible == 0) Layers.SetLayerVisible(Index, false);
      if (R.Visible == 1) Layers.SetLayerVisible(Index, true);
      // Checked whole by ParsePicture, so this cannot fail.
      DecodePicturePixels(Bytes.data() + R.PixelOffset, R.PixelBytes, Canvas.Data(), PixelCount);
      TLayer& Layer = *Layers.Layer(Index);
      Layer.Pixels().LoadFromCanvasPruned(Canvas);
      Layer.UpdateThumbnail();
    }
    // The pixels were written straight into the layers, so working copies made before that must
    // not be used again.
    Layers.Flow().Reset();
    Layers.SetActive(Layout.ActiveLayer);
  }
  // Building the layers must not be something the user can undo.
  Layers.ResetAllUndo();

  TPictureResult Result = TPictureResult::Success();
  if (H.EventBytes == 0) {
    // Nothing can rebuild this picture, so it must not be exported as events.
    Paper.SetConverted(true);
  } else {
    const uint8_t* Events = Bytes.data() + Layout.EventOffset;
    TMyMemory Source(65536);
    // The length fits an int32_t, because ReadPictureFile refuses longer files and ParsePicture
    // keeps the recording inside the file.
    Source.WriteBlock(Events, int32_t(H.EventBytes));
    std::string Reason;
    bool Accepted = RecordingCanvasFits(Events, int32_t(H.EventBytes), 1.0f);
    if (!Accepted) Reason = "a canvas event names a size outside 1 to 5000 per side";
    // The recording is loaded only if its canvas sizes passed; otherwise the reason set above
    // stands.
    Accepted = Accepted && Packet.CheckAndLoad(Source, &Reason);
    if (Accepted) {
      Packet.DropEndMarker();
      Packet.WriteResetUndo();
    } else {
      Packet.Clear();
      Paper.SetConverted(true);
      // Ok stays true, since the picture itself is loaded.
      Result.RecordingRejected = true;
      Result.Message = kBrokenEventDataText;
      Result.Detail = "the event data are unusable: " + Reason;
    }
  }
  Paper.RecompositeAll();
  return Result;
}

}  // namespace quillora
