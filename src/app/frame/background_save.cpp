/*
 * Freezes a document, writes the frozen copy to disk from a second thread, and holds back the
 * user's input meanwhile. The snapshot copies the layers and the recording on the calling thread;
 * the writer thread rebuilds a private paper from it and picks the file format by name. The
 * outcome travels back through a result that is read after joining, and completion through an
 * event queued to the starting thread.
 */
#include "app/frame/background_save.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <cctype>

#include "events/image_document.h"
#include "document/layer.h"
#include "events/paper.h"
#include "interchange/ora_file.h"

namespace quillora {

namespace {

// Compares the last four characters without regard to case, so "Cat.ORA" passes. The cast matters
// because tolower is undefined for negative char values.
bool IsOraName(const std::string& Name) {
  if (Name.size() < 4) return false;
  std::string Ext = Name.substr(Name.size() - 4);
  for (char& C : Ext) C = char(std::tolower(static_cast<unsigned char>(C)));
  return Ext == ".ora";
}

}  // namespace

TDocumentSnapshot::TDocumentSnapshot(const TPaper& Paper, const TEventPacket& Packet)
    : Name_(Paper.Name()), Width_(Paper.Width()), Height_(Paper.Height()) {
  const TLayerMng& Layers = *Paper.Layers();
  PaperColour_ = Layers.PaperColor();
  Active_ = Layers.ActiveIndex();
  Converted_ = Paper.Converted();
  Layers_.resize(size_t(Layers.LayerCount()));
  for (int32_t i = 0; i < Layers.LayerCount(); ++i) {
    const TLayer& Source = *Layers.Layer(i);
    TLayerCopy& Copy = Layers_[size_t(i)];
    Copy.Mode = Source.Mode();
    Copy.Opacity = Source.Opacity();
    Copy.Visible = Source.Visible();
    Copy.Pixels.SetSize(Source.Pixels().Width(), Source.Pixels().Height());
    Source.Pixels().CloneTo(Copy.Pixels);
  }
  Packet_.Memory().WriteBlock(Packet.Memory().Memory(), Packet.Memory().Size());
}

void TDocumentSnapshot::Rebuild(TPaper& Out, bool WithComposite) const {
  Out.NewDocument(Name_, Width_, Height_);
  TLayerMng& Layers = *Out.Layers();
  // Starts at 1 because the new document already brings layer 0: three copies need two added
  // layers.
  for (size_t i = 1; i < Layers_.size(); ++i) Layers.AddLayer(Layers_[i].Mode);
  for (size_t i = 0; i < Layers_.size(); ++i) {
    const TLayerCopy& Copy = Layers_[i];
    TLayer& Layer = *Layers.Layer(int32_t(i));
    // Cloned first, so the mode finds the background it already has.
    Copy.Pixels.CloneTo(Layer.Pixels());
    Layer.SetMode(Copy.Mode);
    Layer.SetOpacity(Copy.Opacity);
    Layer.SetVisible(Copy.Visible);
  }
  Layers.SetPaperColor(PaperColour_);
  // Set once the layers exist, so the index refers to a layer that is there.
  Layers.SetActive(Active_);
  Out.SetConverted(Converted_);
  if (WithComposite) Out.RecompositeAll();
}

TBackgroundSave::TBackgroundSave(std::unique_ptr<TDocumentSnapshot> Snapshot, std::string FileName,
                                 int JpegQuality, std::function<void()> Done)
    : Snapshot_(std::move(Snapshot)), FileName_(std::move(FileName)), JpegQuality_(JpegQuality),
      Done_(std::move(Done)) {
  // Started in the body, when the other members are initialised, because the thread uses them at
  // once. Result_ is stored before Done_ is posted.
  Writer_ = std::thread([this] {
    Result_ = Write();
    // Queued to the receiver's thread; dropped if the receiver is gone.
    QMetaObject::invokeMethod(&Receiver_, [this] { Done_(); }, Qt::QueuedConnection);
  });
}

const TPictureResult& TBackgroundSave::Wait() {
  // The destructor calls this again after an explicit Wait, and joining a thread twice would
  // throw. The join also makes Result_ readable here.
  if (Writer_.joinable()) Writer_.join();
  return Result_;
}

TPictureResult TBackgroundSave::Write() {
  const TPictureKind Kind = PictureKindOf(FileName_);
  TPaper Paper;
  // Only the flat formats ask for the composite; the others skip that work.
  Snapshot_->Rebuild(Paper, Kind == TPictureKind::Bmp || Kind == TPictureKind::Jpeg || Kind == TPictureKind::Png);
  if (IsOraName(FileName_)) {
    const TOraResult Written = SaveOra(Paper, FileName_);
    return {Written.Ok, {}, Written.Error, false};
  }
  if (Kind == TPictureKind::Picture) {
    // Leaves -1, so progress counts as known from here on; 3 of 4 layers gives 75.
    Percent_ = 0;
    return SavePicture(Paper, FileName_, Snapshot_->Packet(),
                       [this](int32_t Written, int32_t Layers) { Percent_ = Written * 100 / Layers; });
  }
  return SaveImage(Paper, FileName_, Snapshot_->Packet(), JpegQuality_);
}

TInputPause::TInputPause() { QCoreApplication::instance()->installEventFilter(this); }

TInputPause::~TInputPause() { QCoreApplication::instance()->removeEventFilter(this); }

// Installed on the application, the filter sees events before their targets do, and returning true
// ends delivery.
bool TInputPause::eventFilter(QObject*, QEvent* Event) {
  switch (Event->type()) {
    // Swallowing the event is not enough: a close event starts out accepted, and the widget would
    // still close.
    case QEvent::Close: Event->ignore(); return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
  }
}

}  // namespace quillora
