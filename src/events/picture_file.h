#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillora {

class TEventPacket;
class TPaper;

// ---- the picture file (.wpb) ----
//
// Little-endian throughout: a 32-byte header; for each layer from the bottom
// an 8-byte record, the 32-bit length of its encoded pixels and those bytes;
// then the document's recording, ending with evEnd.

inline constexpr char kPictureMagic[4] = {'W', 'P', 'B', '2'};
// The older magic the open routine lets through and the loader refuses.
inline constexpr char kOldPictureMagic[4] = {'W', 'P', 'B', ' '};
inline constexpr int32_t kPictureHeaderBytes = 32;
inline constexpr int32_t kLayerRecordBytes = 8;
inline constexpr int32_t kMaxPictureLayers = 24;
inline constexpr int32_t kMaxPictureSide = 5000;
// Longest run and longest literal block the encoder writes.
inline constexpr int32_t kMaxBlockPixels = 120;

// Texts shown in every language.
inline constexpr const char* kUnknownFormatText = "未知の形式です！";
inline constexpr const char* kWarningTitle = "警告";
inline constexpr const char* kBrokenEventDataText = "イベントデータ部が壊れています。イベントデータ出力は無効です。";

// Outcome of loading or saving. Message is the text the program shows (the
// fixed Japanese texts where there are any); Detail says in English what
// exactly happened, for the command-line tool.
struct TPictureResult {
  bool Ok = false;
  std::string Message;
  std::string Detail;
  // A picture that loaded, but whose recording was unusable: Message holds
  // kBrokenEventDataText, the packet was cleared and the paper is converted.
  bool RecordingRejected = false;

  static TPictureResult Success() { return {true, {}, {}, false}; }
  static TPictureResult Failure(std::string Message, std::string Detail) {
    return {false, std::move(Message), std::move(Detail), false};
  }
};

// ---- pixel blocks ----
// Pixels are taken to their 24 colour bits and written red, green, blue.
// Run block: count 1..120, one pixel. Literal block: 255 - n for n in
// 1..120, then n pixels. A literal ends at the first pixel equal to its
// predecessor, which starts the next block.

// Bytes the encoding of Count pixels can take at most.
size_t EncodedPixelBound(int64_t Count);
// Encodes Count pixels into Out, which holds EncodedPixelBound(Count)
// bytes; returns the number of bytes written.
size_t EncodePicturePixels(const uint32_t* Pixels, int64_t Count, uint8_t* Out);
// The same a part at a time: encodes the blocks of Pixels[0..Count) that
// the pixels after Count cannot change (all of them when Last), sets Used
// to the pixels they hold and returns their bytes. The caller hands the
// remaining pixels in again at the front of the next part, so the bytes are
// those of encoding the whole sequence at once.
size_t EncodeSettledBlocks(const uint32_t* Pixels, int64_t Count, bool Last, uint8_t* Out, int64_t& Used);
std::vector<uint8_t> EncodePicturePixels(const uint32_t* Pixels, int64_t Count);

// Readers take any count byte 0..124 as a run of that many pixels and
// 125..255 as a literal block of 255 - byte pixels. Data must fill exactly
// Count pixels: blocks cut short, blocks that run past Count pixels and data
// that end before Count pixels are filled are refused (Reason says which).
bool CheckPicturePixels(const uint8_t* Data, size_t Size, int64_t Count, std::string* Reason = nullptr);
// Decodes into Out[0..Count) as 0xFFRRGGBB with the same checks; on refusal
// Out may be partly written.
bool DecodePicturePixels(const uint8_t* Data, size_t Size, uint32_t* Out, int64_t Count, std::string* Reason = nullptr);

// Decodes the blocks of one layer a part at a time, with the checks above.
// More of the pixel data, for a reader that does not hold them whole.
class TPixelDataFeed {
 public:
  virtual ~TPixelDataFeed() = default;
  // Keeps the bytes [Pos, Size) of the window at its front and appends what
  // follows them; Data and Size then describe the new window, Pos is 0.
  // False when nothing follows (the window is left as it was). The window
  // must hold at least 394 bytes, the largest block.
  virtual bool More(const uint8_t*& Data, size_t& Size, size_t& Pos) = 0;
};

