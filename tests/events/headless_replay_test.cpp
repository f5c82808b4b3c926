#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/workers.h"
#include "events/drawing_engine.h"
#include "events/paper.h"
#include "stroke_recording.h"
#include "temp_folder.h"

// A replay nobody sees composites only its end and rebuilds the pen's and
// blur2's working copies once per stroke; a replay on screen composites
// every segment and leaves the preview to be brought up to date when it is
// taken. Both must end in the document, undo rings, thumbnails, working
// copy, composite and preview of a paper that did all the work at every
// step, with one worker or many.

namespace quillora {
namespace {

using test::TempFolder;

constexpr int32_t kWidth = 200, kHeight = 150;

// A view on screen, without the screen.
class TShownView final : public TPaperView {
 public:
  bool CanShow() const override { return true; }
  int32_t ClientWidth() const override { return 400; }
  int32_t ClientHeight() const override { return 300; }
  int32_t ScrollMargin() const override { return 640; }
  void Show(const TViewBlit&, const TTC&, const TTC&) override {}
};

// Every tool on three layers of the three modes, strokes crossing tile
// edges and each other, with the edits between strokes that read or replace
// the working copies (undo, a rectangle fill, a layer switch, a line).
void WriteRecording(TEventPacket& P) {
  P.WriteNewCanvas(kWidth, kHeight);
  P.WritePaperColor(0xE8E0D0);
  P.WriteNewLayer(bmAdd);
  P.WriteNewLayer(bmSubtract);
  for (int32_t S = 0; S < 15; ++S) {
    TStroke B = ExactBrush(uint8_t(S % 5), S / 5, 0x102030u * uint32_t(S + 1));
    B.SetWidth(float(3 + (S * 7) % 17));
    B.SetIfSize(true);
    B.SetIfTransparency(S % 2 == 0);
    TPointList Points;
    for (int32_t i = 0; i < 30; ++i) {
      const double A = 0.2 * i + S;
      Points.push_back({float(100 + (40 + S * 3) * std::cos(A)), float(75 + (30 + S) * std::sin(1.3 * A)),
                        float(0.3 + 0.02 * i)});
    }
    if (S == 3) P.WriteSelectLayer(S / 5);
    WriteStroke(P, B, Points);
    if (S == 6) P.WriteUndo(1);
    if (S == 8) P.WriteFillRect(1, 50, 40, 70, 60, 0x404040);
    if (S == 11) P.WriteLine(ExactBrush(btPen, 2, 0x806040), btPen, 5, 140, 190, 10);
  }
  P.WriteEnd();
}

bool SameCanvas(const TTC& A, const TTC& B) {
  return A.Width() == B.Width() && A.Height() == B.Height() &&
         std::memcmp(A.Data(), B.Data(), size_t(A.Width()) * size_t(A.Height()) * 4) == 0;
}

enum class TWay { Headless, Shown, ShownPreviewEveryStep };

struct TReplayed {
  std::unique_ptr<TDrawingEngine> Engine = std::make_unique<TDrawingEngine>();
  TPaper& Paper() { return Engine->Paper; }
};

std::unique_ptr<TReplayed> Replay(const std::string& File, TWay Way) {
  auto R = std::make_unique<TReplayed>();
  TNullPaperView Nowhere;
  TShownView Shown;
  TPaperView& View = Way == TWay::Headless ? static_cast<TPaperView&>(Nowhere) : Shown;
  R->Paper().Preview().SetSize(50, 40);
  EXPECT_TRUE(R->Engine->ImportAndReplay(File, 1.0f, 0, View).Ok);
  if (Way == TWay::Headless) {
    EXPECT_TRUE(R->Engine->ReplayToEnd(View).Ok);
    return R;
  }
  // What the update step does: one call a step, a full refresh when asked.
  // Now and then the preview is taken, as the preview window does, and must
  // show the composite as it stands.
  for (int32_t Steps = 1; R->Engine->Replaying; ++Steps) {
    const TReplayStep Step = R->Engine->ReplayStep(0, false, View);
    if (Step.RefreshAll) {
      R->Paper().RecompositeAll();
      R->Paper().UpdatePreview();
    }
    if (Way == TWay::ShownPreviewEveryStep) R->Paper().UpdatePendingPreview();
    if (Way == TWay::Shown && Steps % 97 == 0) {
      TTC Want;
      Want.SetSize(50, 40);
      R->Paper().Composite().ScaleBoxTo(Want);
      EXPECT_TRUE(SameCanvas(R->Paper().Preview(), Want)) << "after step " << Steps;
    }
  }
  return R;
}

// What DescribeDocument does not hold: thumbnails and the active layer's
// working copy, pixel by pixel.
std::string Details(const TPaper& Paper) {
  const TLayerMng& Layers = *Paper.Layers();
  std::string S;
  for (int32_t i = 0; i <= Layers.LastIndex(); ++i) {
    const TTC& T = Layers.Layer(i)->Thumbnail();
    S.append(reinterpret_cast<const char*>(T.Data()), size_t(T.Width()) * size_t(T.Height()) * 4);
  }
  const TBlockImage& Flow = Layers.FlowPixels(Layers.ActiveIndex());
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) S += std::to_string(Flow.GetPixel(x, y)) + " ";
  return S;
}

class HeadlessReplay : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { SetWorkerThreads(GetParam()); }
  void TearDown() override { SetWorkerThreads(0); }
};

TEST_P(HeadlessReplay, EveryWayEndsInTheSameDocumentAndPreview) {
  TempFolder Folder;
  TEventPacket Recording;
  WriteRecording(Recording);
  const std::string File = Folder / "strokes.wpe";
  ASSERT_TRUE(Recording.ExportFile(File));

  for (const TWay Way : {TWay::Headless, TWay::Shown}) {
    SCOPED_TRACE(Way == TWay::Headless ? "headless" : "shown, preview taken at the end");
    const auto Reference = Replay(File, TWay::ShownPreviewEveryStep);
    TPaper& Want = Reference->Paper();
    ASSERT_TRUE(Want.HasDocument());
    TTC FullPreview;
    FullPreview.SetSize(50, 40);
    Want.Composite().ScaleBoxTo(FullPreview);
    EXPECT_TRUE(SameCanvas(Want.Preview(), FullPreview)) << "the preview kept up step by step";

    const auto Got = Replay(File, Way);
    TPaper& Paper = Got->Paper();
    EXPECT_EQ(DescribeDocument(Paper), DescribeDocument(Want));
    EXPECT_TRUE(Details(Paper) == Details(Want));
    EXPECT_TRUE(SameCanvas(Paper.Composite(), Want.Composite()));
    EXPECT_TRUE(SameCanvas(Paper.Preview(), FullPreview));
    // The undo rings hold the same snapshots: undoing everything walks
    // through the same documents.
    TLayerMng& A = *Paper.Layers();
    TLayerMng& B = *Want.Layers();
    for (int32_t Layer = 0; Layer <= B.LastIndex(); ++Layer)
      while (B.CanUndo(Layer)) {
        ASSERT_TRUE(A.CanUndo(Layer));
        int32_t X, Y, W, H;
        A.Undo(Layer, X, Y, W, H);
        B.Undo(Layer, X, Y, W, H);
        Paper.RecompositeAll();
        Want.RecompositeAll();
        ASSERT_EQ(DescribeDocument(Paper), DescribeDocument(Want)) << "undo on layer " << Layer;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, HeadlessReplay, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int32_t>& I) {
                           return std::to_string(I.param) + (I.param == 1 ? "Worker" : "Workers");
                         });

}  // namespace
}  // namespace quillora
