#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/block_image.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"
#include "events/picture_file.h"

namespace quillora {

class TPaper;

// A document as it stood when a save began: its layers share their pixel
// tiles with the live ones (a reference per tile), so taking it is cheap and
// later edits of the live document never reach it.
class TDocumentSnapshot {
 public:
  TDocumentSnapshot(const TPaper& Paper, const TEventPacket& Packet);
  TDocumentSnapshot(const TDocumentSnapshot&) = delete;
  TDocumentSnapshot& operator=(const TDocumentSnapshot&) = delete;

  // A paper holding the snapshot, for the writers that take one; its
  // composite is made from the layers only when asked for.
  void Rebuild(TPaper& Out, bool WithComposite) const;
  TEventPacket& Packet() { return Packet_; }

 private:
  std::string Name_;
  int32_t Width_ = 0, Height_ = 0;
  uint32_t PaperColour_ = 0;
  int32_t Active_ = 0;
  bool Converted_ = false;
  // What the writers read of a layer; thumbnails and undo stay behind.
  struct TLayerCopy {
    TBlendMode Mode = bmMultiply;
    uint8_t Opacity = 0;
    uint8_t Visible = 0;
    TBlockImage Pixels;
  };
  std::vector<TLayerCopy> Layers_;
  TEventPacket Packet_;
};

// Writes a snapshot to a file on a thread of its own, which spreads the
// encoding over the workers; Done runs on the thread that started it once
// the file is written or refused. The destructor waits for the writing to
// end, so a file is never left half written by a program that closes.
class TBackgroundSave {
 public:
  // .ora is written as a layered exchange file, other names as SaveImage does.
  TBackgroundSave(std::unique_ptr<TDocumentSnapshot> Snapshot, std::string FileName, int JpegQuality,
                  std::function<void()> Done);
  ~TBackgroundSave() { Wait(); }
  TBackgroundSave(const TBackgroundSave&) = delete;
  TBackgroundSave& operator=(const TBackgroundSave&) = delete;

  // Waits for the writing to end and gives its outcome.
  const TPictureResult& Wait();
  // How much is written, 0..100; -1 for the kinds that cannot tell.
  int32_t Percent() const { return Percent_; }

 private:
  TPictureResult Write();

  std::unique_ptr<TDocumentSnapshot> Snapshot_;
  std::string FileName_;
  int JpegQuality_;
  std::function<void()> Done_;
  TPictureResult Result_;  // the writer's until it is joined
  std::atomic<int32_t> Percent_ = -1;
  // Lives on the starting thread; the finished writer posts Done through it.
  QObject Receiver_;
  std::thread Writer_;
};

// While it lives, the user's input to every window is dropped and windows
// refuse to close; painting, timers and the network go on.
class TInputPause : public QObject {
 public:
  TInputPause();
  ~TInputPause() override;
  TInputPause(const TInputPause&) = delete;
  TInputPause& operator=(const TInputPause&) = delete;

 protected:
  bool eventFilter(QObject* Target, QEvent* Event) override;
};

}  // namespace quillora
