#include "events/picture_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "core/my_file.h"
#include "core/my_memory.h"
#include "core/safe_file.h"
#include "core/true_canvas.h"
#include "core/workers.h"
#include "document/blend_mode.h"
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

// A layer as the file holds it: the 8-byte record, the 32-bit length and
// the encoded pixels, in one buffer written in one call.
constexpr size_t kLayerPrefixBytes = size_t(kLayerRecordBytes) + 4;
struct TLayerPart {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Size = 0;
};

// Layers encoded ahead of the one being written. The writes are far faster
// than one worker's encoding, so a few keep the file busy; more would only
// take fresh memory, which costs more than the encoding.
constexpr int32_t kLayersAhead = 6;

// The buffers of the layers in flight, handed on from a written layer to
// the next one encoded, so their memory is taken only once per save.
class TPartBuffers {
 public:
  explicit TPartBuffers(size_t Bytes) : Bytes_(Bytes) {}
  std::unique_ptr<uint8_t[]> Take() {
    {
      std::lock_guard Lock(Mutex_);
      if (!Free_.empty()) {
        std::unique_ptr<uint8_t[]> Buffer = std::move(Free_.back());
        Free_.pop_back();
        return Buffer;
      }
    }
    return std::make_unique_for_overwrite<uint8_t[]>(Bytes_);
  }
  void Give(std::unique_ptr<uint8_t[]> Buffer) {
    std::lock_guard Lock(Mutex_);
    Free_.push_back(std::move(Buffer));
  }

 private:
  size_t Bytes_;
  std::mutex Mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> Free_;
};

// Pixels a part of a layer holds while it is encoded or decoded: a quarter
// megabyte, which stays in the second-level cache.
constexpr int64_t kPartPixels = 65536;

// The layer's pixels in the file's order (rows from the bottom, each from
// the left), encoded into Out, a part at a time.
size_t EncodeLayer(const TBlockImage& Pixels, int32_t W, int32_t H, uint8_t* Out) {
  const int32_t RowsPerPart = int32_t(std::max<int64_t>(1, kPartPixels / W));
  std::vector<uint32_t> Part(size_t(kMaxBlockPixels) + size_t(RowsPerPart) * size_t(W));
  int64_t Have = 0;
  size_t Bytes = 0;
  for (int32_t y = H - 1; y >= 0;) {
    for (int32_t r = 0; r < RowsPerPart && y >= 0; ++r, --y, Have += W) Pixels.ReadSpan(0, y, W, Part.data() + Have);
    int64_t Used = 0;
    Bytes += EncodeSettledBlocks(Part.data(), Have, y < 0, Out + Bytes, Used);
    // What is left waits for the next part; fewer than kMaxBlockPixels + 1 pixels.
    std::memmove(Part.data(), Part.data() + Used, size_t(Have - Used) * 4);
    Have -= Used;
  }
  return Bytes;
}

// One layer's pixel data into Image (sized and given its background), a
// band of tiles at a time, with the checks of DecodePicturePixels.
bool DecodeLayer(TPicturePixelReader& Reader, TBlockImage& Image, std::string* Reason) {
  const int32_t W = Image.Width(), H = Image.Height();
  TTC Band;
  // The file starts at the bottom row; a band's rows lie in memory in that order too.
  for (int32_t TY = (H - 1) >> kTileShift; TY >= 0; --TY) {
    const int32_t Rows = std::min(kTileSize, H - TY * kTileSize);
    Band.SetSize(W, Rows);
    if (!Reader.Read(Band.Data(), int64_t(W) * Rows, Reason)) return false;
    Image.LoadTileRowPruned(TY, Band);
  }
  return Reader.Finish(Reason);
}

constexpr size_t kReadPartBytes = size_t(1) << 20;

// A layer's pixel data read from the file a part at a time, so no more than
// a part of them is held at once.
class TFilePixelFeed final : public TPixelDataFeed {
 public:
  TFilePixelFeed(const TMyFile& File, int64_t Offset, int64_t Bytes)
      : File_(File), Next_(Offset), Left_(Bytes), Window_(std::make_unique_for_overwrite<uint8_t[]>(kReadPartBytes)) {}

