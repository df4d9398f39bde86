/*
 * Measures how text stands out in a grabbed image, using relative luminance. The ground is the
 * colour faceColour reports for the area. The ink is found by ranking every pixel by its contrast
 * ratio against that ground. textContrast and textInk both rest on inkOf; markedRed tests whether
 * the ink or the ground is a strong red; darkDesktopPalette builds a fixed dark palette.
 */
#include "tests/support/TextContrast.h"

#include "tests/support/ButtonLook.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace zrtest {

namespace {

// Turns an 8-bit sRGB channel into linear light: a straight segment near black, a 2.4 power curve
// above it. 0 gives 0 and 255 gives 1.
double channel(int v)
{
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The strongest ink pixels that must agree: a text stroke has many of them.
constexpr int kInkPixels = 8;

// A null area means the whole image. The ratio comes back through the pointer, and the colour
// returned is the ink.
QColor inkOf(const QImage& image, const QRect& area, double* ratio)
{
    const QImage part = (area.isNull() ? image : image.copy(area)).convertToFormat(QImage::Format_RGB32);
    const QColor ground(faceColour(part));
    QVector<QPair<double, QRgb>> pixels;
    pixels.reserve(part.width() * part.height());
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QRgb p = part.pixel(x, y);
            pixels.append({contrastRatio(QColor(p), ground), p});
        }
    // Fewer than eight pixels in total: the ratio is 1 and the ground itself is returned as the
    // ink.
    if (pixels.size() < kInkPixels) {
        *ratio = 1.0;
        return ground;
    }
    // A partial sort, strongest first, puts the eighth-strongest pixel at index 7. Up to seven
    // stray pixels of higher contrast therefore cannot set the result alone.
    std::nth_element(pixels.begin(), pixels.begin() + (kInkPixels - 1), pixels.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    *ratio = pixels.at(kInkPixels - 1).first;
    return QColor(pixels.at(kInkPixels - 1).second);
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offset bounds the ratio: black on white gives 1.05 / 0.05 = 21; equal colours give
    // 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double textContrast(const QImage& image, const QRect& area)
{
    double ratio = 1.0;
    inkOf(image, area, &ratio);
    return ratio;
}

QColor textInk(const QImage& image, const QRect& area)
{
    double ratio = 1.0;
    return inkOf(image, area, &ratio);
}

QColor textGround(const QImage& image, const QRect& area)
{
    // Crops the area the same way as inkOf but does not convert it to RGB32 before faceColour.
    return QColor(faceColour(area.isNull() ? image : image.copy(area)));
}

bool looksRed(const QColor& c)
{
    // Hue within 15 degrees of pure red on either side, saturation above 90 and value above 120
    // out of 255. Grey has hue -1, which passes the hue test, but its saturation of 0 fails.
    return (c.hsvHue() < 15 || c.hsvHue() > 345) && c.hsvSaturation() > 90 && c.value() > 120;
}

bool markedRed(const QImage& image, const QRect& area)
{
    return looksRed(textInk(image, area)) || looksRed(textGround(image, area));
}

QPalette darkDesktopPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xf0, 0xf0, 0xf0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

} // namespace zrtest
