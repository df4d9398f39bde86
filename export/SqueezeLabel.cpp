/*
 * Shortens the text with an ellipsis in the middle when it is wider than the contents rectangle.
 * When the label has no tooltip of its own, hovering shows the whole text as a tooltip.
 */
#include "export/SqueezeLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

SqueezeLabel::SqueezeLabel(QWidget* parent)
    : QLabel(parent)
{
}

bool SqueezeLabel::isSqueezed() const
{
    return QFontMetrics(font()).horizontalAdvance(text()) > contentsRect().width();
}

bool SqueezeLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isSqueezed()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        // Handled here, so QLabel's own tooltip handling does not run for this event.
        return true;
    }
    return QLabel::event(event);
}

void SqueezeLabel::paintEvent(QPaintEvent* event)
{
    if (!isSqueezed()) {
        QLabel::paintEvent(event);
        return;
    }
    const QFontMetrics fm(font());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()), fm.elidedText(text(), Qt::ElideMiddle, width()));
}
