// Redraws the window's pictures: draw-pictures OUTPUT_FOLDER
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVector>
#include <cstdio>

#include "tools/pictures/pixel_font.h"

namespace {

using velmora::pictures::BlockTextWidth;
using velmora::pictures::DrawBlockText;
using velmora::pictures::DrawText;
using velmora::pictures::TextWidth;

const QColor kLight(214, 214, 214);
const QColor kWhite(255, 255, 255);
const QColor kFace(140, 140, 140);

// A grey face with a light top-left edge and a dark bottom-right edge.
QImage Bevelled(int width, int height, QColor face = kFace) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(face);
  QPainter painter(&image);
  painter.setPen(QColor(200, 200, 200));
  painter.drawLine(0, 0, width - 1, 0);
  painter.drawLine(0, 0, 0, height - 1);
  // Drawn after the light edges, so the two corners they share, bottom left and top right, end up
  // dark.
  painter.setPen(QColor(40, 40, 40));
  painter.drawLine(0, height - 1, width - 1, height - 1);
  painter.drawLine(width - 1, 0, width - 1, height - 1);
  painter.setPen(QColor(100, 100, 100));
  painter.drawLine(1, height - 2, width - 2, height - 2);
  painter.drawLine(width - 2, 1, width - 2, height - 2);
  return image;
}

// A bevelled panel whose face runs from light at the top left to dark at the bottom right.
QImage GradientPanel(int width, int height) {
  QImage image = Bevelled(width, height);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor(150, 150, 150));
  gradient.setColorAt(1, QColor(56, 56, 56));
  // The fill covers 2 to width - 3 across and 2 to height - 3 down, which leaves the outer edges
  // and the inner shadow line of the bevel untouched.
  painter.fillRect(2, 2, width - 4, height - 4, gradient);
  return image;
}

QImage Button(int width, int height, const QString& label) {
  QImage image = Bevelled(width, height);
  // The label is centred as text 7 rows high: in a button 13 high it starts at row (13 - 7) / 2 =
  // 3. A label with a 'g' starts one row higher.
  DrawText(image, (width - TextWidth(label)) / 2, (height - 7) / 2 - (label.contains('g') ? 1 : 0), label, kWhite);
  return image;
}

QImage Lamp(QColor colour) {
  QImage image = Bevelled(15, 13);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(30, 30, 30));
  painter.setBrush(colour);
  // The circle runs from 3.5 to 11.5 across and 2.5 to 10.5 down, so its centre (7.5, 6.5) is the
  // exact middle of the 15 by 13 image.
  painter.drawEllipse(QRectF(3.5, 2.5, 8, 8));
  return image;
}

QImage ControlBar() {
  QImage image = Bevelled(300, 24, QColor(120, 120, 120));
  DrawText(image, 6, 7, "velmora", kLight);
  return image;
}

QImage FormMain() {
  QImage image = GradientPanel(300, 128);
  // Each label sits just right of its lamp; lamps are 15 wide at x 10 and 152,
  // on rows 34, 58 and 82 of the window (the panel starts at row 20).
  const char* left[] = {"stereo sound", "patch changes", "volume levels"};
  const char* right[] = {"pitch bend", "old pitch bend", "dac support"};
  for (int row = 0; row < 3; ++row) {
    // The lamps' rows less the panel's 20 are 14, 38 and 62; the 3 more centres text 7 rows high
    // beside a lamp 13 high.
    const int y = 14 + 24 * row + 3;
    DrawText(image, 30, y, left[row], kLight);
    DrawText(image, 172, y, right[row], kLight);
  }
  return image;
}

QImage Minimize() {
  QImage image = Bevelled(15, 13);
  // The painter is a temporary that ends with this statement, so it is no longer active on the
  // image when that is returned.
  QPainter(&image).fillRect(4, 8, 7, 2, kWhite);
  return image;
}

QImage Close() {
  QImage image = Bevelled(15, 13);
  // Two strokes, each 2 pixels wide, cross over 7 rows: one moves right from x 4, the other left
  // from x 10, and they meet at x 7 when i is 3.
  for (int i = 0; i < 7; ++i) {
    for (int w = 0; w < 2; ++w) {
      image.setPixelColor(4 + i + w, 3 + i, kWhite);
      image.setPixelColor(10 - i + w, 3 + i, kWhite);
    }
  }
  return image;
}

QImage Progress() {
  QImage image = GradientPanel(164, 64);
  const QString label = "converting...";
  DrawText(image, (163 - TextWidth(label)) / 2, (63 - 7) / 2, label, kLight);
  return image;
}

// The product name in grey blocky lettering on black, in the 16 standard colours.
QImage Icon() {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::black);
  const QColor grey(128, 128, 128);
  DrawBlockText(image, (32 - BlockTextWidth("vel", 2)) / 2, 4, "vel", grey, 2);
  DrawBlockText(image, (32 - BlockTextWidth("mora", 2)) / 2, 18, "mora", grey, 2);
  QVector<QRgb> palette;
  for (int i = 0; i < 16; ++i) {
    // Bit 3 picks the brightness, and bits 2, 1 and 0 switch red, green and blue: 12 is 8 + 4 and
    // gives (255, 0, 0).
    const int on = (i & 8) ? 255 : 128;
    palette.append(qRgb((i & 4) ? on : 0, (i & 2) ? on : 0, (i & 1) ? on : 0));
  }
  // The rule above makes 7 a mid grey and 8 a second black, so both are replaced. Entry 8 then
  // equals the grey of the lettering, which needs an exact match in the palette.
  palette[7] = qRgb(192, 192, 192);
  palette[8] = qRgb(128, 128, 128);
  return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

bool Save(const QImage& image, const QString& path) {
  const bool jpeg = path.endsWith(".jpg");
  // 95 is the JPEG quality, and -1 leaves PNG at its default. A path that does not end in .jpg is
  // written as PNG.
  if (image.save(path, jpeg ? "JPEG" : "PNG", jpeg ? 95 : -1)) return true;
  std::fprintf(stderr, "draw-pictures: cannot write '%s'\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw-pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const QImage icon = Icon();
  // The chain stops at the first picture that cannot be written; those saved before it stay in the
  // folder. The folder must already exist, since saving an image does not create it.
  const bool saved = Save(ControlBar(), folder.filePath("controlbar.jpg")) &&
                     Save(FormMain(), folder.filePath("formmain.jpg")) &&
                     Save(Button(50, 13, "about"), folder.filePath("about.jpg")) &&
                     Save(Button(128, 24, "convert"), folder.filePath("convert.jpg")) &&
                     Save(Lamp(QColor(40, 255, 40)), folder.filePath("lamp-on.jpg")) &&
                     Save(Lamp(QColor(20, 70, 20)), folder.filePath("lamp-off.jpg")) &&
                     Save(Bevelled(15, 13), folder.filePath("lamp-disabled.jpg")) &&
                     Save(Minimize(), folder.filePath("minimize.jpg")) && Save(Close(), folder.filePath("close.jpg")) &&
                     Save(Progress(), folder.filePath("converting.jpg")) && Save(icon, folder.filePath("icon.jpg")) &&
                     Save(icon, folder.filePath("velmora.png"));
  return saved ? 0 : 1;
}
