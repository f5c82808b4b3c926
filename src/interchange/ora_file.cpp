#include "interchange/ora_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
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
#include "interchange/ora_compose.h"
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
// What the layers kept for composing (their painted tiles) may take
// together: a file of many large layers is refused rather than filling
// memory.
constexpr int64_t kMaxComposedBytes = int64_t(4) << 30;
// The pixels the layers' PNG headers may declare together: each is decoded
// (and a bottom layer that may be the paper is decoded to tell), and a
// stack may name one small image for thousands of layers.
constexpr int64_t kMaxLayerPixels = 4'000'000'000;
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

// How a layer of the stack comes into the document.
enum class TRole : uint8_t {
  Layer,     // a layer of ours, its pixels flattened onto its mode's empty colour
  Subtract,  // a subtract layer of the format's, whose pixels depend on the picture under it
  Merged,    // part of a run composed into layers of ours
};

// One layer of the stack, bottom first.
struct TEntry {
  const TOraLayer* Layer = nullptr;
  std::optional<TBlendMode> Holds;  // the mode of ours that composes as it does
  bool Own = false;                 // marked with our own mode: its look is ours
  bool Shows = true;                // visible in the file
  TOraOp Op = TOraOp::SrcOver;
  TRole Role = TRole::Layer;
  TBlendMode Mode = bmMultiply;  // as a layer of ours
  uint8_t Opacity = 255;
  bool Visible = true;
  std::vector<uint8_t> Png;
  TBlockImage Pixels;
  TStraightImage Straight;
  std::string Error;
};

// The layer's PNG placed at its offset: over the mode's empty colour (a
// partly transparent pixel flattened onto it) for a layer, or as it is for
// one composed with others.
void DecodeEntry(TEntry& E, int32_t W, int32_t H) {
  TDecodedImage Image;
  const TCodecResult Decoded = DecodePngWithAlpha(E.Png.data(), E.Png.size(), Image);
  E.Png = {};
  if (!Decoded.Ok) {
    E.Error = "\"" + E.Layer->Source + "\": " + Decoded.Error;
    return;
  }
  if (E.Role != TRole::Layer) {
    E.Straight.Load(Image, E.Layer->X, E.Layer->Y, W, H);
    return;
  }
  const uint32_t Empty = EmptyColor(E.Mode);
  const uint32_t N = Empty & 0xFF;  // the empty colours are grey: all channels alike
  TTC Canvas(W, H, 0xFF000000u | Empty);
  const int64_t X0 = std::max<int64_t>(0, E.Layer->X), Y0 = std::max<int64_t>(0, E.Layer->Y);
  const int64_t X1 = std::min<int64_t>(W, int64_t(E.Layer->X) + Image.Width);
  const int64_t Y1 = std::min<int64_t>(H, int64_t(E.Layer->Y) + Image.Height);
  for (int64_t y = Y0; y < Y1; ++y) {
    const uint32_t* In = Image.Pixels.data() + size_t(y - E.Layer->Y) * size_t(Image.Width);
    uint32_t* Out = Canvas.Row(int32_t(y));
    for (int64_t x = X0; x < X1; ++x) {
      const uint32_t P = In[x - E.Layer->X];
      const uint32_t A = P >> 24;
      if (A == 255) {
        Out[x] = P;
      } else if (A != 0) {
        auto Mix = [&](uint32_t C) { return (C * A + N * (255 - A) + 127) / 255; };
        Out[x] = 0xFF000000u | Mix((P >> 16) & 0xFF) << 16 | Mix((P >> 8) & 0xFF) << 8 | Mix(P & 0xFF);
      }
    }
  }
  E.Pixels.SetSize(W, H);
  E.Pixels.SetBackground(Empty);
  E.Pixels.LoadFromCanvasPruned(Canvas);
}

// The paper colour, when the layer is one colour, opaque, over the whole
// canvas.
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

