#pragma once

#include <QLabel>
#include <QWidget>

namespace zrtest {

// The tooltip shown now, or null.
QLabel* shownToolTip();

// Hides the tooltip shown now and waits until it has gone.
bool hideToolTip();

// Rests the pointer on the middle of the widget as a person would (a tooltip event that goes
// up to the parents until one answers) and returns the tooltip it brings up, or null when
// none appears.
QLabel* hoverToolTip(QWidget* widget);

} // namespace zrtest
