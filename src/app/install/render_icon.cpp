// Build-time tool: renders the program's SVG icon to the PNG sizes the icon
// theme wants, so the installed pictures all come from one drawing.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const QStringList Args = App.arguments();
  if (Args.size() < 4) {
    std::fprintf(stderr, "usage: render_icon ICON.svg OUTDIR SIZE...\n");
    return 2;
  }
  QSvgRenderer Svg(Args[1]);
  if (!Svg.isValid()) {
    std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(Args[1]));
    return 1;
  }
  for (const QString& Side : Args.mid(3)) {
    const int Size = Side.toInt();
    if (Size <= 0) {
      std::fprintf(stderr, "render_icon: bad size %s\n", qPrintable(Side));
      return 2;
    }
    QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing);
    Svg.render(&Painter);
    Painter.end();
    const QString Path = QDir(Args[2]).filePath(QStringLiteral("quillora-%1.png").arg(Size));
    if (!Image.save(Path, "PNG")) {
      std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(Path));
      return 1;
    }
  }
  return 0;
}
