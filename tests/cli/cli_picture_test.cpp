// check and info on picture files (.wpb).

#include <cstring>

#include "cli/cli_test_fixture.h"
#include "events/drawing_engine.h"
#include "events/picture_file.h"

namespace quillora {
namespace {

using test::CliTest;
using test::RunResult;

// The tests derive their damaged or altered pictures from the one valid file made here, changing
// bytes at known places of its header or cutting it short.
class CliPictureTest : public CliTest {
 protected:
  // The drawing with layer 2 hidden and layer 1 active, as a recording and
  // as the picture file the program saves after replaying it.
  void SetUp() override {
    CliTest::SetUp();
    TEventPacket p;
    WriteDrawing(p);
    // Events written after an end marker do not belong to the recording, so the marker must go
    // before the two layer events are added and a new one closes them.
    p.DropEndMarker();
    p.WriteLayerVisible(2, false);
    p.WriteSelectLayer(1);
    p.WriteEnd();
    recording_ = WriteFile("drawing.wpe", p);
    // Taken after the new end marker, as it must be the full length of the event data that end the
    // picture file.
    recordingBytes_ = p.Memory().Size();
    TDrawingEngine engine;
    TNullPaperView view;
    // The replay fills both the paper and the event stream that SavePicture needs. A fatal failure
    // in SetUp keeps the test body from running on a missing picture.
    ASSERT_TRUE(engine.OpenToEnd(recording_, 1.0f, view).Ok);
    picture_ = PathOf("drawing.wpb");
    ASSERT_TRUE(SavePicture(engine.Paper, picture_, engine.Streams[0]).Ok);
    bytes_ = ReadBytes(picture_);
  }

  // The saved picture with its event data replaced by Events.
  std::string WithEvents(const std::string& name, const std::vector<uint8_t>& events) const {
    // Relies on the event data being the last recordingBytes_ bytes of the file; header and layers
    // are kept as they are.
    std::vector<uint8_t> b(bytes_.begin(), bytes_.end() - recordingBytes_);
    b.insert(b.end(), events.begin(), events.end());
    const uint32_t n = uint32_t(events.size());
    // The header holds the event byte count at bytes 24 to 27, lowest byte first: 6 event bytes
    // are stored as 6, 0, 0, 0. Without this the count would no longer fit the file.
    for (int i = 0; i < 4; ++i) b[24 + i] = uint8_t(n >> (8 * i));
    return WriteBytes(name, b);
  }

  std::string recording_, picture_;
  int32_t recordingBytes_ = 0;
  std::vector<uint8_t> bytes_;
};

TEST_F(CliPictureTest, CheckRunsTheRecordingCheckOnTheEventData) {
  const RunResult good = Run({"check", picture_});
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out, "accepted\n");
  EXPECT_TRUE(good.err.empty());
  EXPECT_EQ(Run({"check", WriteBytes("UPPER.WPB", bytes_)}).out, "accepted\n");

  struct Case {
    const char* name;
    std::vector<uint8_t> events;
    std::string out;
  };
  // Words are stored low byte first, so 0xEF, 0xBE reads as 0xBEEF. Its position is 0 because
  // offsets count from the start of the event data, not of the file. A picture with no events gets
  // "no recording", where an empty event file gets "empty recording".
  const Case cases[] = {
      {"noend.wpb", {0x00, 0x02, 0x0A, 0x00, 0x0A, 0x00}, "rejected: missing end marker\n"},
      {"colourfirst.wpb", {0x01, 0x02, 0, 0, 0, 0xFF, 0xFF}, "rejected: first event is not a new canvas\n"},
      {"unknown.wpb", {0xEF, 0xBE, 0xFF, 0xFF}, "rejected: unknown event word 0xBEEF at byte 0\n"},
      {"none.wpb", {}, "rejected: no recording\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run({"check", WithEvents(c.name, c.events)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.empty());
  }
}

TEST_F(CliPictureTest, DamagedPicturesAreRejectedWithTheReason) {
  std::vector<uint8_t> magic = bytes_;
  magic[3] = ' ';  // the older magic is refused too
  std::vector<uint8_t> size = bytes_;
  // Byte 9 is the second byte of the width, so 0x40 adds 64 * 256 = 16384 to the 160 in byte 8,
  // far above the limit of 5000.
  size[9] = 0x40;  // width 16384 + 160
  std::vector<uint8_t> layers = bytes_;
  // The header stores the layer count less one, so 24 is the smallest value that is out of range.
  layers[20] = 24;  // 25 layers
  std::vector<uint8_t> mode = bytes_;
  // The modes run from 0 to 3, which makes 4 the first bad one.
  mode[32] = 4;  // layer 0's blend mode
  std::vector<uint8_t> events = bytes_;
  events[24] = uint8_t(events[24] + 1);  // one event byte more than the file holds
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"magic.wpb", magic, "not a picture file"},
      {"header.wpb", std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 20), "header is cut short"},
      {"size.wpb", size, "is not 1 to 5000 per side"},
      {"layers.wpb", layers, "the layer count 25 is not 1 to 24"},
      {"mode.wpb", mode, "layer 0: the blend mode 4 is not 0 to 3"},
      {"pixels.wpb", std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 60), "layer 0:"},
      {"events.wpb", events, "the event data reach past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteBytes(c.name, c.bytes);
    // Both commands have to give the same verdict on a damaged picture, and on standard output.
    for (const char* command : {"check", "info"}) {
      SCOPED_TRACE(command);
      const RunResult r = Run({command, path});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out.rfind("rejected: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
      // The first newline is the last character, so the verdict is exactly one line.
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
      EXPECT_TRUE(r.err.empty());
    }
  }
}

