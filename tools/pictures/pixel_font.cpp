/*
 * Renders short strings into a QImage from two bitmap fonts, and measures them. The public
 * functions pick a font table and hand it to the shared Width or Draw, so measuring and drawing
 * use the same advance: glyph width plus one column, times the scale. A character the table lacks,
 * such as an upper-case letter, takes no space and draws nothing, which keeps the two in step.
 */
#include "tools/pictures/pixel_font.h"

#include <map>
#include <vector>

namespace velmora::pictures {
namespace {

using Glyph = std::vector<const char*>;

// Each string is one row, from the top down, and '#' marks an inked pixel. The rows of a glyph
// must be equally long, because GlyphWidth measures the first row alone while Draw reads each row
// to its own end. Widths vary from one column for i to five for m, and g and p have an eighth row
// for the part below the line.
const std::map<QChar, Glyph>& Letters() {
  static const std::map<QChar, Glyph> letters = {
      {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
      {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
      {'c', {"....", "....", ".###", "#...", "#...", "#...", ".###"}},
      {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
      {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
      {'g', {".....", ".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
      {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
      {'i', {"#", ".", "#", "#", "#", "#", "#"}},
      {'l', {"#", "#", "#", "#", "#", "#", "#"}},
      {'m', {".....", ".....", "####.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
      {'n', {"....", "....", "###.", "#..#", "#..#", "#..#", "#..#"}},
      {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
      {'p', {".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
      {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#..."}},
      {'s', {"....", "....", ".###", "#...", ".##.", "...#", "###."}},
      {'t', {".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##"}},
      {'u', {"....", "....", "#..#", "#..#", "#..#", "#..#", ".###"}},
      {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
      {'.', {".", ".", ".", ".", ".", ".", "#"}},
      {' ', {"..", "..", "..", "..", "..", "..", ".."}},
  };
  return letters;
}

const std::map<QChar, Glyph>& BlockLetters() {
  static const std::map<QChar, Glyph> letters = {
      {'v', {"#.#", "#.#", "#.#", "#.#", ".#."}}, {'e', {"###", "#..", "###", "#..", "###"}},
      {'l', {"#..", "#..", "#..", "#..", "###"}}, {'m', {"#.#", "###", "###", "#.#", "#.#"}},
      {'o', {"###", "#.#", "#.#", "#.#", "###"}}, {'r', {"###", "#.#", "##.", "#.#", "#.#"}},
      {'a', {"###", "#.#", "###", "#.#", "#.#"}},
  };
  return letters;
}

int GlyphWidth(const Glyph& glyph) { return static_cast<int>(std::char_traits<char>::length(glyph.front())); }

int Width(const std::map<QChar, Glyph>& font, const QString& text, int scale) {
  int width = 0;
  for (QChar c : text) {
    auto found = font.find(c);
    if (found != font.end()) width += (GlyphWidth(found->second) + 1) * scale;
  }
  // Each glyph added a gap after itself, so the last gap is taken off: two block letters at scale
  // 2 give 8 + 8 - 2 = 14. Text without a known glyph measures 0.
  return width > 0 ? width - scale : 0;
}

void Draw(const std::map<QChar, Glyph>& font, QImage& image, int x, int y, const QString& text, QColor colour,
          int scale) {
  for (QChar c : text) {
    auto found = font.find(c);
    if (found == font.end()) continue;
    const Glyph& glyph = found->second;
    for (std::size_t row = 0; row < glyph.size(); ++row) {
      for (int column = 0; glyph[row][column] != '\0'; ++column) {
        if (glyph[row][column] != '#') continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int px = x + column * scale + dx;
            const int py = y + static_cast<int>(row) * scale + dy;
            // Clips pixel by pixel, so text that overlaps the image's edge is still drawn in part.
            if (image.rect().contains(px, py)) image.setPixelColor(px, py, colour);
          }
        }
      }
    }
    x += (GlyphWidth(glyph) + 1) * scale;
  }
}

}  // namespace

int TextWidth(const QString& text) { return Width(Letters(), text, 1); }

void DrawText(QImage& image, int x, int y, const QString& text, QColor colour) {
  Draw(Letters(), image, x, y, text, colour, 1);
}

void DrawBlockText(QImage& image, int x, int y, const QString& text, QColor colour, int scale) {
  Draw(BlockLetters(), image, x, y, text, colour, scale);
}

int BlockTextWidth(const QString& text, int scale) { return Width(BlockLetters(), text, scale); }

}  // namespace velmora::pictures