  bool More(const uint8_t*& Data, size_t& Size, size_t& Pos) override {
    if (Left_ == 0 || Failed_) return false;
    const size_t Kept = Size - Pos;
    if (Kept > 0) std::memmove(Window_.get(), Data + Pos, Kept);  // the first window has no data at all
    const int64_t Want = std::min<int64_t>(Left_, int64_t(kReadPartBytes - Kept));
    if (File_.ReadAt(Next_, Window_.get() + Kept, Want) != Want) {
      Failed_ = true;
      return false;
    }
    Next_ += Want;
    Left_ -= Want;
    Data = Window_.get();
    Size = Kept + size_t(Want);
    Pos = 0;
    return true;
  }
  // A read that failed is no damage of the file.
  bool Failed() const { return Failed_; }

 private:
  const TMyFile& File_;
  int64_t Next_, Left_;
  std::unique_ptr<uint8_t[]> Window_;
  bool Failed_ = false;
};

// The structure of a picture file, the pixel data not looked into: the
// layout as far as it could be read, and why it could be read no further.
struct TPictureWalk {
  TPictureLayout Layout;
  TPictureResult Stop = TPictureResult::Success();
};

// Reads N bytes at Pos of the file into Out; false when they cannot be read.
using TFetch = std::function<bool(size_t Pos, size_t N, uint8_t* Out)>;

TPictureWalk WalkPicture(const TFetch& Fetch, size_t Size) {
  TPictureWalk Walk;
  uint8_t Data[kPictureHeaderBytes];
  if (Size < 4 || !Fetch(0, 4, Data) || std::memcmp(Data, kPictureMagic, 4) != 0) {
    Walk.Stop = TPictureResult::Failure(kUnknownFormatText, "not a picture file: it does not start with \"WPB2\"");
    return Walk;
  }
  if (Size < size_t(kPictureHeaderBytes) || !Fetch(0, kPictureHeaderBytes, Data)) {
    Walk.Stop = Damaged("the header is cut short");
    return Walk;
  }

  TPictureLayout& L = Walk.Layout;
  TPictureHeader& H = L.Header;
  H.LayerDataOmitted = Le32(Data + 4);
  H.Width = int32_t(Le32(Data + 8));
  H.Height = int32_t(Le32(Data + 12));
  H.PaperColor = Le32(Data + 16);
  H.TopIndex = Data[20];
  H.ActiveIndex = Data[21];
  H.Converted = Data[22];
  H.EventBytes = Le32(Data + 24);

  if (H.Width < 1 || H.Width > kMaxPictureSide || H.Height < 1 || H.Height > kMaxPictureSide) {
    Walk.Stop = Damaged("the canvas size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) +
                        " is not 1 to 5000 per side");
    return Walk;
  }

  size_t Pos = size_t(kPictureHeaderBytes);
  if (H.LayerDataOmitted == 0) {
    const int32_t LayerCount = int32_t(H.TopIndex) + 1;
    if (LayerCount > kMaxPictureLayers) {
      Walk.Stop = Damaged("the layer count " + std::to_string(LayerCount) + " is not 1 to 24");
      return Walk;
    }
    for (int32_t i = 0; i < LayerCount; ++i) {
      const std::string Which = "layer " + std::to_string(i);
      uint8_t Record[kLayerPrefixBytes];
      if (Size - Pos < kLayerPrefixBytes || !Fetch(Pos, kLayerPrefixBytes, Record)) {
        Walk.Stop = Damaged(Which + ": the layer record is cut short");
        return Walk;
      }
      TPictureLayerRecord R;
      R.Mode = Record[0];
      R.Opacity = Record[1];
      R.Visible = Record[2];
      if (R.Mode > 3) {
        Walk.Stop = Damaged(Which + ": the blend mode " + std::to_string(R.Mode) + " is not 0 to 3");
        return Walk;
      }
      R.PixelBytes = Le32(Record + kLayerRecordBytes);
      Pos += kLayerPrefixBytes;
      if (R.PixelBytes > Size - Pos) {
        Walk.Stop = Damaged(Which + ": the pixel data reach past the end of the file");
        return Walk;
      }
      R.PixelOffset = Pos;
      Pos += R.PixelBytes;
      L.Layers.push_back(R);
    }
    L.ActiveLayer = H.ActiveIndex < LayerCount ? H.ActiveIndex : LayerCount - 1;
  }
  if (H.EventBytes > Size - Pos) {
    Walk.Stop = Damaged("the event data reach past the end of the file");
    return Walk;
  }
  L.EventOffset = Pos;
  return Walk;
}

