/*
 * Shows the brush panel as a Qt tool window and passes mouse input to TBrushPanel, which decides
 * what it means. Each TPanelResult comes back through Apply, which starts timers, sets tooltip and
 * caption, and redraws. Drawing goes into Image_ first, and paintEvent mostly just copies it, so a
 * change of state shows only after Redraw. One timer repeats a held arrow, the other recomposes
 * the panel while old settings fade out.
 */
#include "app/windows/brush_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include "app/art/art_style.h"
#include "app/art/brush_art.h"
#include "app/language/language.h"
#include "app/windows/brush_selection.h"
#include "app/windows/draw_window.h"
#include "app/windows/tool_window_host.h"
#include "core/settings_store.h"

namespace quillora {

namespace {

// In the order of TBrushBar, like the bars themselves.
constexpr QColor kBarFill[kBrushBars] = {QColor(0x88, 0x88, 0), QColor(0x88, 0x88, 0), QColor(0x88, 0, 0),
                                         QColor(0, 0x88, 0), QColor(0, 0, 0x88)};
constexpr QRect kPreview(36, 18, 78, 80);

}  // namespace

// Panel_ keeps references to the host's brush rows, brush and settings, so the host must outlive
// this window.
TPenWindow2::TPenWindow2(TToolWindowHost& Host, QWidget* Parent)
    : QWidget(Parent, Qt::Tool), Host_(Host),
      Panel_(Host.BrushRows(), Host.Brush(), Host.Settings(), Host.Language().Lookup()) {
  setObjectName("PenWindow2");
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Qt no longer clears the background, so paintEvent must cover the whole widget; Image_ has its
  // fixed size.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves would arrive only with a button down and the hints under the pointer
  // would not update.
  setMouseTracking(true);
  setFixedSize(TBrushPanel::kWidth, TBrushPanel::kHeight);
  Repeat_ = new QTimer(this);
  Repeat_->setInterval(int(TBrushPanel::kRepeatInterval));
  connect(Repeat_, &QTimer::timeout, this, [this] { RepeatStep(); });
  Fade_ = new QTimer(this);
  Fade_->setInterval(int(TBrushPanel::kFadeInterval));
  connect(Fade_, &QTimer::timeout, this, [this] { FadeStep(); });
  // The prefix follows the language; the caption with it.
  Host_.Language().Bind(this, "PenWindow2.BrushInfoPrefix", [this](const QString&) { Redraw(true); });
}

bool TPenWindow2::Replaying() const {
  const TDrawWindow* W = Host_.ActiveDrawWindow();
  return W && W->Engine().Replaying;
}

int32_t TPenWindow2::CurrentPreset() const { return Host_.BrushRows().CurrentPreset(Host_.Brush()); }

void TPenWindow2::SelectToolRow(int32_t Row) { Apply(Panel_.SelectToolRow(Row, Host_.Now())); }

// Keeps the pictures for one pixel ratio. The ratio starts at 0, so the first call draws them all,
// and so does a move to a screen with another ratio.
const TPenWindow2::TArt& TPenWindow2::ArtAt(qreal Ratio) {
  if (Art_.Ratio == Ratio) return Art_;
  Art_.Ratio = Ratio;
  Art_.Background = DrawBrushBackground(Ratio);
  Art_.PreviewBack = DrawPreviewBackground(Ratio);
  Art_.LongBar = DrawBarPicture(100, Ratio);
  Art_.ShortBar = DrawBarPicture(70, Ratio);
  Art_.Knob = DrawBarKnob(Ratio);
  for (int Kind = 0; Kind < kBrushSwitches; ++Kind) {
    Art_.SwitchOn[size_t(Kind)] = DrawSwitchPicture(Kind, true, Ratio);
    Art_.SwitchOff[size_t(Kind)] = DrawSwitchPicture(Kind, false, Ratio);
  }
  Art_.Save = DrawSaveButton(Ratio);
  for (int Row = 0; Row < 4; ++Row) Art_.Icons[size_t(Row)] = DrawToolRowIcon(Row, Ratio);
  for (int N = 0; N < 5; ++N) {
    Art_.Selected[size_t(N)] = DrawPresetButton(true, N + 1, Ratio);
    Art_.Plain[size_t(N)] = DrawPresetButton(false, N + 1, Ratio);
  }
  return Art_;
}

void TPenWindow2::DrawPreview(QPainter& P, qreal Ratio) {
  const TStroke& Brush = Panel_.Brush();
  TDrawWindow* W = Host_.ActiveDrawWindow();
  // The brush as big as it draws on screen: engine pixels are device pixels.
  const double Z = (W ? double(W->Paper().Display().ZoomFactor()) : 1.0) / Ratio;
  P.save();
  P.setClipRect(kPreview);
  P.fillRect(kPreview, QColor(0xE0, 0xE0, 0xE0));
  P.setRenderHint(QPainter::Antialiasing);
  const QPointF C(kPreview.x() + 40, kPreview.y() + 40);
  const double R = Brush.Width * Z;
  // The soft edge is solid up to 60% of the radius and then fades to nothing.
  if (Brush.UsesIfEdge() && Brush.IfEdge) {
    QRadialGradient Soft(C, R);
    Soft.setColorAt(0, QColor(0x80, 0x80, 0x80));
    Soft.setColorAt(0.6, QColor(0x80, 0x80, 0x80));
    Soft.setColorAt(1, QColor(0x80, 0x80, 0x80, 0));
    P.setBrush(Soft);
  } else {
    P.setBrush(QColor(0x80, 0x80, 0x80));
  }
  P.setPen(Qt::NoPen);
  P.drawEllipse(C, R, R);
  if (Brush.UsesMin()) {
    const double M = Brush.Min / 100.0 * Brush.Width * Z;
    P.setBrush(Qt::black);
    P.drawEllipse(C, M, M);
  }
  // The width as a number in the corner, above the circle.
  if (Brush.UsesWidth()) {
    QFont Small = P.font();
    Small.setPixelSize(9);
    P.setFont(Small);
    const QString Width = QString::number(double(Brush.Width), 'g', 3);
    const QRectF Corner = QRectF(kPreview).adjusted(2, 1, -2, -1);
    P.setPen(QColor(0xE0, 0xE0, 0xE0));
    // Four copies shifted by one pixel make a light outline, so the black number stays readable
    // over the circles.
    for (const QPointF& D : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
      P.drawText(Corner.translated(D), Qt::AlignRight | Qt::AlignBottom, Width);
    P.setPen(Qt::black);
    P.drawText(Corner, Qt::AlignRight | Qt::AlignBottom, Width);
  }
  P.restore();
}

void TPenWindow2::DrawCurve(QPainter& P) {
  // The 80 x 80 curve shown at 45 x 45.
  constexpr double Scale = 45.0 / 80;
  const float Gamma = Panel_.Brush().Gamma;
  P.save();
  P.translate(137, 80);
  P.fillRect(QRectF(0, 0, 45, 45), Qt::white);
  P.setPen(QPen(QColor(0x66, 0x66, 0xFF), 0));
  // The guide lines cross at 40 * 45 / 80 = 22.5. The upright one thus stands near X = 159 of the
  // panel, where a drag sets Gamma to 1.
  P.drawLine(QPointF(0, 40 * Scale), QPointF(45, 40 * Scale));
  P.drawLine(QPointF(40 * Scale, 0), QPointF(40 * Scale, 45));
  QPainterPath Curve;
  for (int32_t J = 1; J <= 79; ++J) {
    // The half moves each point to the middle of its pixel before scaling.
    const QPointF At((J + 0.5) * Scale, (TBrushPanel::CurveY(J, Gamma) + 0.5) * Scale);
    if (J == 1)
      Curve.moveTo(At);
    else
      Curve.lineTo(At);
  }
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(Qt::black, 1.1));
  P.setBrush(Qt::NoBrush);
  P.drawPath(Curve);
  P.restore();
}

// Later pictures cover earlier ones, so the order matters: background, icons and tab first, the
// save button's pressed tint last.
void TPenWindow2::Compose(QPainter& P, qreal Ratio) {
  const TArt& Art = ArtAt(Ratio);
  const int32_t Row = Panel_.Row();
  P.drawImage(QPoint(0, 0), Art.Background);
  for (int32_t R = 0; R < 4; ++R) {
    P.drawImage(QPoint(0, 1 + 32 * R), Art.Icons[size_t(R)]);
    if (R != Row) P.fillRect(QRect(0, 1 + 32 * R, 32, 32), QColor(0, 0, 0, 96));
  }
  // The tab around the current row, open towards the panel.
  const int32_t Y0 = 32 * Row;
  const QColor Grey(0x44, 0x44, 0x44), Darker(0x33, 0x33, 0x33);
  P.fillRect(QRect(0, Y0, 33, 1), Grey);
  P.fillRect(QRect(0, Y0 + 31, 33, 1), Grey);
  P.fillRect(QRect(0, Y0, 1, 32), Grey);
  // The edge above and below the tab. For row 2 the spans are 0 to 64 and 96 to 128; for row 0 the
  // upper one and for row 3 the lower one has no height and draws nothing.
  for (const QRect Span : {QRect(0, 0, 1, Y0), QRect(0, Y0 + 32, 1, TBrushPanel::kHeight - Y0 - 32)}) {
    P.fillRect(Span.translated(32, 0), Grey);
    P.fillRect(Span.translated(31, 0), Darker);
  }
  P.drawImage(QPoint(34, 16), Art.PreviewBack);
  DrawPreview(P, Ratio);
  P.drawImage(QPoint(180, 0), Art.Save);
  int32_t X = 35;
  for (int32_t N = 0; N < 5; ++N) {
    const QImage& Button = N == Panel_.SelectedPreset() ? Art.Selected[size_t(N)] : Art.Plain[size_t(N)];
    P.drawImage(QPoint(X, 1), Button);
    // Image width is in device pixels, so it is divided by the ratio. Press counts 24 pixels per
    // button, so the pictures must be that wide to match the clicks.
    X += int32_t(Button.width() / Button.devicePixelRatio());
  }
  DrawCurve(P);
  for (int32_t B = 0; B < kBrushBars; ++B) {
    const auto Which = TBrushBar(B);
    const TMyBarImage& Bar = TBrushPanel::Bar(Which);
    const QImage& Picture = Bar.Width() == 100 ? Art.LongBar : Art.ShortBar;
    if (Panel_.Uses(Which))
      Bar.DrawValue(P, Picture, Art.Knob, Panel_.KnobPosition(Which), kBarFill[B]);
    else
      Bar.DrawDisabled(P, Picture);
  }
  for (int32_t S = 0; S < kBrushSwitches; ++S) {
    const TOnOffClickImage& Switch = TBrushPanel::Switch(S);
    if (Panel_.UsesSwitch(S))
      Switch.Draw(P, Art.SwitchOn[size_t(S)], Art.SwitchOff[size_t(S)], Panel_.SwitchOn(S));
    else
      Switch.DrawDisabled(P, Art.SwitchOff[size_t(S)]);
  }
  if (Panel_.SavePressed()) P.fillRect(QRect(180, 0, 18, 18), QColor(0xFF, 0, 0, 128));
}

void TPenWindow2::Redraw(bool Caption) {
  ComposeImage();
  update();
  if (Caption) setWindowTitle(QString::fromStdString(Panel_.ToolCaptionText()));
}

// Builds a new picture and swaps it in when done. The inner block ends the painter before the
// image is moved.
void TPenWindow2::ComposeImage() {
  const qreal Ratio = devicePixelRatioF();
  QImage Image = NewPicture(TBrushPanel::kWidth, TBrushPanel::kHeight, Ratio);
  {
    QPainter P(&Image);
    Compose(P, Ratio);
    if (const std::optional<uint8_t> Opacity = Panel_.FadeOpacity(Host_.Now()); Opacity && !FadeCopy_.isNull()) {
      P.setOpacity(*Opacity / 255.0);
      // The copy was taken without the icon column, so it goes back at X = 32.
      P.drawImage(QPoint(32, 0), FadeCopy_);
    } else {
      // The fade timer has no other stop: the first picture composed after the fade ends it.
      Fade_->stop();
    }
  }
  Image_ = std::move(Image);
}

// The order matters: the fade copy must be taken before Redraw replaces Image_. A caption text
// wins over the tool's name, which Redraw sets only when there is no text.
void TPenWindow2::Apply(const TPanelResult& Result) {
  if (Result.FadeStarted) {
    // The panel as it stood, from the icons' edge on, fades out over the new one.
    const qreal Ratio = Image_.isNull() ? devicePixelRatioF() : Image_.devicePixelRatio();
    // QImage::copy counts device pixels: at ratio 1.5 the copy starts at 48 and is 252 wide.
    // Setting the ratio afterwards makes it draw at its logical size.
    FadeCopy_ = Image_.isNull() ? QImage()
                                : Image_.copy(QRect(int(32 * Ratio), 0, int((TBrushPanel::kWidth - 32) * Ratio),
                                                    int(TBrushPanel::kHeight * Ratio)));
    FadeCopy_.setDevicePixelRatio(Ratio);
    Fade_->start();
  }
  if (Result.RepeatStarted) Repeat_->start();
  if (Result.Hint) setToolTip(QString::fromStdString(*Result.Hint));
  if (Result.Redraw || Result.ToolCaption) Redraw(Result.ToolCaption && !Result.Caption);
  if (Result.Caption) setWindowTitle(QString::fromStdString(*Result.Caption));
}

// Stops itself once the panel no longer repeats.
void TPenWindow2::RepeatStep() {
  if (!Panel_.Repeating()) {
    Repeat_->stop();
    return;
  }
  Apply(Panel_.RepeatTick(Host_.Now()));
}

void TPenWindow2::FadeStep() { Redraw(false); }

void TPenWindow2::paintEvent(QPaintEvent*) {
  // Composes here only before the first Redraw or after the pixel ratio has changed.
  if (Image_.isNull() || Image_.devicePixelRatio() != devicePixelRatioF()) ComposeImage();
  QPainter P(this);
  P.drawImage(QPoint(0, 0), Image_);
}

void TPenWindow2::mousePressEvent(QMouseEvent* Event) {
  // A press would bring back the program's own brush and edit it, so it is ignored during a
  // replay.
  if (Replaying()) return;
  const QPoint At = Event->position().toPoint();
  Apply(Panel_.Press(At.x(), At.y(), Host_.Now()));
}

void TPenWindow2::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint At = Event->position().toPoint();
  Apply(Panel_.Move(At.x(), At.y()));
}

