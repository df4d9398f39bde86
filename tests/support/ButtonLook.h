#pragma once

#include <QImage>

namespace zrtest {

// Pixels whose colour differs between two pictures of the same size.
int differingPixels(const QImage& a, const QImage& b);

// The colour most pixels of the picture have: the face of a grabbed button.
QRgb faceColour(const QImage& image);

} // namespace zrtest
