/*
 * Turns the bytes of a cursor file into an ARGB image with a hotspot, and that into a QCursor.
 * LoadCursorFile checks the path and the file size, ReadCursorFile checks the header and the
 * directory and takes the first entry only, and the first bytes of the image decide between
 * ReadPng and ReadBitmap. Bounds have to be tested before each stage reads, because TReader tests
 * none. A refusal comes back as nullopt, with a text if the caller passed a Reason.
 */
#include "app/platform/cursor_file.h"

#include <QFile>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <cstring>

namespace quillora {

namespace {

constexpr int64_t kHeaderBytes = 6;
constexpr int64_t kEntryBytes = 16;
constexpr int64_t kInfoHeaderBytes = 40;
constexpr int kMaxSide = 256;
// A cursor file is small; anything larger is not one.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Little-endian reads at offsets the callers have checked.
class TReader {
 public:
  // Keeps a bare pointer into Bytes, so the array must outlive the reader and stay unchanged.
  explicit TReader(const QByteArray& Bytes) : data_(reinterpret_cast<const uint8_t*>(Bytes.constData())) {}
  uint8_t U8(int64_t At) const { return data_[At]; }
  uint16_t U16(int64_t At) const { return uint16_t(data_[At] | data_[At + 1] << 8); }
  uint32_t U32(int64_t At) const {
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would run into
    // the sign bit.
    return uint32_t(data_[At]) | uint32_t(data_[At + 1]) << 8 | uint32_t(data_[At + 2]) << 16 |
           uint32_t(data_[At + 3]) << 24;
  }
  const uint8_t* At(int64_t Offset) const { return data_ + Offset; }

 private:
  const uint8_t* data_;
};

struct TEntry {
  int Width = 0;
  int Height = 0;
  QPoint HotSpot;
  int64_t Offset = 0;
  int64_t Size = 0;
};

std::optional<TCursorImage> Refuse(QString* Reason, const QString& Why) {
  if (Reason) *Reason = Why;
  return std::nullopt;
}

// Rows are padded to whole 32-bit words: 32 pixels at 1 bit take 4 bytes, 33 pixels give 64 / 32 *
// 4 = 8.
int64_t RowBytes(int64_t Width, int64_t Bits) { return (Width * Bits + 31) / 32 * 4; }

// The colour of pixel X of a bitmap row at 1, 4, 8, 24 or 32 bits, or
// nothing when a palette index lies outside the table.
std::optional<QRgb> RowPixel(const uint8_t* Row, int X, int Bits, const std::vector<QRgb>& Table) {
  auto Indexed = [&](uint32_t Index) -> std::optional<QRgb> {
    if (Index >= Table.size()) return std::nullopt;
    return Table[Index];
  };
  switch (Bits) {
    // The leftmost pixel is the highest bit: X = 10 reads byte 1 and shifts it by 5.
    case 1: return Indexed((Row[X / 8] >> (7 - X % 8)) & 1);
    case 4: return Indexed((Row[X / 2] >> (X % 2 == 0 ? 4 : 0)) & 0x0F);
    case 8: return Indexed(Row[X]);
    case 24: return qRgb(Row[X * 3 + 2], Row[X * 3 + 1], Row[X * 3]);
    case 32: return qRgba(Row[X * 4 + 2], Row[X * 4 + 1], Row[X * 4], Row[X * 4 + 3]);
  }
  return std::nullopt;
}

std::optional<TCursorImage> ReadBitmap(const TReader& In, const TEntry& E, QString* Reason) {
  if (E.Size < kInfoHeaderBytes) return Refuse(Reason, QStringLiteral("image shorter than its header"));
  const int64_t Base = E.Offset;
  const uint32_t HeaderSize = In.U32(Base);
  const int32_t Width = int32_t(In.U32(Base + 4));
  const int32_t DoubleHeight = int32_t(In.U32(Base + 8));
  const uint16_t Planes = In.U16(Base + 12);
  const uint16_t Bits = In.U16(Base + 14);
  const uint32_t Compression = In.U32(Base + 16);
  const uint32_t ColoursUsed = In.U32(Base + 32);
  if (HeaderSize != kInfoHeaderBytes) return Refuse(Reason, QStringLiteral("unsupported bitmap header"));
  // The stored height counts colour rows and mask rows together, so a cursor 32 pixels high says
  // 64. A negative height, which marks top-down rows, fails here too, so the copying loop can rely
  // on bottom-up order.
  if (Width != E.Width || DoubleHeight != 2 * E.Height)
    return Refuse(Reason, QStringLiteral("bitmap size differs from its directory entry"));
  if (Planes != 1 || Compression != 0) return Refuse(Reason, QStringLiteral("unsupported bitmap layout"));
  if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)
    return Refuse(Reason, QStringLiteral("unsupported bit depth"));

