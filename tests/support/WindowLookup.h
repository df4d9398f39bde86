#pragma once

#include <QApplication>
#include <QProgressBar>
#include <QWidget>

namespace zrtest {

// The first visible top-level window of this class (or of one derived from it).
inline QWidget* visibleWindow(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(className) && w->isVisible())
            return w;
    return nullptr;
}

// Whether an integrity dialog tells the operator that the day's check passed.
inline bool integrityValidated(const QWidget* dialog)
{
    if (!dialog)
        return false;
    for (const QProgressBar* bar : dialog->findChildren<QProgressBar*>())
        if (bar->format() == QStringLiteral("Intégrité validée"))
            return true;
    return false;
}

} // namespace zrtest
