/*
 * Exercises a canvas whose pixel surface can be released and brought back, together with its
 * capture, painting and file functions. Small fakes stand in for the pixel source and the paint
 * target: one computes its pixels from the coordinates, the other records calls as text. Much of
 * the checking concerns the top byte of each pixel, the marker, which captures and loads set to FF
 * while fills leave it as given. File tests work in a temporary folder and cover both round trips
 * and failures.
 */
#include "core/true_canvas_dc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace quillora {
namespace {

// Row by row from the top, so expected lists can be written in reading order.
std::vector<uint32_t> Pixels(const TTC& c) {
  std::vector<uint32_t> out;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) out.push_back(c.GetPixel(x, y));
  return out;
}

class TTCDCTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  // A reference into folder, which therefore has to be declared first.
  const std::filesystem::path& dir = folder.Path();
  std::string Path(const char* name) const { return (dir / name).string(); }
  void WriteFile(const char* name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

// ---- surface ---------------------------------------------------------------

TEST_F(TTCDCTest, StartsWithASurfaceAndSizesBelowOneBecomeTwo) {
  TTCDC c;
  EXPECT_TRUE(c.HasSurface());
  EXPECT_EQ(c.Width(), 4);
  // Both sides are below one, so each becomes 2 and the canvas has four pixels.
  c.SetSize(-1, 0);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(c.Height(), 2);
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(4, 0xFF000000u));  // a new surface is black
  c.Fill(0x00ABCDEF);
  // Asking for the size it already has keeps the surface, so the fill survives instead of turning
  // black.
  c.SetSize(2, 2);
  EXPECT_EQ(c.GetPixel(1, 1), 0x00ABCDEFu);
  EXPECT_EQ(c.DrawingDC(), c.Data());
}

TEST_F(TTCDCTest, AReleasedSurfaceKeepsTheSizeAndReportsTheError) {
  TTCDC c;
  c.SetSize(5, 3);
  std::vector<std::string> shown;
  // The hook holds a reference to shown, so shown must outlive each call that may report.
  c.SetErrorHook([&shown](const std::string& m) { shown.push_back(m); });
  c.ReleaseSurface();
  EXPECT_FALSE(c.HasSurface());
  EXPECT_EQ(c.Width(), 5);
  EXPECT_EQ(c.Height(), 3);
  EXPECT_EQ(c.DrawingDC(), nullptr);
  // Exactly one message for the whole sequence: asking for the size or for HasSurface on a
  // released canvas is not an error.
  EXPECT_EQ(shown, std::vector<std::string>{"表示用画像ではありません(TrueCanvasError)"});
}

TEST_F(TTCDCTest, NothingTouchesAReleasedSurface) {
  TTCDC c;
  c.SetSize(5, 3);
  c.ReleaseSurface();
  // Keeps the default 4 x 4 size, hence the 16 pixels compared below. It serves both as source and
  // as target, so each direction is tried against the released canvas.
  TTC other;
  other.Fill(0x11223344);
  c.Fill(1);
  c.FillRect(0, 0, 5, 3, 1);
  c.BlendPixel(1, 1, 1, 100);
  c.DrawLine(1, true, 0, 0, 4, 2);
  c.DrawDisc(1, true, 2, 2, 4, 1);
  other.CopyTo(c, 0, 0, 4, 4, 0, 0);
  other.MultiplyTo(c, 0, 0, 4, 4, 0, 0, 128);
  c.CopyTo(other, 0, 0, 4, 4, 0, 0);
  c.AddTo(other, 0, 0, 4, 4, 0, 0, 255);
  c.ScaleBoxTo(other);
  c.RotateScaleTo(other, 0, 0, 0, 1);
  other.RotateScaleTo(c, 0, 0, 0, 1);
  EXPECT_EQ(Pixels(other), std::vector<uint32_t>(16, 0x11223344u));
  EXPECT_EQ(c.GetPixel(0, 0), 0u);
  EXPECT_FALSE(c.SaveBMP(Path("released.bmp")));
  EXPECT_FALSE(c.SaveJPEG(Path("released.jpg"), 80).Ok);
}

