#include "interchange/ora_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/block_image.h"
#include "core/image_codec.h"
#include "core/safe_file.h"
#include "core/true_canvas.h"
#include "core/workers.h"
#include "document/layer_stack.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "interchange/ora_stack.h"
#include "interchange/zip_archive.h"

namespace quillora {

namespace {

constexpr const char* kMimeEntry = "mimetype";
constexpr const char* kStackEntry = "stack.xml";
constexpr const char* kMergedEntry = "mergedimage.png";
constexpr const char* kThumbnailEntry = "Thumbnails/thumbnail.png";
constexpr const char* kPaperEntry = "data/paper.png";
constexpr const char* kPaperName = "Paper";

// A layer image's packed bytes at most; and what the images being unpacked
// and decoded at one time may take together (packed bytes, decoded pixels
// and the layer's canvas), so that many large layers are taken in turns.
constexpr size_t kMaxLayerImageBytes = size_t(512) << 20;
constexpr uint64_t kMaxBatchBytes = uint64_t(1) << 30;
// The PNG signature and the whole IHDR chunk.
constexpr size_t kPngHeadBytes = 33;

struct TModeNames {
  TBlendMode Mode;
  const char* Own;
  const char* CompositeOp;
};

// A reserved-mode layer never shows; it goes out as an ordinary layer,
// hidden, with its own visibility kept in our attribute.
constexpr TModeNames kModes[] = {
    {bmMultiply, "multiply", "svg:multiply"},
    {bmAdd, "add", "svg:plus"},
    {bmSubtract, "subtract", "svg:difference"},
    {bmReserved, "reserved", "svg:src-over"},
};

const TModeNames& NamesOf(TBlendMode Mode) {
  for (const TModeNames& N : kModes)
    if (N.Mode == Mode) return N;
  return kModes[0];
}

uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// Rows top-down from a canvas, whose rows lie bottom-up, through Convert.
template <class Fn>
TDecodedImage ImageOf(const TTC& Canvas, int32_t W, int32_t H, Fn&& Convert) {
  TDecodedImage Image;
  Image.Width = W;
  Image.Height = H;
  Image.Pixels.resize(size_t(W) * size_t(H));
  for (int32_t y = 0; y < H; ++y) {
    const uint32_t* Row = Canvas.Row(y);
    uint32_t* Out = Image.Pixels.data() + size_t(y) * size_t(W);
    for (int32_t x = 0; x < W; ++x) Out[x] = Convert(Row[x]);
  }
  return Image;
}

std::string EncodeError(const std::string& What, const TCodecResult& R) { return What + ": " + R.Error; }

// The PNG of one layer: opaque where painted, transparent (and black, which
// packs best) where it holds its empty colour.
TCodecResult EncodeLayer(const TLayer& Layer, int32_t W, int32_t H, std::vector<uint8_t>& Out) {
  TTC Canvas;
  Canvas.SetSize(W, H);
  Layer.Pixels().RenderToCanvas(Canvas, 0, 0);
  const uint32_t Empty = Layer.EmptyColor() & 0xFFFFFF;
  const TDecodedImage Image = ImageOf(Canvas, W, H, [Empty](uint32_t P) {
    const uint32_t C = P & 0xFFFFFF;
    return C == Empty ? 0u : 0xFF000000u | C;
  });
  return EncodePngWithAlpha(Image, Out);
}

std::vector<uint8_t> TextBytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

// Entries encoded beside the one being written.
constexpr int64_t kEntriesAhead = 3;

std::string WriteArchive(const TPaper& Paper, const std::string& FileName) {
  const TLayerMng& Layers = *Paper.Layers();
  const int32_t W = Layers.Width(), H = Layers.Height();
  const int32_t Count = Layers.LayerCount();

  TOraStack Stack;
  Stack.Width = W;
  Stack.Height = H;
  for (int32_t i = Count - 1; i >= 0; --i) {
    const TLayer& Layer = *Layers.Layer(i);
    const TModeNames& Names = NamesOf(Layer.Mode());
    TOraLayer L;
    L.Name = "Layer " + std::to_string(i + 1);
    L.Source = "data/layer" + std::to_string(i + 1) + ".png";
    L.Opacity = Layer.Opacity() / 255.0;
    L.Visible = Layer.Visible() != 0;
    L.CompositeOp = Names.CompositeOp;
    L.OwnMode = Names.Own;
    L.Selected = i == Layers.ActiveIndex();
    if (Layer.Mode() == bmReserved) {
      L.HasOwnVisible = true;
      L.OwnVisible = L.Visible;
      L.Visible = false;
    }
    Stack.Layers.push_back(std::move(L));
  }
  TOraLayer PaperLayer;
  PaperLayer.Name = kPaperName;
  PaperLayer.Source = kPaperEntry;
  PaperLayer.Paper = true;
  Stack.Layers.push_back(PaperLayer);

  TZipWriter Zip;
  if (std::string Why = Zip.Open(FileName); !Why.empty()) return Why;
  // The format's own signature: first, and stored.
  if (std::string Why = Zip.Add(kMimeEntry, TextBytes(kOraMimeType), false); !Why.empty()) return Why;
  if (std::string Why = Zip.Add(kStackEntry, TextBytes(WriteOraStack(Stack)), true); !Why.empty()) return Why;

  // Entry k: the composite, its thumbnail, the paper, then the layers
  // bottom first. The composite packs slowest (every layer's detail at
  // once), so it starts first instead of finishing last. PNG data are
  // stored: deflating them again gains nothing.
  TTC Composite;
  Composite.SetSize(W, H);
  Layers.ComposeAll(Composite);
  constexpr int32_t kFirstLayer = 3;
  const int32_t Entries = kFirstLayer + Count;
  std::vector<std::vector<uint8_t>> Encoded(static_cast<size_t>(Entries));
  std::vector<TCodecResult> Results(static_cast<size_t>(Entries));
  std::string Error;
  auto Make = [&](int64_t k) {
    const size_t At = size_t(k);
    if (k == 0) {
      Results[At] = EncodePng(ImageOf(Composite, W, H, [](uint32_t P) { return P; }), Encoded[At]);
    } else if (k == 1) {
      const double Fit = double(kOraThumbnailSide) / std::max(W, H);
      const int32_t TW = Fit < 1 ? std::max(1, int32_t(std::lround(W * Fit))) : W;
      const int32_t TH = Fit < 1 ? std::max(1, int32_t(std::lround(H * Fit))) : H;
      TTC Thumbnail;
      Thumbnail.SetSize(TW, TH);
      Composite.ScaleBoxTo(Thumbnail);
      Results[At] = EncodePng(ImageOf(Thumbnail, TW, TH, [](uint32_t P) { return P; }), Encoded[At]);
    } else if (k == 2) {
      const uint32_t Colour = 0xFF000000u | (Layers.PaperColor() & 0xFFFFFF);
      TDecodedImage Image;
      Image.Width = W;
      Image.Height = H;
      Image.Pixels.assign(size_t(W) * size_t(H), Colour);
      Results[At] = EncodePng(Image, Encoded[At]);
    } else {
      Results[At] = EncodeLayer(*Layers.Layer(int32_t(k - kFirstLayer)), W, H, Encoded[At]);
    }
  };
  // Each entry is encoded when the archive comes to write it, with the next
  // few encoded meanwhile on threads of their own, and dropped once
  // written: only those few are held, not the whole picture's files.
  const int64_t Ahead = std::max<int64_t>(1, std::min<int64_t>(WorkerThreads(), kEntriesAhead));
  std::mutex Starting;
  int64_t Started = 0;
  std::vector<std::future<void>> Encodings(static_cast<size_t>(Entries));
  auto StartUpTo = [&](int64_t End) {
    std::lock_guard Lock(Starting);
    for (; Started < std::min<int64_t>(End, Entries); ++Started)
      Encodings[size_t(Started)] = std::async(std::launch::async, Make, Started);
  };
  for (int64_t k = 0; k < Entries && Error.empty(); ++k) {
    const std::string Name = k == 0   ? std::string(kMergedEntry)
                             : k == 1 ? std::string(kThumbnailEntry)
                             : k == 2 ? std::string(kPaperEntry)
                                      : Stack.Layers[size_t(Count - 1 - (k - kFirstLayer))].Source;
    Error = Zip.AddMade(
        Name,
        [&, k, Name](std::vector<uint8_t>& Bytes) -> std::string {
          StartUpTo(k + Ahead);
          Encodings[size_t(k)].get();
          const size_t At = size_t(k);
          if (!Results[At].Ok) return EncodeError(Name, Results[At]);
          Bytes = std::move(Encoded[At]);
          return {};
        },
        false);
  }
  if (!Error.empty()) return Error;
  Error = Zip.Commit();
  for (std::future<void>& Encoding : Encodings)
    if (Encoding.valid()) Encoding.wait();
  return Error;
}

// ---- reading ----

TOraResult Refused(std::string Why) {
  TOraResult R;
  R.Error = std::move(Why);
  return R;
}

struct TPngHead {
  int64_t Width = 0;
  int64_t Height = 0;
};

// The PNG's declared size before anything is decoded: within the decoders'
// limits; the entry no larger than such an image can be as PNG (every row
// filtered and stored uncompressed at 16 bits a channel, plus room for other
// chunks), and no smaller than its rows could be packed by deflate, which
// packs at most 1032 to 1, so a few bytes cannot claim a huge image.
std::string CheckPngHead(const uint8_t* Head, size_t Size, uint64_t Declared, size_t& Limit, TPngHead& Out) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Size < kPngHeadBytes || std::memcmp(Head, kSignature, 8) != 0) return "it is not a PNG image";
  if (Be32(Head + 8) != 13 || std::memcmp(Head + 12, "IHDR", 4) != 0) return "its PNG header is damaged";
  const int64_t W = Be32(Head + 16), H = Be32(Head + 20);
  if (W < 1 || H < 1 || W > kMaxStackSide || H > kMaxStackSide || W * H > kMaxDecodePixels)
    return "its PNG header declares " + std::to_string(W) + " x " + std::to_string(H) +
           " pixels, more than an image may have here";
  static constexpr int32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int32_t Depth = Head[24], Type = Head[25];
  if (Type > 6 || kChannels[Type] == 0 || (Depth != 1 && Depth != 2 && Depth != 4 && Depth != 8 && Depth != 16))
    return "its PNG header is damaged";
  const uint64_t Packed = uint64_t(H) * (1 + (uint64_t(W) * uint64_t(Depth * kChannels[Type]) + 7) / 8);
  if (Declared < Packed / kMaxDeflateRatio)
    return "its PNG header declares " + std::to_string(W) + " x " + std::to_string(H) + " pixels, more than its " +
           std::to_string(Declared) + " bytes can hold";
  const uint64_t Raw = uint64_t(H) * uint64_t(1 + 8 * W);
  const uint64_t Bound = Raw + Raw / 64 + (uint64_t(1) << 20);
  if (Bound < Limit) Limit = size_t(Bound);
  Out = {W, H};
  return {};
}

