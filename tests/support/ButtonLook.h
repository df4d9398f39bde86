#pragma once

#include <QImage>
#include <QString>

namespace zrtest {

// Pixels whose colour differs between two pictures of the same size.
int differingPixels(const QImage& a, const QImage& b);

// The colour most pixels of the picture have: the face of a grabbed button.
QRgb faceColour(const QImage& image);

// Why a grab of a disabled button does not look disabled beside a grab of it enabled, or an
// empty text when it does: the same size, the face of another colour (most pixels differ), and
// paler (less saturated).
QString disabledLookFault(const QImage& enabled, const QImage& disabled);

} // namespace zrtest