TPictureWalk WalkPicture(const uint8_t* Data, size_t Size) {
  return WalkPicture(
      [&](size_t Pos, size_t N, uint8_t* Out) {
        std::memcpy(Out, Data + Pos, N);
        return true;
      },
      Size);
}

// Runs Layer(i, Reason) for every layer the walk found, spread over the
// workers; the first failure in the file's order wins, as if the file were
// read from its start: a layer's pixels before anything that follows them.
TPictureResult CheckLayers(const TPictureWalk& Walk, const std::function<bool(size_t, std::string*)>& Layer) {
  const size_t Count = Walk.Layout.Layers.size();
  std::vector<std::string> Reasons(Count);
  std::vector<uint8_t> Failed(Count, 0);
  ParallelFor(0, int64_t(Count), 1, [&](int64_t First, int64_t Last) {
    for (int64_t i = First; i < Last; ++i)
      Failed[size_t(i)] = Layer(size_t(i), &Reasons[size_t(i)]) ? 0 : 1;
  });
  for (size_t i = 0; i < Count; ++i)
    if (Failed[i]) return Damaged("layer " + std::to_string(i) + ": " + Reasons[i]);
  return Walk.Stop;
}

}  // namespace

TPictureResult ParsePicture(const uint8_t* Data, size_t Size, TPictureLayout& Out) {
  TPictureWalk Walk = WalkPicture(Data, Size);
  const int64_t PixelCount = int64_t(Walk.Layout.Header.Width) * Walk.Layout.Header.Height;
  TPictureResult Result = CheckLayers(Walk, [&](size_t i, std::string* Reason) {
    const TPictureLayerRecord& R = Walk.Layout.Layers[i];
    return CheckPicturePixels(Data + R.PixelOffset, R.PixelBytes, PixelCount, Reason);
  });
  if (Result.Ok) Out = std::move(Walk.Layout);
  return Result;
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

TPictureResult SavePicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet,
                           const TSaveProgress& Progress) {
  const TLayerMng* Layers = Paper.Layers();
  if (Layers == nullptr) return TPictureResult::Failure(kNotSavedText, "there is no picture to save");

  const TEndMarkerGuard EndMarker(Packet);
  const int32_t W = Layers->Width();
  const int32_t H = Layers->Height();
  const TMyMemory& Events = Packet.Memory();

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

  // Layers are encoded on the workers, each into its own part (record,
  // length and pixels), and the parts written in order as they are done.
  const int64_t PixelCount = int64_t(W) * H;
  const int32_t Count = Layers->LayerCount();
  std::vector<TLayerPart> Parts(static_cast<size_t>(Count));
  TPartBuffers Buffers(kLayerPrefixBytes + EncodedPixelBound(PixelCount));
  std::atomic<bool> Stopped = false;
  ParallelInOrder(
      Count, std::min(WorkerThreads(), kLayersAhead),
      [&](int64_t i) {
        if (Stopped) return;
        const TLayer& Layer = *Layers->Layer(int32_t(i));
        TLayerPart& Part = Parts[size_t(i)];
        Part.Bytes = Buffers.Take();
        uint8_t* const P = Part.Bytes.get();
        std::memset(P, 0, kLayerRecordBytes);
        P[0] = uint8_t(Layer.Mode());
        P[1] = Layer.Opacity();
        P[2] = uint8_t(Layer.Visible() ? 1 : 0);
        const size_t Length = EncodeLayer(Layer.Pixels(), W, H, P + kLayerPrefixBytes);
        PutLe32(P + kLayerRecordBytes, uint32_t(Length));
        Part.Size = kLayerPrefixBytes + Length;
      },
      [&](int64_t i) {
        TLayerPart& Part = Parts[size_t(i)];
        if (!Part.Bytes) return;
        if (!Stopped && !File.Write(Part.Bytes.get(), Part.Size)) Stopped = true;
        Buffers.Give(std::move(Part.Bytes));
        if (Progress) Progress(int32_t(i + 1), Count);
      });
  File.Write(Events.Memory(), size_t(Events.Size()));
  if (!File.Commit()) return TPictureResult::Failure(kNotSavedText, File.Error());
  return TPictureResult::Success();
}