// A bottom layer that may be the paper: ours, marked so, or another
// program's background, an ordinary layer shown whole at full opacity.
bool MayBePaper(const TOraLayer& L) {
  if (L.Paper) return true;
  return L.OwnMode.empty() && L.Group == -1 && L.Visible && L.CompositeOp == "svg:src-over" &&
         OpacityByte(L.Opacity) == 255;
}

std::string Plural(int32_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

std::string Counted(const std::map<std::string, int32_t>& Counts, const char* One, const char* Many) {
  std::string Text;
  for (const auto& [What, N] : Counts) Text += (Text.empty() ? "" : ", ") + What + " (" + Plural(N, One, Many) + ")";
  return Text;
}

// What the first bytes of a layer's entry say before it is read whole.
struct TLayerHead {
  // False when the first bytes are there and are no PNG signature; an
  // entry refused before them is left to the full read to name.
  bool Png = true;
  int64_t Pixels = 0;  // as the IHDR declares them, 0 when it cannot be read
};

TLayerHead HeadOf(const TZipReader& Zip, const std::string& Name) {
  TLayerHead Head;
  std::vector<uint8_t> Bytes;
  Zip.Read(Name, kMaxLayerImageBytes, Bytes, kPngHeadBytes,
           [&Head](const uint8_t* Data, size_t Size, uint64_t, size_t&) {
             static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
             Head.Png = Size >= 8 && std::memcmp(Data, kSignature, 8) == 0;
             const int64_t W = Size >= kPngHeadBytes ? Be32(Data + 16) : 0, H = Size >= kPngHeadBytes ? Be32(Data + 20) : 0;
             if (Head.Png && W <= kMaxStackSide && H <= kMaxStackSide) Head.Pixels = W * H;
             return std::string("the head is all we want");
           });
  return Head;
}

// The roles of the entries and how many layers of ours they make: a layer
// each, and a multiply and an add layer for each run of merged ones (layers
// hidden in between do not end a run).
int32_t CountLayers(const std::vector<TEntry>& Entries) {
  int32_t Count = 0;
  bool InRun = false;
  for (const TEntry& E : Entries) {
    if (E.Role == TRole::Merged) {
      if (!InRun) Count += 2;
      InRun = true;
    } else {
      ++Count;
      if (E.Shows) InRun = false;
    }
  }
  return Count;
}

// Where each layer of ours comes from: an entry's own pixels, or one of
// the images the composing pass makes.
struct TOutput {
  TEntry* Entry = nullptr;
  int32_t Made = -1;
  TBlendMode Mode = bmMultiply;
};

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

  std::vector<const TOraLayer*> Listed;
  std::vector<std::string> NotPng;
  int64_t Pixels = 0;
  for (auto L = Stack.Layers.rbegin(); L != Stack.Layers.rend(); ++L) {  // bottom first
    const TLayerHead Head = Zip.Has(L->Source) ? HeadOf(Zip, L->Source) : TLayerHead{};
    if (!Head.Png) {
      NotPng.push_back(L->Source);
      continue;
    }
    Listed.push_back(&*L);
    Pixels += Head.Pixels;
    if (Pixels > kMaxLayerPixels)
      return Refused("the layer images declare more than " + std::to_string(kMaxLayerPixels / 1'000'000) +
                     " million pixels together, more than a file may here");
  }
  if (!NotPng.empty()) {
    std::string Text;
    for (const std::string& Source : NotPng) Text += (Text.empty() ? "\"" : ", \"") + Source + "\"";
    Notes.push_back(Plural(int32_t(NotPng.size()), "layer that is not a PNG image was",
                           "layers that are not PNG images were") +
                    " left out: " + Text);
  }

  if (Listed.empty())
    return Refused(NotPng.empty() ? "the OpenRaster file has no layers"
                                  : "the OpenRaster file has no layers it can show: \"" + NotPng.front() +
                                        "\" is not a PNG image");
  // A background of one colour covers all under it, so the topmost of
  // such layers at the bottom is the paper (a program may lay its own
  // under ours).
  uint32_t PaperColor = 0xFFFFFF;
  while (!Listed.empty() && MayBePaper(*Listed.front())) {
    std::vector<uint8_t> Png;
    TPngHead Head;
    if (std::string Why = ReadPng(Zip, Listed.front()->Source, Png, Head); !Why.empty()) return Refused(Why);
    const std::optional<uint32_t> Colour = PaperColour(Png, *Listed.front(), W, H);
    if (!Colour) break;
    PaperColor = *Colour;
    Listed.erase(Listed.begin());
  }

  std::vector<TEntry> Entries(Listed.size());
  for (size_t i = 0; i < Listed.size(); ++i) {
    TEntry& E = Entries[i];
    const TOraLayer& L = *Listed[i];
    E.Layer = &L;
    E.Opacity = OpacityByte(L.Opacity);
    E.Shows = L.Visible;
    E.Visible = L.HasOwnVisible ? L.OwnVisible : L.Visible;
    if (const std::optional<TBlendMode> Own = OwnMode(L.OwnMode)) {
      E.Own = true;
      E.Holds = *Own;
      E.Op = *Own == bmAdd ? TOraOp::Plus : *Own == bmSubtract ? TOraOp::Subtract : TOraOp::Multiply;
    } else {
      E.Op = OraOpByName(L.CompositeOp).value_or(TOraOp::SrcOver);
      if (E.Op == TOraOp::Multiply) E.Holds = bmMultiply;
      if (E.Op == TOraOp::Plus) E.Holds = bmAdd;
      if (E.Op == TOraOp::Subtract) E.Holds = bmSubtract;
    }
    // A layer inside a group that composes apart acts on the group alone.
    if (E.Shows && (!E.Holds || L.Group != -1))
      E.Role = TRole::Merged;
    else if (E.Shows && E.Holds == bmSubtract && !E.Own)
      E.Role = TRole::Subtract;
    E.Mode = E.Holds.value_or(bmMultiply);
  }
  // Too many layers of ours: the top layers that show join the runs where
  // that makes fewer, then hidden layers from the top are left out.
  for (auto E = Entries.rbegin(); CountLayers(Entries) > kMaxPictureLayers && E != Entries.rend(); ++E) {
    if (!E->Shows || E->Role == TRole::Merged) continue;
    const int32_t Before = CountLayers(Entries);
    const TRole Was = std::exchange(E->Role, TRole::Merged);
    if (CountLayers(Entries) >= Before) E->Role = Was;
  }
  int32_t Dropped = 0;
  for (auto E = Entries.end(); CountLayers(Entries) > kMaxPictureLayers && E != Entries.begin();) {
    --E;
    if (!E->Shows) {
      E = Entries.erase(E);
      ++Dropped;
    }
  }
  // Still too many layers that show, none of them next to a run: the top
  // ones become one.
  for (auto E = Entries.rbegin(); CountLayers(Entries) > kMaxPictureLayers && E != Entries.rend(); ++E)
    if (E->Shows) E->Role = TRole::Merged;
  if (Dropped > 0)
    Notes.push_back(Plural(Dropped, "hidden layer was", "hidden layers were") + " left out: a picture holds " +
                    std::to_string(kMaxPictureLayers) + " layers");

  // Unpacked one after the other (an archive is read from one thread),
  // decoded side by side, in batches that keep to kMaxBatchBytes.
  const uint64_t CanvasBytes = 4 * uint64_t(W) * uint64_t(H);
  size_t BatchStart = 0;
  uint64_t BatchBytes = 0;
  int64_t ComposedBytes = 0;
  auto Decode = [&](size_t End) {
    ParallelFor(int64_t(BatchStart), int64_t(End), 1, [&](int64_t First, int64_t Last) {
      for (int64_t i = First; i < Last; ++i) DecodeEntry(Entries[size_t(i)], W, H);
    });
    for (size_t i = BatchStart; i < End; ++i) ComposedBytes += Entries[i].Straight.MemoryBytes();
    BatchStart = End;
    BatchBytes = 0;
    return ComposedBytes <= kMaxComposedBytes;
  };
  const std::string TooLarge = "the layers to compose take more than " + std::to_string(kMaxComposedBytes >> 20) +
                               " MB together, more than a file may here";
  for (size_t i = 0; i < Entries.size(); ++i) {
    TPngHead Head;
    if (std::string Why = ReadPng(Zip, Entries[i].Layer->Source, Entries[i].Png, Head); !Why.empty())
      return Refused(Why);
    const uint64_t Cost = Entries[i].Png.size() + 4 * uint64_t(Head.Width) * uint64_t(Head.Height) + CanvasBytes;
    if (i > BatchStart && BatchBytes + Cost > kMaxBatchBytes && !Decode(i)) return Refused(TooLarge);
    BatchBytes += Cost;
  }
  if (!Decode(Entries.size())) return Refused(TooLarge);
  for (const TEntry& E : Entries)
    if (!E.Error.empty()) return Refused(E.Error);

  // The steps that recompose the picture, and the layers of ours in order.
  std::vector<TComposeStep> Steps;
  std::vector<TOutput> Outputs;
  std::vector<TBlockImage> Made;
  auto MakeImage = [&](TBlendMode Mode) {
    Made.emplace_back();
    Made.back().SetSize(W, H);
    Made.back().SetBackground(EmptyColor(Mode));
    return int32_t(Made.size()) - 1;
  };
  std::vector<int32_t> Open;  // the groups open now, outermost first
  bool InRun = false;
  auto CloseGroups = [&](size_t Keep) {
    while (Open.size() > Keep) {
      const TOraGroup& G = Stack.Groups[size_t(Open.back())];
      TComposeStep S;
      S.Kind = TComposeStep::Close;
      S.Op = OraOpByName(G.CompositeOp).value_or(TOraOp::SrcOver);
      S.Opacity = G.Opacity;
      Steps.push_back(S);
      Open.pop_back();
    }
  };
  auto EndRun = [&] {
    CloseGroups(0);
    if (!InRun) return;
    TComposeStep S;
    S.Kind = TComposeStep::RunEnd;
    S.Out = MakeImage(bmMultiply);
    MakeImage(bmAdd);
    Steps.push_back(S);
    Outputs.push_back({nullptr, S.Out, bmMultiply});
    Outputs.push_back({nullptr, S.Out + 1, bmAdd});
    InRun = false;
  };
  std::map<std::string, int32_t> MergedOps, HiddenAsMultiply;
  std::set<int32_t> MergedGroups;
  for (TEntry& E : Entries) {
    if (E.Role == TRole::Merged) {
      std::vector<int32_t> Chain;
      for (int32_t G = E.Layer->Group; G != -1; G = Stack.Groups[size_t(G)].Parent) Chain.push_back(G);
      std::reverse(Chain.begin(), Chain.end());
      size_t Common = 0;
      while (Common < Open.size() && Common < Chain.size() && Open[Common] == Chain[Common]) ++Common;
      CloseGroups(Common);
      for (size_t k = Common; k < Chain.size(); ++k) {
        Steps.push_back({TComposeStep::Open});
        Open.push_back(Chain[k]);
      }
      MergedGroups.insert(Chain.begin(), Chain.end());
      TComposeStep S;
      S.Kind = TComposeStep::Paint;
      S.Op = E.Op;
      S.Opacity = E.Layer->Opacity;
      S.Image = &E.Straight;
      Steps.push_back(S);
      InRun = true;
      ++MergedOps[E.Own ? E.Layer->OwnMode : E.Layer->CompositeOp];
      continue;
    }
    if (!E.Shows) {
      Outputs.push_back({&E, -1, E.Mode});
      if (!E.Holds) ++HiddenAsMultiply[E.Layer->CompositeOp];
      continue;
    }
    EndRun();
    TComposeStep S;
    S.Byte = E.Opacity;
    if (E.Role == TRole::Subtract) {
      S.Kind = TComposeStep::KeptSubtract;
      S.Image = &E.Straight;
      S.Out = MakeImage(bmSubtract);
      Outputs.push_back({&E, S.Out, bmSubtract});
    } else {
      S.Kind = TComposeStep::Kept;
      S.Pixels = &E.Pixels;
      S.Mode = E.Mode;
      S.Own = E.Own;
      Outputs.push_back({&E, -1, E.Mode});
    }
    Steps.push_back(S);
  }
  EndRun();
  if (!Made.empty()) RunComposeSteps(Steps, PaperColor, W, H, Made);
  // A run that only darkens, or only lightens, needs one of its two layers.
  int32_t MergedInto = 0;
  for (auto O = Outputs.begin(); O != Outputs.end();) {
    if (O->Entry == nullptr && Made[size_t(O->Made)].TileCount() == 0) {
      O = Outputs.erase(O);
    } else {
      MergedInto += O->Entry == nullptr;
      ++O;
    }
  }
  if (Outputs.empty()) {
    // Nothing shows: one empty layer holds the place.
    MakeImage(bmMultiply);
    Outputs.push_back({nullptr, int32_t(Made.size()) - 1, bmMultiply});
  }

  if (!MergedOps.empty()) {
    std::string Text = "merged into " + Plural(MergedInto, "layer", "layers") + " to keep the look: " +
                       Counted(MergedOps, "layer", "layers");
    if (!MergedGroups.empty()) Text += ", " + Plural(int32_t(MergedGroups.size()), "group", "groups");
    Notes.push_back(Text);
  }
  if (!HiddenAsMultiply.empty())
    Notes.push_back("hidden, kept as multiply: " + Counted(HiddenAsMultiply, "layer", "layers"));
  if (!Stack.Passed.empty()) {
    std::string Text;
    for (const auto& [Element, N] : Stack.Passed)
      Text += (Text.empty() ? "" : ", ") + Element + " (" + std::to_string(N) + ")";
    Notes.push_back("passed over: " + Text);
  }

  if (!Paper.NewDocument(Name, W, H)) return Refused("the document could not be created");
  TLayerMng& Layers = *Paper.Layers();
  Layers.SetPaperColor(PaperColor);
  for (size_t i = 0; i < Outputs.size(); ++i) {
    const int32_t Index = int32_t(i);
    const TOutput& O = Outputs[i];
    if (Index == 0)
      Layers.SetLayerMode(0, O.Mode);
    else
      Layers.AddLayer(O.Mode);
    Layers.SetLayerOpacity(Index, O.Entry != nullptr ? O.Entry->Opacity : 255);
    Layers.SetLayerVisible(Index, O.Entry == nullptr || O.Entry->Visible);
  }
  ParallelFor(0, int64_t(Outputs.size()), 1, [&](int64_t First, int64_t Last) {
    for (int64_t i = First; i < Last; ++i) {
      TLayer& Layer = *Layers.Layer(int32_t(i));
      const TOutput& O = Outputs[size_t(i)];
      Layer.Pixels() = std::move(O.Made >= 0 ? Made[size_t(O.Made)] : O.Entry->Pixels);
      Layer.UpdateThumbnail();
    }
  });
  Layers.Flow().Reset();
  const auto Selected = std::find_if(Outputs.begin(), Outputs.end(),
                                     [](const TOutput& O) { return O.Entry && O.Entry->Layer->Selected; });
  Layers.SetActive(Selected == Outputs.end() ? Layers.LastIndex() : int32_t(Selected - Outputs.begin()));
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