TEST_F(TTCDCTest, SetSizeBringsTheSurfaceBackEvenAtTheSameSize) {
  TTCDC c;
  c.SetSize(5, 3);
  c.ReleaseSurface();
  c.SetSize(5, 3);
  EXPECT_TRUE(c.HasSurface());
  // The size did not change, yet a new black surface is needed; a shortcut that compared sizes
  // alone would leave the canvas without one.
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(15, 0xFF000000u));
  c.ReleaseSurface();
  c.SetSize(6, 2);
  EXPECT_TRUE(c.HasSurface());
  EXPECT_EQ(c.Width(), 6);
}

class TFakeSource : public TPixelSource {
 public:
  void ReadRow(int32_t Y, int32_t Count, uint32_t* Out) const override {
    // Row in the red byte, column in the low bits and a marker of 0: x = 2 in row 1 gives
    // 0x00010002, which the capture must turn into 0xFF010002.
    for (int32_t x = 0; x < Count; ++x) Out[x] = uint32_t(0x00010000 * Y + x);
  }
};

TEST_F(TTCDCTest, CaptureSizesCopiesAndSetsMarkers) {
  TTCDC c;
  c.CaptureFrom(TFakeSource(), 3, 2);
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(Pixels(c), (std::vector<uint32_t>{0xFF000000, 0xFF000001, 0xFF000002, 0xFF010000, 0xFF010001,
                                              0xFF010002}));
  c.CaptureFrom(TFakeSource(), 0, 0);  // nothing to copy into the 2 x 2 minimum
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(4, 0xFF000000u));
}

// ---- painting ----------------------------------------------------------------

struct TFakeTarget : TPaintTarget {
  int32_t W, H;
  // Calls are kept as text in order, so one comparison checks the kind of call, its numbers and
  // how many there were.
  std::vector<std::string> Calls;
  TFakeTarget(int32_t w, int32_t h) : W(w), H(h) {}
  int32_t TargetWidth() const override { return W; }
  int32_t TargetHeight() const override { return H; }
  void CopyCanvas(const TTCDC& c, int32_t X, int32_t Y) override {
    Calls.push_back("copy " + std::to_string(c.Width()) + "x" + std::to_string(c.Height()) + " to " +
                    std::to_string(X) + "," + std::to_string(Y));
  }
  void StretchCanvas(const TTCDC& c, int32_t w, int32_t h) override {
    Calls.push_back("stretch " + std::to_string(c.Width()) + "x" + std::to_string(c.Height()) + " to " +
                    std::to_string(w) + "x" + std::to_string(h));
  }
};

TEST_F(TTCDCTest, PaintCopiesOrFitsTheWholeCanvas) {
  TTCDC c;
  c.SetSize(30, 20);
  struct TCase {
    int32_t TW, TH, X, Y;
    bool Fit;
    const char* Want;
  };
  // Without fitting, the offset is passed on as it is, even when negative. With fitting, the
  // offset is ignored: equal sizes give a plain copy at 0,0, and a single pixel of difference in
  // width is enough to stretch.
  for (const auto& k : {TCase{100, 50, 7, -3, false, "copy 30x20 to 7,-3"},
                        TCase{30, 20, 7, -3, true, "copy 30x20 to 0,0"},
                        TCase{31, 20, 7, -3, true, "stretch 30x20 to 31x20"},
                        TCase{10, 10, 0, 0, true, "stretch 30x20 to 10x10"}}) {
    // Separate targets for the two functions, because both must make the same single call for the
    // same arguments.
    TFakeTarget window(k.TW, k.TH), box(k.TW, k.TH);
    c.PaintToWindow(window, k.X, k.Y, k.Fit);
    c.PaintToBox(box, k.X, k.Y, k.Fit);
    EXPECT_EQ(window.Calls, std::vector<std::string>{k.Want});
    EXPECT_EQ(box.Calls, std::vector<std::string>{k.Want});
  }
  c.ReleaseSurface();
  TFakeTarget window(30, 20);
  c.PaintToWindow(window, 0, 0, true);
  EXPECT_TRUE(window.Calls.empty());
}