std::string ReadPng(const TZipReader& Zip, const std::string& Name, std::vector<uint8_t>& Out, TPngHead& Head) {
  return Zip.Read(Name, kMaxLayerImageBytes, Out, kPngHeadBytes,
                  [&Head](const uint8_t* Data, size_t Size, uint64_t Declared, size_t& Limit) {
                    return CheckPngHead(Data, Size, Declared, Limit, Head);
                  });
}

uint8_t OpacityByte(double Fraction) { return uint8_t(std::lround(std::clamp(Fraction, 0.0, 1.0) * 255)); }

std::optional<TBlendMode> OwnMode(const std::string& Name) {
  for (const TModeNames& N : kModes)
    if (Name == N.Own) return N.Mode;
  return std::nullopt;
}

// One layer as the document will hold it.
struct TLayerPlan {
  const TOraLayer* Entry = nullptr;
  TBlendMode Mode = bmMultiply;
  uint8_t Opacity = 255;
  bool Visible = true;
  std::vector<uint8_t> Png;
  TBlockImage Pixels;
  std::string Error;
};

// The layer's PNG placed at its offset over the mode's empty colour; a
// partly transparent pixel is flattened onto that colour.
void BuildLayer(TLayerPlan& Plan, int32_t W, int32_t H) {
  TDecodedImage Image;
  const TCodecResult Decoded = DecodePngWithAlpha(Plan.Png.data(), Plan.Png.size(), Image);
  Plan.Png = {};
  if (!Decoded.Ok) {
    Plan.Error = "\"" + Plan.Entry->Source + "\": " + Decoded.Error;
    return;
  }
  const uint32_t Empty = EmptyColor(Plan.Mode);
  const uint32_t N = Empty & 0xFF;  // the empty colours are grey: all channels alike
  TTC Canvas(W, H, 0xFF000000u | Empty);
  const int64_t X0 = std::max<int64_t>(0, Plan.Entry->X), Y0 = std::max<int64_t>(0, Plan.Entry->Y);
  const int64_t X1 = std::min<int64_t>(W, int64_t(Plan.Entry->X) + Image.Width);
  const int64_t Y1 = std::min<int64_t>(H, int64_t(Plan.Entry->Y) + Image.Height);
  for (int64_t y = Y0; y < Y1; ++y) {
    const uint32_t* In = Image.Pixels.data() + size_t(y - Plan.Entry->Y) * size_t(Image.Width);
    uint32_t* Out = Canvas.Row(int32_t(y));
    for (int64_t x = X0; x < X1; ++x) {
      const uint32_t P = In[x - Plan.Entry->X];
      const uint32_t A = P >> 24;
      if (A == 255) {
        Out[x] = P;
      } else if (A != 0) {
        auto Mix = [&](uint32_t C) { return (C * A + N * (255 - A) + 127) / 255; };
        Out[x] = 0xFF000000u | Mix((P >> 16) & 0xFF) << 16 | Mix((P >> 8) & 0xFF) << 8 | Mix(P & 0xFF);
      }
    }
  }
  Plan.Pixels.SetSize(W, H);
  Plan.Pixels.SetBackground(Empty);
  Plan.Pixels.LoadFromCanvasPruned(Canvas);
}