class TPicturePixelReader {
 public:
  TPicturePixelReader(const uint8_t* Data, size_t Size, int64_t Count) : Data_(Data), Size_(Size), Count_(Count) {}
  // Starts from an empty window that Feed fills, a part at a time.
  TPicturePixelReader(TPixelDataFeed& Feed, int64_t Count) : Data_(nullptr), Size_(0), Count_(Count), Feed_(&Feed) {}
  // The next N pixels, as 0xFFRRGGBB, into Out (null: only checked). False
  // when the data cannot give them; Reason says why.
  bool Read(uint32_t* Out, int64_t N, std::string* Reason = nullptr);
  // Once all Count pixels are read: false when what follows them holds more.
  bool Finish(std::string* Reason = nullptr);

 private:
  static bool Fail(std::string* Reason, const char* Text);
  bool NextBlock(std::string* Reason);
  // Between blocks only: nothing then points into the window.
  bool Refill() { return Feed_ != nullptr && Feed_->More(Data_, Size_, Pos_); }

  const uint8_t* Data_;
  size_t Size_;
  int64_t Count_;
  size_t Pos_ = 0;
  int64_t Taken_ = 0;  // pixels of the blocks begun so far
  int64_t Left_ = 0;   // of the current block, not yet read
  bool Run_ = false;
  uint32_t RunPixel_ = 0;
  const uint8_t* Literal_ = nullptr;
  TPixelDataFeed* Feed_ = nullptr;
};

// ---- layout ----

struct TPictureHeader {
  uint32_t LayerDataOmitted = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t PaperColor = 0;
  uint8_t TopIndex = 0;
  uint8_t ActiveIndex = 0;
  uint8_t Converted = 0;
  uint32_t EventBytes = 0;
};

struct TPictureLayerRecord {
  uint8_t Mode = 0;
  uint8_t Opacity = 255;
  uint8_t Visible = 1;
  // Where the encoded pixels lie in the file.
  size_t PixelOffset = 0;
  uint32_t PixelBytes = 0;
};

// A picture file checked whole: every length inside the file, every layer's
// pixels filling the canvas exactly.
struct TPictureLayout {
  TPictureHeader Header;
  // Empty when the layer data are omitted (the document then has its one
  // default layer).
  std::vector<TPictureLayerRecord> Layers;
  // The header's active index, or the top layer when it names none.
  int32_t ActiveLayer = 0;
  size_t EventOffset = 0;
};

// Checks the bytes of a picture file without building anything. Refused:
// a magic other than "WPB2" (Message kUnknownFormatText), a cut header,
// sides outside 1..5000, a layer count outside 1..24, a layer mode above 3,
// any length reaching past the end of the file, pixels not filling the
// canvas exactly.
TPictureResult ParsePicture(const uint8_t* Data, size_t Size, TPictureLayout& Out);
// Reads a whole file for ParsePicture.
TPictureResult ReadPictureFile(const std::string& FileName, std::vector<uint8_t>& Bytes);

// The open routine's test: the file starts with "WPB2" or "WPB ".
bool HasPictureMagic(const std::string& FileName);

// ---- save and load on the paper ----

// Writes the document and Packet's recording (with an evEnd appended for
// the file and dropped again afterwards, whatever the outcome). The file is
// written through a temporary and replaces the target only when complete.
// Layers of the reserved mode are stored like the others, as 24-bit pixels.
// Progress, when given, hears after each layer how many of how many are
// written: one call at a time, from any thread.
using TSaveProgress = std::function<void(int32_t Written, int32_t Layers)>;
TPictureResult SavePicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet,
                           const TSaveProgress& Progress = {});

// Reads and checks the whole file first; a refused file builds no document
// and leaves Packet alone. Otherwise the document is built (named FileName),
// recomposited, and the recording is loaded into Packet with its evEnd
// dropped and evResetUndo appended; the undo rings are empty. Converted
// follows the file's flag, and is also set when the file holds no recording
// or an unusable one (then Packet is cleared and RecordingRejected is set).
TPictureResult LoadPicture(TPaper& Paper, const std::string& FileName, TEventPacket& Packet);

}  // namespace quillora