// ---- files ------------------------------------------------------------------------

TEST_F(TTCDCTest, BmpRoundTripsThroughSaveAndLoad) {
  TTC src;
  src.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src.SetPixel(x, y, uint32_t(0x00102030 + 0x10000 * x + 0x100 * y + x * y));
  ASSERT_TRUE(src.SaveBMP(Path("a.bmp")));
  TTCDC c;
  const TCodecResult r = c.LoadBMP(Path("a.bmp"));
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(c.Width(), 5);
  ASSERT_EQ(c.Height(), 3);
  // The file has no marker bytes, so the loaded pixels carry FF where the source had 00.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c.GetPixel(x, y), src.GetPixel(x, y) | 0xFF000000u) << x << "," << y;
}

TEST_F(TTCDCTest, BmpFailuresLeaveTheCanvasUnchanged) {
  TTCDC c;
  c.SetSize(3, 3);
  c.Fill(0x00456789);
  WriteFile("not.bmp", "PK\x03\x04 not a bitmap");
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  // The file has a right signature and then stops after six bytes.
  WriteFile("broken.bmp", std::string("BM\x10\x00\x00\x00", 6));
  WriteFile("short.bmp", "B");
  for (const char* name : {"missing.bmp", "not.bmp", "broken.bmp", "short.bmp"}) {
    const TCodecResult r = c.LoadBMP(Path(name));
    EXPECT_FALSE(r.Ok) << name;
    EXPECT_FALSE(r.Error.empty()) << name;
    EXPECT_EQ(c.Width(), 3) << name;
    // The marker is still 00, so a failed BMP load does not touch even that byte.
    EXPECT_EQ(Pixels(c), std::vector<uint32_t>(9, 0x00456789u)) << name;
  }
}

TEST_F(TTCDCTest, JpegRoundTripsCloseToTheOriginal) {
  TTCDC c;
  c.SetSize(16, 8);
  // A flat colour loses little in JPEG coding, which is why a tolerance of 4 per channel is enough
  // below.
  c.Fill(0x00C08040);
  ASSERT_TRUE(c.SaveJPEG(Path("a.jpg"), 95).Ok);
  ASSERT_TRUE(c.SaveJPEG(Path("low.jpg"), 0).Ok);  // quality 0 is the codec's lowest
  TTCDC back;
  const TCodecResult r = back.LoadJPEG(Path("a.jpg"));
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(back.Width(), 16);
  ASSERT_EQ(back.Height(), 8);
  const uint32_t p = back.GetPixel(7, 3);
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 0xC0, 4);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 0x80, 4);
  EXPECT_NEAR(int(p & 0xFF), 0x40, 4);
}

TEST_F(TTCDCTest, JpegFailuresReportFalseAndStillSetMarkers) {
  TTCDC c;
  c.SetSize(3, 2);
  c.Fill(0x00456789);
  TCodecResult r = c.LoadJPEG(Path("missing.jpg"));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(6, 0x00456789u));  // stopped at the existence check
  // Begins like a JPEG and exists, so the load gets past the first check and fails while decoding.
  WriteFile("bad.jpg", "\xFF\xD8\xFF garbage");
  r = c.LoadJPEG(Path("bad.jpg"));
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(c.Width(), 3);
  // Size and colours are kept, but the markers went from 00 to FF. A failed decode therefore still
  // changes the canvas, unlike a missing file or a failed BMP load.
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(6, 0xFF456789u));
  EXPECT_FALSE(c.SaveJPEG(Path("no_dir/x.jpg"), 80).Ok);
}

}  // namespace
}  // namespace quillora