// The paper colour, when the paper layer is one colour, opaque, over the
// whole canvas.
std::optional<uint32_t> PaperColour(const std::vector<uint8_t>& Png, const TOraLayer& Entry, int32_t W, int32_t H) {
  TDecodedImage Image;
  if (!DecodePngWithAlpha(Png.data(), Png.size(), Image).Ok) return std::nullopt;
  if (Entry.X > 0 || Entry.Y > 0 || int64_t(Entry.X) + Image.Width < W || int64_t(Entry.Y) + Image.Height < H)
    return std::nullopt;
  const uint32_t First = Image.Pixels.front();
  if (First >> 24 != 255) return std::nullopt;
  for (const uint32_t P : Image.Pixels)
    if (P != First) return std::nullopt;
  return First & 0xFFFFFF;
}

std::string Plural(int32_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

TOraResult LoadArchive(TPaper& Paper, const TZipReader& Zip, const std::string& Name, TEventPacket& Packet) {
  std::vector<uint8_t> Bytes;
  if (!Zip.Has(kMimeEntry)) return Refused("not an OpenRaster file: the archive has no mimetype entry");
  if (std::string Why = Zip.Read(kMimeEntry, 256, Bytes); !Why.empty()) return Refused(Why);
  std::string Mime(Bytes.begin(), Bytes.end());
  while (!Mime.empty() && std::isspace(static_cast<unsigned char>(Mime.back()))) Mime.pop_back();
  if (Mime != kOraMimeType) return Refused("not an OpenRaster file: its mimetype is \"" + Mime + "\"");

  if (!Zip.Has(kStackEntry)) return Refused("the OpenRaster file has no stack.xml");
  if (std::string Why = Zip.Read(kStackEntry, kMaxStackXmlBytes, Bytes); !Why.empty()) return Refused(Why);
  TOraStack Stack;
  if (std::string Why = ParseOraStack(reinterpret_cast<const char*>(Bytes.data()), Bytes.size(), Stack); !Why.empty())
    return Refused(Why);
  Bytes = {};

  std::vector<std::string> Notes;
  const int32_t W = std::min(Stack.Width, kMaxCanvasSide), H = std::min(Stack.Height, kMaxCanvasSide);
  if (W != Stack.Width || H != Stack.Height)
    Notes.push_back("the " + std::to_string(Stack.Width) + " x " + std::to_string(Stack.Height) + " image was cut to " +
                    std::to_string(W) + " x " + std::to_string(H));

  std::vector<const TOraLayer*> Entries;
  for (const TOraLayer& L : Stack.Layers) Entries.push_back(&L);
  std::reverse(Entries.begin(), Entries.end());  // bottom first

  uint32_t PaperColor = 0xFFFFFF;
  if (!Entries.empty() && Entries.front()->Paper) {
    std::vector<uint8_t> Png;
    TPngHead Head;
    if (std::string Why = ReadPng(Zip, Entries.front()->Source, Png, Head); !Why.empty()) return Refused(Why);
    if (const std::optional<uint32_t> Colour = PaperColour(Png, *Entries.front(), W, H)) {
      PaperColor = *Colour;
      Entries.erase(Entries.begin());
    }
  }
  if (Entries.empty()) return Refused("the OpenRaster file has no layers");
  if (Entries.size() > size_t(kMaxPictureLayers)) {
    Notes.push_back(Plural(int32_t(Entries.size()) - kMaxPictureLayers, "layer", "layers") + " above the " +
                    std::to_string(kMaxPictureLayers) + "th were left out");
    Entries.resize(size_t(kMaxPictureLayers));
  }

  std::vector<TLayerPlan> Plans(Entries.size());
  std::map<std::string, int32_t> Approximated, AsMultiply;
  for (size_t i = 0; i < Entries.size(); ++i) {
    TLayerPlan& Plan = Plans[i];
    const TOraLayer& L = *Entries[i];
    Plan.Entry = &L;
    Plan.Opacity = OpacityByte(L.Opacity);
    Plan.Visible = L.HasOwnVisible ? L.OwnVisible : L.Visible;
    if (const std::optional<TBlendMode> Own = OwnMode(L.OwnMode)) {
      Plan.Mode = *Own;
    } else if (L.CompositeOp == "svg:multiply") {
      Plan.Mode = bmMultiply;
    } else if (L.CompositeOp == "svg:plus") {
      Plan.Mode = bmAdd;
    } else if (L.CompositeOp == "svg:difference") {
      Plan.Mode = bmSubtract;
      ++Approximated[L.CompositeOp];
    } else {
      Plan.Mode = bmMultiply;
      ++AsMultiply[L.CompositeOp];
    }
  }
  // Unpacked one after the other (an archive is read from one thread),
  // decoded side by side, in batches that keep to kMaxBatchBytes.
  const uint64_t CanvasBytes = 4 * uint64_t(W) * uint64_t(H);
  size_t BatchStart = 0;
  uint64_t BatchBytes = 0;
  auto Decode = [&](size_t End) {
    ParallelFor(int64_t(BatchStart), int64_t(End), 1, [&](int64_t First, int64_t Last) {
      for (int64_t i = First; i < Last; ++i) BuildLayer(Plans[size_t(i)], W, H);
    });
    BatchStart = End;
    BatchBytes = 0;
  };
  for (size_t i = 0; i < Plans.size(); ++i) {
    TPngHead Head;
    if (std::string Why = ReadPng(Zip, Plans[i].Entry->Source, Plans[i].Png, Head); !Why.empty()) return Refused(Why);
    const uint64_t Cost = Plans[i].Png.size() + 4 * uint64_t(Head.Width) * uint64_t(Head.Height) + CanvasBytes;
    if (i > BatchStart && BatchBytes + Cost > kMaxBatchBytes) Decode(i);
    BatchBytes += Cost;
  }
  Decode(Plans.size());
  for (const TLayerPlan& Plan : Plans)
    if (!Plan.Error.empty()) return Refused(Plan.Error);

  auto List = [](const std::map<std::string, int32_t>& Counts) {
    std::string Text;
    for (const auto& [Op, N] : Counts)
      Text += (Text.empty() ? "" : ", ") + Op + " (" + Plural(N, "layer", "layers") + ")";
    return Text;
  };
  if (!AsMultiply.empty()) Notes.push_back("shown as multiply: " + List(AsMultiply));
  if (!Approximated.empty()) Notes.push_back("shown as subtract: " + List(Approximated));
  if (!Stack.Passed.empty()) {
    std::string Text;
    for (const auto& [Element, N] : Stack.Passed)
      Text += (Text.empty() ? "" : ", ") + Element + " (" + std::to_string(N) + ")";
    Notes.push_back("passed over: " + Text);
  }

  if (!Paper.NewDocument(Name, W, H)) return Refused("the document could not be created");
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(PaperColor);
  for (size_t i = 0; i < Plans.size(); ++i) {
    const int32_t Index = int32_t(i);
    if (Index == 0)
      Layers.SetLayerMode(0, Plans[i].Mode);
    else
      Layers.AddLayer(Plans[i].Mode);
    Layers.SetLayerOpacity(Index, Plans[i].Opacity);
    Layers.SetLayerVisible(Index, Plans[i].Visible);
  }
  ParallelFor(0, int64_t(Plans.size()), 1, [&](int64_t First, int64_t Last) {
    for (int64_t i = First; i < Last; ++i) {
      TLayer& Layer = *Layers.Layer(int32_t(i));
      Layer.Pixels() = std::move(Plans[size_t(i)].Pixels);
      Layer.UpdateThumbnail();
    }
  });
  Layers.Flow().Reset();
  const auto Selected = std::find_if(Plans.begin(), Plans.end(), [](const TLayerPlan& P) { return P.Entry->Selected; });
  Layers.SetActive(Selected == Plans.end() ? Layers.LastIndex() : int32_t(Selected - Plans.begin()));
  Layers.ResetAllUndo();
  Paper.SetConverted(true);
  Packet.WriteNewCanvas(W, H);
  Paper.RecompositeAll();

  TOraResult Result;
  Result.Ok = true;
  for (const std::string& Note : Notes) Result.Warning += (Result.Warning.empty() ? "" : "; ") + Note;
  return Result;
}

}  // namespace