void TPenWindow2::mouseReleaseEvent(QMouseEvent*) {
  Repeat_->stop();
  Apply(Panel_.Release());
}

void TPenWindow2::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Runs before the press, so that selecting the row takes the newly switched blur kind.
  Panel_.DoubleClick();
  // The second click's press comes as the double click: it selects the row again.
  mousePressEvent(Event);
}

// Keys go on to the host, so they still reach the program while this window has the focus.
void TPenWindow2::keyPressEvent(QKeyEvent* Event) { Host_.KeyDown(Event->key()); }
void TPenWindow2::keyReleaseEvent(QKeyEvent*) { Host_.KeyUp(); }

QRect TPenWindow2::DefaultFrame() const {
  // QRect::right() is the last pixel inside, hence the + 1: an area ending at 1919 and a frame 210
  // wide give X = 1710.
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize Frame = frameGeometry().size();
  return QRect(QPoint(Area.right() + 1 - Frame.width(), Area.bottom() + 1 - Frame.height()), Frame);
}

void TPenWindow2::PlaceDefault() { move(DefaultFrame().topLeft()); }

// Starts from the default place, so a coordinate missing from the settings keeps its default
// value.
void TPenWindow2::Place(const SettingsStore& Settings) {
  PlaceDefault();
  QPoint At = pos();
  if (const auto X = Settings.ReadInt("", "PenX")) At.setX(*X);
  if (const auto Y = Settings.ReadInt("", "PenY")) At.setY(*Y);
  move(At);
}

// pos() and move() both count from the frame's corner, so saving and placing again does not shift
// the window.
void TPenWindow2::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteInt("", "PenX", pos().x());
  Settings.WriteInt("", "PenY", pos().y());
}

}  // namespace quillora