TPictureResult LoadPicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet) {
  // The file is read where it is needed, a part at a time: what it holds
  // is never in memory whole beside the layers made of it.
  TMyFile File;
  if (!File.OpenRead(FileName)) return TPictureResult::Failure(kUnreadableText, "cannot open " + FileName);
  const int64_t Length = File.Length();
  if (Length < 0) return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);
  if (Length > kMaxPictureFileBytes) return Damaged("the file is larger than any picture file can be");
  bool ReadFailed = false;
  const TFetch Fetch = [&](size_t Pos, size_t N, uint8_t* Out) {
    const bool Got = File.ReadAt(int64_t(Pos), Out, int64_t(N)) == int64_t(N);
    ReadFailed = ReadFailed || !Got;
    return Got;
  };
  const TPictureWalk Walk = WalkPicture(Fetch, size_t(Length));
  if (ReadFailed) return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);
  const TPictureLayout& Layout = Walk.Layout;
  const TPictureHeader& H = Layout.Header;

  // Every layer is decoded, on the workers, before the document is built, so
  // a refused file builds nothing.
  std::vector<TBlockImage> Decoded(Layout.Layers.size());
  std::atomic<bool> LayerReadFailed = false;
  TPictureResult Checked = CheckLayers(Walk, [&](size_t i, std::string* Reason) {
    const TPictureLayerRecord& R = Layout.Layers[i];
    TBlockImage& Image = Decoded[i];
    Image.SetSize(H.Width, H.Height);
    Image.SetBackground(EmptyColor(TBlendMode(R.Mode)));
    TFilePixelFeed Feed(File, int64_t(R.PixelOffset), int64_t(R.PixelBytes));
    TPicturePixelReader Reader(Feed, int64_t(H.Width) * H.Height);
    const bool Ok = DecodeLayer(Reader, Image, Reason);
    if (Feed.Failed()) LayerReadFailed = true;
    return Ok;
  });
  if (LayerReadFailed) return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);
  if (!Checked.Ok) return Checked;
  std::vector<uint8_t> Events(H.EventBytes);
  if (H.EventBytes != 0 && !Fetch(Layout.EventOffset, H.EventBytes, Events.data()))
    return TPictureResult::Failure(kUnreadableText, "cannot read " + FileName);

  if (!Paper.NewDocument(FileName, H.Width, H.Height))
    return TPictureResult::Failure(kUnreadableText, "the document could not be created");
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(H.PaperColor);
  Paper.SetConverted(H.Converted != 0);

  if (!Layout.Layers.empty()) {
    for (size_t i = 0; i < Layout.Layers.size(); ++i) {
      const TPictureLayerRecord& R = Layout.Layers[i];
      const int32_t Index = int32_t(i);
      if (Index == 0)
        Layers.SetLayerMode(0, TBlendMode(R.Mode));
      else
        Layers.AddLayer(TBlendMode(R.Mode));
      Layers.SetLayerOpacity(Index, R.Opacity);
      if (R.Visible == 0) Layers.SetLayerVisible(Index, false);
      if (R.Visible == 1) Layers.SetLayerVisible(Index, true);
      Layers.Layer(Index)->Pixels() = std::move(Decoded[i]);
    }
    ParallelFor(0, Layers.LayerCount(), 1, [&](int64_t First, int64_t Last) {
      for (int64_t i = First; i < Last; ++i) Layers.Layer(int32_t(i))->UpdateThumbnail();
    });
    Layers.Flow().Reset();
    Layers.SetActive(Layout.ActiveLayer);
  }
  Layers.ResetAllUndo();

  TPictureResult Result = TPictureResult::Success();
  if (H.EventBytes == 0) {
    // Nothing can rebuild this picture, so it must not be exported as events.
    Paper.SetConverted(true);
  } else {
    TMyMemory Source(65536);
    Source.WriteBlock(Events.data(), int32_t(H.EventBytes));
    std::string Reason;
    bool Accepted = RecordingCanvasFits(Events.data(), int32_t(H.EventBytes), 1.0f);
    if (!Accepted) Reason = "a canvas event names a size outside 1 to 5000 per side";
    Accepted = Accepted && Packet.CheckAndLoad(Source, &Reason);
    if (Accepted) {
      Packet.DropEndMarker();
      Packet.WriteResetUndo();
    } else {
      Packet.Clear();
      Paper.SetConverted(true);
      Result.RecordingRejected = true;
      Result.Message = kBrokenEventDataText;
      Result.Detail = "the event data are unusable: " + Reason;
    }
  }
  Paper.RecompositeAll();
  return Result;
}

}  // namespace quillora