TOraResult SaveOra(const TPaper& Paper, const std::string& FileName) {
  if (!Paper.HasDocument()) return Refused("there is no picture to save");
  std::string ArchiveError, FileError;
  const bool Written = WriteFileSafelyWith(
      FileName,
      [&](const std::string& Temporary) {
        ArchiveError = WriteArchive(Paper, Temporary);
        return ArchiveError.empty();
      },
      &FileError);
  if (!Written) return Refused(FileName + ": " + (ArchiveError.empty() ? FileError : ArchiveError));
  TOraResult R;
  R.Ok = true;
  return R;
}

TOraResult LoadOra(TPaper& Paper, const std::string& FileName, TEventPacket& Packet) {
  TZipReader Zip;
  if (std::string Why = Zip.OpenFile(FileName); !Why.empty()) return Refused(Why);
  return LoadArchive(Paper, Zip, FileName, Packet);
}

TOraResult LoadOraFromMemory(TPaper& Paper, const uint8_t* Data, size_t Size, const std::string& Name,
                             TEventPacket& Packet) {
  TZipReader Zip;
  if (std::string Why = Zip.OpenMemory(Data, Size); !Why.empty()) return Refused(Why);
  return LoadArchive(Paper, Zip, Name, Packet);
}

}  // namespace quillora
