/*
 * Finds, hides and brings up tooltips for tests. The shown tooltip is looked up among visible
 * top-level widgets by the QTipLabel class. hoverToolTip first clears any old tooltip, then sends
 * a tooltip help event at the widget's centre and waits for a new one.
 */
#include "tests/support/ToolTipLook.h"

#include "tests/support/Wait.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

namespace zrtest {

QLabel* shownToolTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    return nullptr;
}

bool hideToolTip()
{
    QToolTip::hideText();
    return waitUntil([] { return shownToolTip() == nullptr; });
}

QLabel* hoverToolTip(QWidget* widget)
{
    // A tooltip left over from an earlier hover would be taken for the new one, so failing to hide
    // it gives null.
    if (!hideToolTip())
        return nullptr;
    const QPoint at = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    // A tooltip appears at once or not at all.
    waitUntil([] { return shownToolTip() != nullptr; }, 2000);
    return shownToolTip();
}

} // namespace zrtest
