#pragma once

#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <optional>

namespace quillora {

// One image of a cursor file: 32-bit ARGB, with its hotspot in pixels.
struct TCursorImage {
  QImage Image;
  QPoint HotSpot;
};

// Reads the first image of a cursor file: a 6-byte header (reserved 0,
// type 2, image count), 16-byte directory entries carrying each image's
// hotspot, size and offset, and each image as a PNG stream or a device
// independent bitmap (a 40-byte info header with the height doubled, a
// colour table for 1, 4 and 8 bits, the colour rows at 1/4/8/24/32 bits and
// a 1-bit transparency mask). Every size and offset is checked against the
// data; anything that does not fit is refused with Reason.
std::optional<TCursorImage> ReadCursorFile(const QByteArray& Bytes, QString* Reason = nullptr);

// The cursor of the file at Path; nothing when it is missing or refused.
std::optional<QCursor> LoadCursorFile(const QString& Path, QString* Reason = nullptr);

}  // namespace quillora
