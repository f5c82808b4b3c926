#include "events/paper.h"

#include <algorithm>

namespace quillora {

TPaper::TPaper() {
  // Previews exist only once the preview window sizes them; headless papers
  // would otherwise average the whole picture into 4 x 4 after every segment.
  Preview_.ReleaseSurface();
  PreviewFrame_.ReleaseSurface();
}
TPaper::~TPaper() = default;

// ---- the document ----

bool TPaper::NewDocument(const std::string& Name, int32_t Width, int32_t Height) {
  if (!CanvasSizeFits(Width, Height)) return false;
  Name_ = Name;
  Composite_.SetSize(Width, Height);
  Composite_.Fill(0xFFFFFFFFu);
  // The earlier stack goes with its strokes: their slots are gone.
  OpenStrokes_.clear();
  Layers_ = std::make_unique<TLayerMng>(Width, Height);
  Selection_ = std::make_unique<TSelectMng>(Width, Height);
  return true;
}

bool TPaper::ResizeBuffers(int32_t Width, int32_t Height) {
  if (!CanvasSizeFits(Width, Height)) return false;
  Composite_.SetSize(Width, Height);
  Composite_.Fill(0xFFFFFFu);
  if (Selection_) Selection_->SetSize(Width, Height);
  return true;
}

int32_t TPaper::Width() const { return Layers_ ? Layers_->Width() : 0; }
int32_t TPaper::Height() const { return Layers_ ? Layers_->Height() : 0; }

// ---- composition and showing ----

void TPaper::RecompositeAll() {
  if (Layers_) Layers_->ComposeAll(Composite_);
}

void TPaper::RecompositeRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Headless, the whole picture is composited once, at the end.
  if (Layers_ && !Headless_) Layers_->ComposeRect(Composite_, X, Y, W, H, X, Y);
}

void TPaper::RecompositeShifted(int32_t Layer, int32_t DX, int32_t DY) {
  if (Layers_) Layers_->ComposeShifted(Composite_, Layer, DX, DY);
}

void TPaper::ShowRect(TPaperView& View, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (!View.CanShow()) return;
  const TViewBlit Blit =
      Display_.ShowRect(Composite_, ViewBuffer_, View.ClientWidth(), View.ClientHeight(), X, Y, W, H);
  View.Show(Blit, Composite_, ViewBuffer_);
}

void TPaper::PaintWindow(TPaperView& View) {
  if (!View.CanShow()) return;
  const TViewBlit Blit = Display_.PaintWindow(Composite_, ViewBuffer_, View.ClientWidth(), View.ClientHeight());
  View.Show(Blit, Composite_, ViewBuffer_);
}

void TPaper::UpdatePreview() {
  PreviewPending_ = false;
  if (Preview_.HasSurface()) Composite_.ScaleBoxTo(Preview_);
}

void TPaper::MarkPreview(int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0 || !Preview_.HasSurface()) return;
  if (!PreviewPending_) {
    PreviewLeft_ = X, PreviewTop_ = Y, PreviewRight_ = X + W, PreviewBottom_ = Y + H;
  } else {
    PreviewLeft_ = std::min(PreviewLeft_, X), PreviewTop_ = std::min(PreviewTop_, Y);
    PreviewRight_ = std::max(PreviewRight_, X + W), PreviewBottom_ = std::max(PreviewBottom_, Y + H);
  }
  PreviewPending_ = true;
}

void TPaper::UpdatePendingPreview() {
  if (!PreviewPending_) return;
  PreviewPending_ = false;
  // Each preview pixel is worked out from the composite as it stands, so
  // scaling the bounding rectangle of several changes gives what scaling
  // each of them would.
  UpdatePreviewRect(PreviewLeft_, PreviewTop_, PreviewRight_ - PreviewLeft_, PreviewBottom_ - PreviewTop_);
}

