/*
 * Computes thumbnail geometry and keeps the selection masks with their thumbnails. An entry is
 * usable once MakeEntry has given it both a mask and a thumbnail; the methods that take an index
 * go through Made, and a null from it turns the call into a no-op or a neutral answer. SetPolygon
 * changes only the mask and marks the thumbnail stale, and Thumbnail renders it from the mask on
 * the next look. The Empty flag is kept apart from the mask's contents, so the methods that edit
 * an entry set the two together.
 */
#include "document/selection.h"

#include <algorithm>
#include <vector>

namespace quillora {

namespace {

int32_t HoldSide(int32_t V) { return std::clamp(V, 0, kMaxTiledSide); }

// Truncates toward zero. The bounds are tested before the cast because converting a floating value
// outside the int32 range is undefined.
int32_t HoldInt32(long double V) {
  if (V >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
  if (V <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(V);
}

int32_t PlusOne(int32_t V) { return V == INT32_MAX ? V : V + 1; }

// trunc(Other x single(Side / Longer)) + 1, the product at extended precision.
int32_t ShortSide(int32_t Side, int32_t Other, int32_t Longer) {
  // Rounding the scale to single precision can decide the result. Side 48, Other 300, Longer 400:
  // S is just below 0.12, the product is 35.9999992, truncated to 35, and the answer is 36; an
  // exact 0.12 would give 37.
  const float S = float(double(Side) / double(Longer));
  return int32_t(static_cast<long double>(Other) * static_cast<long double>(S)) + 1;
}

}  // namespace

void ThumbnailSize(int32_t Side, int32_t Width, int32_t Height, int32_t& ThumbW, int32_t& ThumbH) {
  // A side of 0 would make the scale infinite and the product undefined.
  const int32_t W = std::max(Width, 1), H = std::max(Height, 1);
  // A square takes the else branch, and its width can come out one above Side: 64 x 64 at Side 48
  // has the exact scale 0.75, so it becomes 49 wide and 48 high.
  if (H < W) {
    ThumbW = Side;
    ThumbH = ShortSide(Side, H, W);
  } else {
    ThumbH = Side;
    ThumbW = ShortSide(Side, W, H);
  }
}

TThumbnailRect ThumbnailRectFor(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t PictureW, int32_t PictureH,
                                int32_t ThumbW, int32_t ThumbH) {
  if (PictureW <= 0 || PictureH <= 0) return {};
  const float SX = float(double(ThumbW) / double(PictureW));
  const float SY = float(double(ThumbH) / double(PictureH));
  TThumbnailRect R;
  // The position is multiplied in 64 bits and divided once, while the size uses the rounded scale
  // and gains one. With PictureW 400 and ThumbW 48, X = 100 gives 12, and W = 50 gives 5.9999999,
  // cut to 5, then 6.
  R.X = HoldInt32(static_cast<long double>(int64_t(X) * ThumbW) / PictureW);
  R.Y = HoldInt32(static_cast<long double>(int64_t(Y) * ThumbH) / PictureH);
  R.W = PlusOne(HoldInt32(static_cast<long double>(W) * SX));
  R.H = PlusOne(HoldInt32(static_cast<long double>(H) * SY));
  return R;
}

// ---- TSelectMng ----

TSelectMng::TSelectMng(int32_t Width, int32_t Height) : Width_(HoldSide(Width)), Height_(HoldSide(Height)) {
  MakeEntry(0);
}

// Null for an index out of range and for an entry lacking its mask or thumbnail, so callers need
// just this one test before touching either.
TSelectMng::TEntry* TSelectMng::Made(int32_t Index) {
  if (Index < 0 || Index >= kSelectEntryCount) return nullptr;
  TEntry& E = Entries_[size_t(Index)];
  return E.Mask && E.Thumbnail ? &E : nullptr;
}

const TSelectMng::TEntry* TSelectMng::Made(int32_t Index) const {
  return const_cast<TSelectMng*>(this)->Made(Index);
}

void TSelectMng::SizeThumbnail(TTC& Thumbnail) const {
  int32_t TW = 0, TH = 0;
  ThumbnailSize(kSelectThumbnailSide, Width_, Height_, TW, TH);
  Thumbnail.SetSize(TW, TH);
  Thumbnail.Fill(0xFFFFFFFF);
}

void TSelectMng::MakeEntry(int32_t Index) {
  TEntry& E = Entries_[size_t(Index)];
  if (!E.Mask) E.Mask = std::make_unique<TBlockChannel>();
  if (!E.Thumbnail) E.Thumbnail = std::make_unique<TTC>();
  // Objects that exist are resized in place rather than replaced, so pointers handed out by Entry
  // still point at the same mask and thumbnail.
  E.Mask->SetSize(Width_, Height_);
  SizeThumbnail(*E.Thumbnail);
  E.ThumbnailStale = false;
  E.Empty = true;
}

void TSelectMng::SetSize(int32_t Width, int32_t Height) {
  Width_ = HoldSide(Width);
  Height_ = HoldSide(Height);
  for (int32_t i = 0; i <= Current_; ++i)
    if (TEntry* E = Made(i)) {
      FlushThumbnail(*E);  // from the mask it stands for
      E->Mask->SetSize(Width_, Height_);
    }
  MakeEntry(Current_);
}

bool TSelectMng::IsEmpty(int32_t Index) const {
  const TEntry* E = Made(Index);
  return !E || E->Empty;
}

TSelectEntry TSelectMng::Entry(int32_t Index) const {
  const TEntry* E = Made(Index);
  if (!E) return {};
  return TSelectEntry{E->Mask.get(), E->Thumbnail.get(), E->Empty};
}

TSelectEntry TSelectMng::CurrentEntry() const { return Entry(Current_); }

void TSelectMng::Clear(int32_t Index) {
  TEntry* E = Made(Index);
  if (!E) return;
  // An empty entry shows white, just as SelectAll does, because fills act on the whole picture in
  // both cases.
  E->Empty = true;
  E->Mask->FreeAllTiles();
  E->Thumbnail->Fill(0xFFFFFFFF);
  E->ThumbnailStale = false;
}

void TSelectMng::SetPolygon(int32_t Index, std::span<const TPoint> Points, int32_t Count) {
  TEntry* E = Made(Index);
  const TEntry* First = Made(0);
  if (!E || !First) return;
  const size_t N = std::min(Points.size(), size_t(std::max(Count, 0)));

  // Runs of repeated points are what the fill drops one by one (a pass over
  // the whole outline each); dropping them here first gives the same outline
  // without the quadratic cost on long runs.
  std::vector<TPoint> Outline(Points.begin(), Points.begin() + std::ptrdiff_t(N));
  // Only neighbours that are equal collapse: A A B B A becomes A B A, so the order and later
  // returns to a point survive.
  Outline.erase(std::unique(Outline.begin(), Outline.end()), Outline.end());
  Outline.emplace_back();  // room for the closing point

  TBlockChannel Shape;
  Shape.SetSize(First->Mask->Width(), First->Mask->Height());
  // The count leaves out the spare last element: five points with one repeat make a vector of five
  // and a count of 4.
  FillPolygon(Shape, Outline, int32_t(Outline.size() - 1));

  if (E->Empty) E->Mask->FreeAllTiles();
  Shape.CombineAllTo(*E->Mask, 0, 0, TBlockChannel::cmCopy);
  E->ThumbnailStale = true;
  // Set even when Count was 0, so after this call the entry no longer stands for the whole
  // picture.
  E->Empty = false;
}

void TSelectMng::SelectAll(int32_t Index) {
  TEntry* E = Made(Index);
  if (!E) return;
  E->Mask->Fill(255);
  E->Thumbnail->Fill(0xFFFFFFFF);
  E->ThumbnailStale = false;
  E->Empty = false;
}

void TSelectMng::SetCurrent(int32_t Index) {
  if (Index >= 0 && Index <= LastEntry_) Current_ = Index;
}

const TTC* TSelectMng::Thumbnail(int32_t Index) const {
  const TEntry* E = Made(Index);
  if (E) FlushThumbnail(*E);
  return E ? E->Thumbnail.get() : nullptr;
}

void TSelectMng::FlushThumbnail(const TEntry& Entry) const {
  if (!Entry.ThumbnailStale) return;
  Entry.ThumbnailStale = false;
  RefreshThumbnail(Entry);
}

void TSelectMng::RefreshThumbnail(const TEntry& Entry) const {
  TTC& Thumb = *Entry.Thumbnail;
  // Starts from black, meaning not selected, since only the used bounds of the mask are drawn over
  // it.
  Thumb.Fill(0xFF000000);
  int32_t X = 0, Y = 0, W = 0, H = 0;
  Entry.Mask->UsedBounds(X, Y, W, H);
  const TThumbnailRect R = ThumbnailRectFor(X, Y, W, H, Width_, Height_, Thumb.Width(), Thumb.Height());
  ToCanvasGrey(*Entry.Mask, Thumb, R.X, R.Y, R.W, R.H);
}

}  // namespace quillora
