#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

namespace zrtest {

// Contrast ratio of two colours as the accessibility guidelines define it: 1 (same
// lightness) to 21 (black on white). 4.5 is the least for normal text to read well.
double contrastRatio(const QColor& a, const QColor& b);

// How well the text in a grabbed area stands out from its ground: the ground is the colour
// most pixels have, the ink the pixels farthest from it in lightness (the few strongest ones
// counted together, so that a stray pixel makes no text). 1 when the area is blank.
double textContrast(const QImage& image, const QRect& area = QRect());

// The ink colour found by textContrast, and the ground.
QColor textInk(const QImage& image, const QRect& area = QRect());
QColor textGround(const QImage& image, const QRect& area = QRect());

// A clear red, light or deep, as a failure is marked.
bool looksRed(const QColor& colour);

// Whether a text in the area is marked in red: its ink or its ground.
bool markedRed(const QImage& image, const QRect& area);

// A desktop's dark palette (dark windows, light text, dark tooltips), as a dark theme sets it.
QPalette darkDesktopPalette();

} // namespace zrtest
