/*
 * Constructs the widget with no setup of its own, writes one log line when it is destroyed, and
 * paints only the style's plain-widget primitive over its whole area.
 */
#include "export/Centralwidget_zrdownload.h"

#include "app/Log.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

Centralwidget_zrdownload::Centralwidget_zrdownload(QWidget* parent)
    : QWidget(parent)
{
}

Centralwidget_zrdownload::~Centralwidget_zrdownload()
{
    write_log(QStringLiteral("[INFO] Download Presentation :: destruct"));
}

void Centralwidget_zrdownload::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    // initFrom copies this widget's rectangle, palette and state, so the style paints for this
    // widget.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