void TPaper::SetHeadless(bool On) {
  if (On == Headless_) return;
  if (!On) RebuildAllPending();
  Headless_ = On;
  if (!On) {
    RecompositeAll();
    UpdatePreview();
  }
}

namespace {

// The preview pixels along one axis whose box average reads any of source
// pixels [A, A + N): pixel x averages from (k x) >> 10 on, k and the extra
// samples as the box resample computes them. Previews are a few hundred
// pixels, so a walk is cheap and exact.
bool PreviewSpan(int32_t A, int32_t N, int32_t Source, int32_t Preview, int32_t& First, int32_t& Last) {
  const int64_t A0 = std::max<int64_t>(A, 0), A1 = std::min<int64_t>(int64_t(A) + N, Source) - 1;
  if (A1 < A0 || Preview <= 0) return false;
  const double F = double(Source) / Preview;
  const uint32_t K = uint32_t(F * 1024);
  const int64_t Extra = int64_t(F);
  First = -1;
  Last = -1;
  for (int32_t X = 0; X < Preview; ++X) {
    const int64_t From = (K * uint32_t(X)) >> 10;
    // Reads beyond the last source pixel are clamped to it.
    const int64_t To = std::min<int64_t>(From + Extra, Source - 1);
    if (From <= A1 && To >= A0) {
      if (First < 0) First = X;
      Last = X;
    }
  }
  return First >= 0;
}

}  // namespace

void TPaper::UpdatePreviewRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0 || !Preview_.HasSurface()) return;
  int32_t X0, X1, Y0, Y1;
  if (!PreviewSpan(X, W, Composite_.Width(), Preview_.Width(), X0, X1) ||
      !PreviewSpan(Y, H, Composite_.Height(), Preview_.Height(), Y0, Y1))
    return;
  // Columns X0..X1 and rows Y0..Y1, both inclusive.
  Composite_.ScaleBoxRectTo(Preview_, X0, Y0, X1 - X0, Y1 - Y0);
}

// ---- figures ----

int64_t TPaper::MemoryUsage() const {
  int64_t Bytes = 0;
  if (Layers_) Bytes += Layers_->PixelMemory() + Layers_->UndoMemory();
  Bytes += 4 * int64_t(Composite_.Width()) * Composite_.Height();
  Bytes += 4 * int64_t(ViewBuffer_.Width()) * ViewBuffer_.Height();
  return Bytes;
}

std::string TPaper::CaptionText() const { return Display_.CaptionText(Session_, Name_, Width(), Height()); }

// ---- recordings ----

bool RecordingCanvasFits(const uint8_t* Data, int32_t Size, float Scale) {
  if (!Data || Size <= 0) return true;
  // The packet's own readers, so the scaled sizes are exactly those the
  // interpreter will see.
  TEventPacket Packet;
  Packet.SetScale(Scale);
  TMyMemory& Memory = Packet.Memory();
  Memory.WriteBlock(Data, Size);
  Memory.Rewind();
  while (Memory.Available() > 0) {
    const TEventMeasure M = MeasureEvent(Memory.ReadPointer(), Memory.Available());
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd) break;
    int32_t W = 0, H = 0, Anchor = 0;
    switch (M.Opcode) {
      case evNewCanvas:
        Packet.ReadOpcode();
        Packet.ReadNewCanvas(W, H);
        break;
      case evNewCanvas2:
        Packet.ReadOpcode();
        Packet.ReadNewCanvas2(W, H);
        break;
      case evCanvasSize:
        Packet.ReadOpcode();
        Packet.ReadCanvasSize(W, H, Anchor);
        break;
      case evResolution:
        Packet.ReadOpcode();
        Packet.ReadResolution(W, H);
        break;
      default:
        if (M.Length <= 0) return true;
        Memory.Skip(M.Length);
        continue;
    }
    if (!CanvasSizeFits(W, H)) return false;
  }
  return true;
}

}  // namespace quillora