TEST_F(CliPictureTest, InfoAddsThePictureToTheFactsOfItsRecording) {
  // Serves as the expected first part of the picture's output, so the event counts need not be
  // spelled out here.
  const RunResult events = Run({"info", recording_});
  ASSERT_EQ(events.exitCode, 0);
  const RunResult r = Run({"info", picture_});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.err.empty());
  // The saved recording is the replayed one, byte for byte.
  EXPECT_EQ(r.out, events.out +
                       "paper: F0E8D8\n"
                       "layers: 3\n"
                       "active: 1\n"
                       "converted: 0\n"
                       "event_bytes: " +
                       std::to_string(recordingBytes_) +
                       "\n"
                       "layer 0: mode 0 opacity 255 visible 1\n"
                       "layer 1: mode 1 opacity 200 visible 1\n"
                       "layer 2: mode 2 opacity 255 visible 0\n");
  // The comparison above would hold for any text that both outputs share, so the size is checked
  // by itself.
  EXPECT_NE(events.out.find("width: 160\nheight: 120\n"), std::string::npos);
}

TEST_F(CliPictureTest, InfoOfPicturesWithoutAUsableRecording) {
  // No event data: a picture all the same, converted, with empty recording facts.
  const RunResult none = Run({"info", WithEvents("none.wpb", {})});
  EXPECT_EQ(none.exitCode, 0);
  // The width and height are facts of the recording and drop to 0 with it, while the paper and
  // layers still come from the picture. Losing the events also turns converted from 0 to 1.
  EXPECT_EQ(none.out,
            "bytes: 0\nevents: 0\nstrokes: 0\npoints: 0\nwidth: 0\nheight: 0\nreplay_events: 0\n"
            "paper: F0E8D8\nlayers: 3\nactive: 1\nconverted: 1\nevent_bytes: 0\n"
            "layer 0: mode 0 opacity 255 visible 1\n"
            "layer 1: mode 1 opacity 200 visible 1\n"
            "layer 2: mode 2 opacity 255 visible 0\n");

  // Event data the check rejects: the verdict, as for an event file.
  const RunResult broken = Run({"info", WithEvents("broken.wpb", {0x00, 0x02, 0x0A, 0x00, 0x0A, 0x00})});
  EXPECT_EQ(broken.exitCode, 1);
  // The verdict stands alone: no facts of the picture follow, although its layers are intact.
  EXPECT_EQ(broken.out, "rejected: missing end marker\n");

  // Layer data omitted: the one default layer, and the events follow the header.
  std::vector<uint8_t> omitted(bytes_.begin(), bytes_.begin() + kPictureHeaderBytes);
  omitted[4] = 1;
  // The event byte count in the copied header still fits, since the same events are appended.
  omitted.insert(omitted.end(), bytes_.end() - recordingBytes_, bytes_.end());
  const RunResult bare = Run({"info", WriteBytes("omitted.wpb", omitted)});
  EXPECT_EQ(bare.exitCode, 0);
  // One layer is reported and layer 0 is active, although the header was saved with three layers
  // and layer 1 active. The recording is still usable, so the picture does not count as converted.
  EXPECT_NE(bare.out.find("layers: 1\nactive: 0\nconverted: 0\nevent_bytes: " + std::to_string(recordingBytes_) +
                          "\nlayer 0: mode 0 opacity 255 visible 1\n"),
            std::string::npos)
      << bare.out;
}

}  // namespace
}  // namespace quillora
