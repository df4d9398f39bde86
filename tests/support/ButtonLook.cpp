/*
 * Judges whether a grab of a disabled button looks disabled, by comparing it pixel by pixel with a
 * grab of the same button enabled. disabledLookFault checks three rules in order: the sizes must
 * match, more than half of the pixels must differ, and the most common colour of the disabled grab
 * must be less saturated. It returns the first rule broken as text, or an empty string when all
 * three hold.
 */
#include "tests/support/ButtonLook.h"

#include <QColor>
#include <QHash>

namespace zrtest {

// Walks only the area of a, so b is expected to be at least as large as a.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

QRgb faceColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    // Keeps the first colour that reaches the highest count. When counts tie, the winner depends
    // on the hash's iteration order.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

QString disabledLookFault(const QImage& enabled, const QImage& disabled)
{
    if (disabled.size() != enabled.size())
        return QStringLiteral("the two grabs differ in size");
    const int all = enabled.width() * enabled.height();
    const int differ = differingPixels(enabled, disabled);
    // Exactly half is not enough: 100 differing pixels out of 200 fails.
    if (differ <= all / 2)
        return QStringLiteral("%1 of %2 pixels differ").arg(differ).arg(all);
    const QColor on(faceColour(enabled));
    const QColor off(faceColour(disabled));
    if (off.hsvSaturation() >= on.hsvSaturation())
        return QStringLiteral("the disabled face %1 is not paler than %2").arg(off.name(), on.name());
    return QString();
}

} // namespace zrtest
