// The small lower-case lettering of the pictures, drawn pixel by pixel so the
// pictures come out the same wherever they are redrawn.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace velmora::pictures {

// Width in pixels of `text` in the 7-pixel lettering (one pixel between letters).
int TextWidth(const QString& text);

// Draws `text` with its top-left corner at x, y; descenders reach 2 rows lower.
void DrawText(QImage& image, int x, int y, const QString& text, QColor colour);

// Draws `text` in the blocky 3 x 5 lettering of the icon, each pixel `scale` wide.
void DrawBlockText(QImage& image, int x, int y, const QString& text, QColor colour, int scale);
int BlockTextWidth(const QString& text, int scale);

}  // namespace velmora::pictures