  int64_t TableEntries = 0;
  if (Bits <= 8) {
    const uint32_t Full = 1u << Bits;
    if (ColoursUsed > Full) return Refuse(Reason, QStringLiteral("colour table too long"));
    // Zero stands for a full table, 16 entries at 4 bits. A shorter table is accepted; RowPixel
    // then refuses an index beyond it.
    TableEntries = ColoursUsed == 0 ? Full : ColoursUsed;
  } else if (ColoursUsed != 0) {
    return Refuse(Reason, QStringLiteral("colour table on a true-colour bitmap"));
  }
  const int64_t ColourStride = RowBytes(Width, Bits);
  const int64_t MaskStride = RowBytes(Width, 1);
  const int64_t TableAt = Base + kInfoHeaderBytes;
  const int64_t ColourAt = TableAt + TableEntries * 4;
  const int64_t MaskAt = ColourAt + ColourStride * E.Height;
  const int64_t End = MaskAt + MaskStride * E.Height;
  // The mask must be present at every depth, even where alpha later replaces it. A 32 x 32 image
  // at 4 bits with a full table needs 40 + 64 + 512 + 128 = 744 bytes.
  if (End > E.Offset + E.Size) return Refuse(Reason, QStringLiteral("bitmap data cut short"));

  std::vector<QRgb> Table;
  for (int64_t i = 0; i < TableEntries; ++i) {
    const int64_t At = TableAt + i * 4;
    Table.push_back(qRgb(In.U8(At + 2), In.U8(At + 1), In.U8(At)));
  }

  QImage Image(Width, E.Height, QImage::Format_ARGB32);
  if (Image.isNull()) return Refuse(Reason, QStringLiteral("out of memory"));
  // 32-bit images without any alpha are older ones that rely on the mask.
  bool UseAlpha = false;
  // A single non-zero alpha byte makes the whole image use its alpha and ignore the mask.
  if (Bits == 32)
    for (int y = 0; y < E.Height && !UseAlpha; ++y)
      for (int x = 0; x < Width && !UseAlpha; ++x) UseAlpha = In.U8(ColourAt + y * ColourStride + x * 4 + 3) != 0;

