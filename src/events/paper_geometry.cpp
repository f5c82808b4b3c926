/*
 * Changes the size or orientation of the whole canvas by passing each layer through a pair of flat
 * canvases. The public operations differ only in the new size and in the callback that turns the
 * old canvas into the new one. The composite is left blank afterwards, so the caller has to
 * recomposite.
 */
#include "events/paper.h"

namespace quillora {

namespace {

// Where the old picture's top-left lands in the new canvas.
void AnchorOffset(int32_t Anchor, int32_t NewW, int32_t NewH, int32_t OldW, int32_t OldH, int32_t& DX,
                  int32_t& DY) {
  // Each side is halved before subtracting: from 51 to 100 wide, Center is 50 - 25 = 25, not 49 /
  // 2 = 24. Shrinking gives negative offsets: from 100 to 60, Center is -20 and Right is -40.
  const int32_t Center = NewW / 2 - OldW / 2, Right = NewW - OldW;
  const int32_t Middle = NewH / 2 - OldH / 2, Bottom = NewH - OldH;
  switch (Anchor) {
    case 1: DX = Center, DY = 0; break;
    case 2: DX = Right, DY = 0; break;
    case 3: DX = 0, DY = Middle; break;
    case 4: DX = Center, DY = Middle; break;
    case 5: DX = Right, DY = Middle; break;
    case 6: DX = 0, DY = Bottom; break;
    case 7: DX = Center, DY = Bottom; break;
    case 8: DX = Right, DY = Bottom; break;
    default: DX = 0, DY = 0; break;
  }
}

}  // namespace

template <class Fn>
bool TPaper::ChangeGeometry(int32_t NewWidth, int32_t NewHeight, Fn&& Transform) {
  if (!Layers_ || !CanvasSizeFits(NewWidth, NewHeight)) return false;
  // Width() and Height() read the layer stack, so the old size must be taken before SetPaperSize.
  const int32_t OldWidth = Width(), OldHeight = Height();
  ResizeBuffers(NewWidth, NewHeight);
  Layers_->SetPaperSize(NewWidth, NewHeight);
  // Both sizes are known to be picture sizes by now.
  TTC Old, New;
  Old.SetSize(OldWidth, OldHeight);
  New.SetSize(NewWidth, NewHeight);
  for (int32_t i = 0; i <= Layers_->LastIndex(); ++i) {
    TLayer& L = *Layers_->Layer(i);
    Old.Fill(L.EmptyColor());
    L.Pixels().RenderToCanvas(Old, 0, 0);
    // From the second layer on, New still holds the previous layer's result, so Transform must
    // write all of it; ChangeCanvasSize therefore fills it first.
    Transform(Old, New, L.EmptyColor());
    // Also sizes the thumbnail and empties the undo ring, whose snapshots
    // belong to the old geometry.
    L.SetSize(NewWidth, NewHeight);
    L.Pixels().LoadFromCanvasPruned(New);
    L.UpdateThumbnail();
  }
  Layers_->Flow().Reset();
  const int32_t Active = Layers_->ActiveIndex();
  Layers_->Layer(Active)->Pixels().PruneUniform();
  Layers_->SetActive(Active);
  return true;
}

bool TPaper::ChangeCanvasSize(int32_t Width, int32_t Height, int32_t Anchor) {
  int32_t DX = 0, DY = 0;
  AnchorOffset(Anchor, Width, Height, this->Width(), this->Height(), DX, DY);
  return ChangeGeometry(Width, Height, [&](const TTC& Old, TTC& New, uint32_t Empty) {
    New.Fill(Empty);
    Old.CopyAllTo(New, DX, DY);
  });
}

bool TPaper::Rescale(int32_t Width, int32_t Height) {
  return ChangeGeometry(Width, Height, [](const TTC& Old, TTC& New, uint32_t) { Old.ScaleSampledTo(New); });
}

bool TPaper::RotateCanvas(bool Clockwise) {
  // The sides swap: 800 x 600 becomes 600 x 800.
  return ChangeGeometry(Height(), Width(), [&](const TTC& Old, TTC& New, uint32_t) {
    if (Clockwise)
      Old.RotateRightTo(New);
    else
      Old.RotateLeftTo(New);
  });
}

}  // namespace quillora
