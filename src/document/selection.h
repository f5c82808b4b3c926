#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "brush/coverage.h"
#include "core/block_image.h"
#include "core/true_canvas.h"

namespace quillora {

// ---- thumbnail geometry, shared by layer and selection thumbnails ----

// Longest side of a layer thumbnail and of a selection thumbnail.
inline constexpr int32_t kLayerThumbnailSide = 46;
inline constexpr int32_t kSelectThumbnailSide = 48;

// Picture sides are held to this: a tiled image holds no more, and every
// buffer sized from a picture side stays bounded.
inline constexpr int32_t kMaxTiledSide = kBlockGridSlots * kTileSize;

// Thumbnail size for a Width x Height picture: Side along the longer edge
// (height for a square), trunc(other x single(Side / longer)) + 1 along the
// other, the product taken at extended precision. Sides below 1 count as 1.
void ThumbnailSize(int32_t Side, int32_t Width, int32_t Height, int32_t& ThumbW, int32_t& ThumbH);

struct TThumbnailRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const TThumbnailRect&, const TThumbnailRect&) = default;
};

// The thumbnail rectangle to re-render for picture rectangle (X, Y, W, H),
// in the inclusive form the box reductions take. All zero when the picture
// has no area.
TThumbnailRect ThumbnailRectFor(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t PictureW, int32_t PictureH,
                                int32_t ThumbW, int32_t ThumbH);

// ---- selection ----

inline constexpr int32_t kSelectEntryCount = 24;

// An entry as handed to callers: the mask and thumbnail stay the manager's.
struct TSelectEntry {
  const TBlockChannel* Mask = nullptr;
  // As last looked at through TSelectMng::Thumbnail, which refreshes it.
  const TTC* Thumbnail = nullptr;
  bool Empty = true;  // nothing selected: fills act on the whole picture
};

// The picture's selection masks, 0 = not selected .. 255 = fully selected.
// Only entry 0 is ever made; the others have no mask, read as empty and
// ignore every change. Indexes outside 0..23 are ignored too.
class TSelectMng {
 public:
  TSelectMng(int32_t Width, int32_t Height);

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  int32_t LastEntry() const { return LastEntry_; }
  int32_t Current() const { return Current_; }

  // Sides are held to 0..kMaxTiledSide. The current entry is made anew, empty.
  void SetSize(int32_t Width, int32_t Height);

  bool IsEmpty(int32_t Index) const;
  TSelectEntry CurrentEntry() const;
  TSelectEntry Entry(int32_t Index) const;

  void Clear(int32_t Index);
  // The polygon of the first Count points replaces the entry's selection.
  // Count is held to 0..Points.size().
  void SetPolygon(int32_t Index, std::span<const TPoint> Points, int32_t Count);
  void SelectAll(int32_t Index);
  void SetCurrent(int32_t Index);

  // Null for an entry that has none.
  const TTC* Thumbnail(int32_t Index) const;

 private:
  struct TEntry {
    std::unique_ptr<TBlockChannel> Mask;
    std::unique_ptr<TTC> Thumbnail;
    bool Empty = true;
    // The thumbnail is refreshed when it is first looked at: a polygon fill
    // empties the entry again before anyone does.
    mutable bool ThumbnailStale = false;
  };

  TEntry* Made(int32_t Index);
  const TEntry* Made(int32_t Index) const;
  void MakeEntry(int32_t Index);
  void SizeThumbnail(TTC& Thumbnail) const;
  void RefreshThumbnail(const TEntry& Entry) const;
  void FlushThumbnail(const TEntry& Entry) const;

  int32_t Width_ = 0;
  int32_t Height_ = 0;
  int32_t LastEntry_ = 0;
  int32_t Current_ = 0;
  std::array<TEntry, kSelectEntryCount> Entries_;
};

}  // namespace quillora