  for (int y = 0; y < E.Height; ++y) {
    // Rows run from the bottom up.
    const int64_t Row = E.Height - 1 - y;
    const uint8_t* Colours = In.At(ColourAt + Row * ColourStride);
    const uint8_t* Mask = In.At(MaskAt + Row * MaskStride);
    QRgb* Out = reinterpret_cast<QRgb*>(Image.scanLine(y));
    for (int x = 0; x < Width; ++x) {
      const std::optional<QRgb> Colour = RowPixel(Colours, x, Bits, Table);
      if (!Colour) return Refuse(Reason, QStringLiteral("palette index outside the colour table"));
      const bool Transparent = (Mask[x / 8] >> (7 - x % 8)) & 1;
      // Without alpha the mask decides: a set bit clears the pixel, and a clear bit forces it
      // opaque, since the alpha read from such a 32-bit image is 0 and would hide it.
      if (UseAlpha) Out[x] = *Colour;
      else Out[x] = Transparent ? qRgba(0, 0, 0, 0) : (*Colour | 0xFF000000u);
    }
  }
  return TCursorImage{Image, E.HotSpot};
}

std::optional<TCursorImage> ReadPng(const QByteArray& Bytes, const TEntry& E, QString* Reason) {
  QImage Image;
  if (!Image.loadFromData(QByteArrayView(Bytes).sliced(E.Offset, E.Size), "PNG"))
    return Refuse(Reason, QStringLiteral("damaged PNG image"));
  if (Image.width() != E.Width || Image.height() != E.Height)
    return Refuse(Reason, QStringLiteral("PNG size differs from its directory entry"));
  return TCursorImage{Image.convertToFormat(QImage::Format_ARGB32), E.HotSpot};
}

}  // namespace

std::optional<TCursorImage> ReadCursorFile(const QByteArray& Bytes, QString* Reason) {
  const int64_t Size = Bytes.size();
  if (Size < kHeaderBytes + kEntryBytes) return Refuse(Reason, QStringLiteral("too short for a cursor file"));
  const TReader In(Bytes);
  if (In.U16(0) != 0 || In.U16(2) != 2) return Refuse(Reason, QStringLiteral("not a cursor file"));
  const int64_t Count = In.U16(4);
  if (Count == 0) return Refuse(Reason, QStringLiteral("no images"));
  const int64_t Directory = kHeaderBytes + Count * kEntryBytes;
  if (Directory > Size) return Refuse(Reason, QStringLiteral("directory cut short"));

  TEntry E;
  const int64_t At = kHeaderBytes;
  // A side is stored in one byte, so 256 is written as 0.
  E.Width = In.U8(At) == 0 ? kMaxSide : In.U8(At);
  E.Height = In.U8(At + 1) == 0 ? kMaxSide : In.U8(At + 1);
  E.HotSpot = QPoint(In.U16(At + 4), In.U16(At + 6));
  E.Size = In.U32(At + 8);
  E.Offset = In.U32(At + 12);
  // Both values come from 32-bit fields but are added in 64 bits, so the sum cannot wrap round and
  // slip past the test. ReadPng and ReadBitmap rely on this range.
  if (E.Offset < Directory || E.Size == 0 || E.Offset + E.Size > Size)
    return Refuse(Reason, QStringLiteral("image outside the file"));
  if (E.HotSpot.x() >= E.Width || E.HotSpot.y() >= E.Height)
    return Refuse(Reason, QStringLiteral("hotspot outside the image"));

  const bool Png = E.Size >= int64_t(kPngSignature.size()) &&
                   std::memcmp(In.At(E.Offset), kPngSignature.data(), kPngSignature.size()) == 0;
  return Png ? ReadPng(Bytes, E, Reason) : ReadBitmap(In, E, Reason);
}

std::optional<QCursor> LoadCursorFile(const QString& Path, QString* Reason) {
  QFile File(Path);
  if (!File.exists()) {
    if (Reason) *Reason = QStringLiteral("no such file");
    return std::nullopt;
  }
  // The size is tested before readAll, so an oversized file is never loaded into memory.
  if (!File.open(QIODevice::ReadOnly) || File.size() > kMaxFileBytes) {
    if (Reason) *Reason = QStringLiteral("cannot be read, or too large for a cursor");
    return std::nullopt;
  }
  const std::optional<TCursorImage> Image = ReadCursorFile(File.readAll(), Reason);
  if (!Image) return std::nullopt;
  // QPixmap needs an existing QGuiApplication, so this function does too; ReadCursorFile works on
  // QImage alone.
  return QCursor(QPixmap::fromImage(Image->Image), Image->HotSpot.x(), Image->HotSpot.y());
}

}  // namespace quillora
