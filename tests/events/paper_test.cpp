/*
 * Checks the document object around its layers: creating and replacing a document, and bringing
 * the composite, the preview and the window up to date. Painting on the layer stack does not touch
 * the composite, so the tests paint first, then recomposite, and only then update the preview,
 * which is scaled from the composite. A recording view stands in for the window and keeps what it
 * is asked to show. The last test checks canvas sizes in recorded events without replaying them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "events/paper.h"

namespace quillora {
namespace {

// Reports a fixed client size and stores each Show call in two parallel vectors, so Blits[i] and
// Sources[i] belong to the same call.
class TRecordingView final : public TPaperView {
 public:
  TRecordingView(int32_t W, int32_t H) : W_(W), H_(H) {}
  bool CanShow() const override { return true; }
  int32_t ClientWidth() const override { return W_; }
  int32_t ClientHeight() const override { return H_; }
  int32_t ScrollMargin() const override { return 0; }
  void Show(const TViewBlit& Blit, const TTC& Composite, const TTC& ViewBuffer) override {
    Blits.push_back(Blit);
    // Only the address is stored, so a test can check which canvas was used. It must not be read
    // after the paper is gone.
    Sources.push_back(Blit.Source == TViewSource::Composite ? &Composite : &ViewBuffer);
  }
  std::vector<TViewBlit> Blits;
  std::vector<const TTC*> Sources;

 private:
  int32_t W_, H_;
};

// Compares all 32 bits of a pixel, the top byte included, so both canvases must be filled and
// composed in the same way.
void ExpectSameCanvas(const TTC& A, const TTC& B) {
  ASSERT_EQ(A.Width(), B.Width());
  ASSERT_EQ(A.Height(), B.Height());
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x) ASSERT_EQ(A.GetPixel(x, y), B.GetPixel(x, y)) << x << "," << y;
}

TEST(Paper, BeforeADocumentThereAreCanvasesButNoLayers) {
  TPaper Paper;
  EXPECT_FALSE(Paper.HasDocument());
  EXPECT_EQ(Paper.Layers(), nullptr);
  EXPECT_EQ(Paper.Selection(), nullptr);
  EXPECT_EQ(Paper.Width(), 0);
  EXPECT_TRUE(Paper.Composite().HasSurface());
  // These calls have no result to check; the test is that they return without a layer stack to
  // work on.
  Paper.RecompositeAll();
  Paper.RecompositeRect(0, 0, 10, 10);
  Paper.RecompositeShifted(0, 1, 1);
  Paper.UpdatePreview();
  Paper.UpdatePreviewRect(0, 0, 2, 2);
  EXPECT_EQ(DescribeDocument(Paper), "no document\n");
}

TEST(Paper, NewDocumentSizesTheCompositeAndMakesOneLayer) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("first", 300, 200));
  EXPECT_EQ(Paper.Name(), "first");
  EXPECT_EQ(Paper.Composite().Width(), 300);
  EXPECT_EQ(Paper.Composite().Height(), 200);
  // A new document starts with the top byte set to 0xFF, while ResizeBuffers fills with
  // 0x00FFFFFF. The two whites are therefore tested with different constants.
  EXPECT_TRUE(Paper.Composite().IsUniform(0xFFFFFFFF));
  EXPECT_EQ(Paper.Composite().GetPixel(299, 199), 0xFFFFFFFFu);
  ASSERT_NE(Paper.Layers(), nullptr);
  EXPECT_EQ(Paper.Layers()->LayerCount(), 1);
  EXPECT_EQ(Paper.Selection()->Width(), 300);

  // A second document replaces the first whole.
  Paper.Layers()->AddLayer(bmAdd);
  // A painted second layer gives the first document something that would show if it were carried
  // over.
  Paper.Layers()->FillLayerRect(1, 0, 0, 5, 5, 0x123456);
  ASSERT_TRUE(Paper.NewDocument("second", 40, 30));
  EXPECT_EQ(Paper.Name(), "second");
  EXPECT_EQ(Paper.Layers()->LayerCount(), 1);
  EXPECT_EQ(Paper.Width(), 40);
  EXPECT_EQ(Paper.Selection()->Height(), 30);
  EXPECT_EQ(Paper.Composite().Width(), 40);

  // A refused size must leave the current document in place, so the name and width are still those
  // of the second one.
  EXPECT_FALSE(Paper.NewDocument("bad", 0, 30));
  EXPECT_FALSE(Paper.NewDocument("bad", 30, 5001));
  EXPECT_EQ(Paper.Name(), "second");
  EXPECT_EQ(Paper.Width(), 40);
  EXPECT_TRUE(Paper.NewDocument("max", 5000, 5000));
}

TEST(Paper, ResizeBuffersSizesCompositeAndSelectionOnly) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("R", 30, 20));
  ASSERT_TRUE(Paper.ResizeBuffers(50, 60));
  // The buffers change while the layers keep their 30 x 20, so whoever calls this has to bring the
  // stack to the same size.
  EXPECT_EQ(Paper.Composite().Width(), 50);
  EXPECT_EQ(Paper.Composite().Height(), 60);
  EXPECT_TRUE(Paper.Composite().IsUniform(0xFFFFFF));
  EXPECT_EQ(Paper.Composite().GetPixel(0, 0), 0x00FFFFFFu) << "filled with 0xFFFFFF, marker 0";
  EXPECT_EQ(Paper.Selection()->Width(), 50);
  EXPECT_EQ(Paper.Selection()->Height(), 60);
  EXPECT_EQ(Paper.Width(), 30) << "the layer stack is the caller's";
  EXPECT_FALSE(Paper.ResizeBuffers(5001, 1));
  EXPECT_EQ(Paper.Composite().Width(), 50);
}

TEST(Paper, RecompositionMatchesTheLayerStack) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("C", 80, 60));
  TLayerMng& S = *Paper.Layers();
  S.SetPaperColor(0x808080);
  S.FillLayerRect(0, 10, 10, 30, 20, 0xFF8000);
  S.AddLayer(bmAdd);
  S.FillLayerRect(1, 20, 15, 40, 30, 0x204060);
  S.SetLayerOpacity(1, 200);

  TTC Expected;
  Expected.SetSize(80, 60);
  Paper.RecompositeAll();
  S.ComposeAll(Expected);
  ExpectSameCanvas(Paper.Composite(), Expected);

  S.FillLayerRect(0, 0, 0, 80, 60, 0x00FF00);
  // The whole layer is now green, but only 7 x 8 pixels at (5, 6) are refreshed. Expected still
  // holds the earlier picture too, so the comparison also proves that nothing outside the
  // rectangle was touched.
  Paper.RecompositeRect(5, 6, 7, 8);
  S.ComposeRect(Expected, 5, 6, 7, 8, 5, 6);
  ExpectSameCanvas(Paper.Composite(), Expected);

  Paper.RecompositeShifted(1, -7, 9);
  S.ComposeShifted(Expected, 1, -7, 9);
  ExpectSameCanvas(Paper.Composite(), Expected);
}

TEST(Paper, PreviewRectangleAgreesWithTheWholePreview) {
  struct TSizes {
    int32_t W, H, PW, PH;
  };
  // Shrunk, enlarged (a tiny picture in a large preview) and mixed.
  const TSizes Sizes[] = {{203, 151, 61, 37}, {7, 5, 230, 190}, {64, 300, 90, 41}};
  struct TRect {
    int32_t X, Y, W, H;
  };
  // The same rectangles serve all sizes, so some need clipping: {-20, -20, 30, 30} leaves only
  // columns and rows 0 to 9, and {100, 70, 3, 2} misses the 7 x 5 picture altogether.
  const TRect Rects[] = {{0, 0, 1, 1},     {100, 70, 3, 2},  {150, 3, 53, 40}, {202, 150, 1, 1},
                         {-20, -20, 30, 30}, {17, 99, 64, 1}, {6, 4, 1, 1},     {3, 2, 1, 1}};
  for (const TSizes& Z : Sizes) {
    SCOPED_TRACE(std::to_string(Z.W) + "x" + std::to_string(Z.H));
    TPaper Paper;
    ASSERT_TRUE(Paper.NewDocument("P", Z.W, Z.H));
    Paper.Preview().SetSize(Z.PW, Z.PH);
    Paper.RecompositeAll();
    // The whole preview is built once, because the rectangle updates below refresh only parts of
    // it.
    Paper.UpdatePreview();
    TTC Reference;
    Reference.SetSize(Z.PW, Z.PH);
    uint32_t Colour = 0x102030;
    for (const TRect& R : Rects) {
      Paper.Layers()->FillLayerRect(0, R.X, R.Y, R.W, R.H, Colour);
      // A new colour for each rectangle keeps a preview pixel that was not updated from matching
      // by chance.
      Colour += 0x231507;
      Paper.RecompositeRect(R.X, R.Y, R.W, R.H);
      Paper.UpdatePreviewRect(R.X, R.Y, R.W, R.H);
      // The reference is scaled from the whole composite. At 203 to 61 a preview pixel spans about
      // 3.3 source columns, so even a change of one pixel must refresh every preview pixel that
      // takes a share of it.
      Paper.Composite().ScaleBoxTo(Reference);
      ExpectSameCanvas(Paper.Preview(), Reference);
    }
  }
}

TEST(Paper, ShowRectAndPaintWindowGoThroughTheDisplay) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("V", 100, 80));
  TRecordingView View(400, 300);
  Paper.ShowRect(View, 10, 20, 30, 40);
  ASSERT_EQ(View.Blits.size(), 1u);
  const TViewBlit Expected =
      Paper.Display().ShowRect(Paper.Composite(), Paper.ViewBuffer(), 400, 300, 10, 20, 30, 40);
  // The expected blit comes from the same display object, so this checks that ShowRect passes it
  // on unchanged, not how it is calculated.
  EXPECT_EQ(View.Blits[0].Source, TViewSource::Composite);
  EXPECT_EQ(View.Blits[0].Src, Expected.Src);
  EXPECT_EQ(View.Blits[0].Dst, Expected.Dst);
  EXPECT_EQ(View.Sources[0], &Paper.Composite());

  // Zoomed out, the view is rendered into the view buffer first.
  Paper.Display().ZoomOut();
  Paper.PaintWindow(View);
  ASSERT_EQ(View.Blits.size(), 2u);
  EXPECT_EQ(View.Blits[1].Source, TViewSource::ViewBuffer);
  EXPECT_EQ(View.Sources[1], &Paper.ViewBuffer());
  // Painting has given the view buffer the client width of the view, and the view that cannot show
  // must leave it so.
  EXPECT_EQ(Paper.ViewBuffer().Width(), 400);

  // Nothing is asked of a view that cannot show.
  TNullPaperView Null;
  Paper.PaintWindow(Null);
  Paper.ShowRect(Null, 0, 0, 5, 5);
  EXPECT_EQ(Paper.ViewBuffer().Width(), 400);
}

TEST(Paper, MemoryUsageAndCaption) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("NONAME", 600, 600));
  Paper.Layers()->FillLayerRect(0, 0, 0, 100, 100, 0x123456);
  // The step is saved after the fill, so it has painted pixels to hold and the undo memory is
  // above 0.
  Paper.Layers()->SaveUndo(0);
  Paper.ViewBuffer().SetSize(320, 200);
  const TLayerMng& S = *Paper.Layers();
  EXPECT_GT(S.UndoMemory(), 0);
  // Both canvases count 4 bytes a pixel: 1,440,000 for the 600 x 600 composite and 256,000 for the
  // 320 x 200 view buffer.
  EXPECT_EQ(Paper.MemoryUsage(), S.PixelMemory() + S.UndoMemory() + 4 * 600 * 600 + 4 * 320 * 200);

  EXPECT_EQ(Paper.CaptionText(), "<OFFLINE>  \"NONAME\" 600*600 : 100%");
  Paper.SetSession(1);
  EXPECT_EQ(Paper.CaptionText(), "<NETWORKING>  \"NONAME\" 600*600 : 100%");
}

TEST(Paper, FlagsAndParticipants) {
  TPaper Paper;
  EXPECT_FALSE(Paper.Converted());
  EXPECT_EQ(Paper.Session(), 0);
  EXPECT_EQ(Paper.OwnParticipant(), 0);
  Paper.SetConverted(true);
  Paper.SetOwnParticipant(2);
  Paper.SetParticipantCount(3);
  EXPECT_TRUE(Paper.Converted());
  EXPECT_EQ(Paper.OwnParticipant(), 2);
  EXPECT_EQ(Paper.ParticipantCount(), 3);
}

TEST(Paper, RecordingCanvasFitsChecksEveryCanvasEventAtTheScale) {
  // Writes the events, closes the recording and checks its raw bytes, so no paper is involved.
  auto Fits = [](const std::function<void(TEventPacket&)>& Write, float Scale) {
    TEventPacket P;
    Write(P);
    P.WriteEnd();
    return RecordingCanvasFits(P.Memory().Memory(), P.Memory().Size(), Scale);
  };
  // The sizes are captured by value because the returned function is called after Canvas has
  // returned.
  auto Canvas = [](int32_t W, int32_t H) { return [=](TEventPacket& P) { P.WriteNewCanvas(W, H); }; };
  EXPECT_TRUE(Fits(Canvas(5000, 1), 1));
  EXPECT_FALSE(Fits(Canvas(5001, 1), 1));
  EXPECT_FALSE(Fits(Canvas(0, 10), 1));
  // The limit applies to the scaled size: 2500 x 2 is exactly 5000 and fits, while 2501 x 2 is
  // 5002.
  EXPECT_TRUE(Fits(Canvas(2500, 2500), 2));
  EXPECT_FALSE(Fits(Canvas(2501, 10), 2));
  EXPECT_FALSE(Fits(Canvas(10, 10), 0.05f)) << "10 x 0.05 truncates to 0";
  // 3 x 0.5 is 1.5 and truncates to 1, the smallest side allowed.
  EXPECT_TRUE(Fits(Canvas(3, 3), 0.5f));

  // Events after the first, and the other canvas events, count too.
  EXPECT_FALSE(Fits(
      [](TEventPacket& P) {
        P.WriteNewCanvas(100, 100);
        // The polygon carries a list of points, so the check must step over it correctly to find
        // the next canvas event, where 4000 x 1.5 = 6000 is too large.
        P.WriteFillPolygon(0, 1, std::vector<TIntPoint>{{1, 1}, {5, 5}, {9, 1}});
        P.WriteCanvasSize(4000, 100, 4);
      },
      1.5f));
  EXPECT_FALSE(Fits(
      [](TEventPacket& P) {
        P.WriteNewCanvas(100, 100);
        P.WriteResolution(100, 0);
      },
      1));
  EXPECT_FALSE(Fits([](TEventPacket& P) { P.WriteNewCanvas2(6000, 100); }, 1));
  // What follows evEnd is not part of the recording.
  EXPECT_TRUE(Fits(
      [](TEventPacket& P) {
        P.WriteNewCanvas(100, 100);
        // Fits adds another end event after this one, so the check has to stop at the first.
        P.WriteEnd();
        P.WriteNewCanvas(0, 0);
      },
      1));
  // An empty recording has no canvas event that could fail.
  EXPECT_TRUE(RecordingCanvasFits(nullptr, 0, 1));
}

}  // namespace
}  // namespace quillora
