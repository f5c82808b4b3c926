#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace quillora {

class SettingsStore;
class TBrushSelection;
class TDrawWindow;
class TLanguage;
class TStroke;

// What the layer, preview, brush and colour windows need of the program:
// the active drawing window, the one brush and its rows, the settings, the
// texts, the clock, questions and the frame's key handling.
class TToolWindowHost {
 public:
  virtual ~TToolWindowHost() = default;
  virtual TDrawWindow* ActiveDrawWindow() const = 0;
  virtual TStroke& Brush() = 0;
  virtual TBrushSelection& BrushRows() = 0;
  virtual SettingsStore& Settings() = 0;
  virtual TLanguage& Language() = 0;
  virtual uint32_t Now() const = 0;
  // Yes or No.
  virtual bool Confirm(const QString& Text) = 0;
  virtual void Warn(const QString& Title, const QString& Text) = 0;
  // A key went down or up over a tool window: the frame handles it as its own.
  virtual void KeyDown(int Key) = 0;
  virtual void KeyUp() = 0;
  // The frame becomes the active window again after a layer command.
  virtual void ActivateFrame() = 0;
  // A local edit was recorded in the active window's stream.
  virtual void Recorded(TDrawWindow& Window) = 0;
  // The layer window changed the layers: the other windows follow.
  virtual void LayersChanged() = 0;
};

}  // namespace quillora
