#pragma once

#include <QWidget>

class QPaintEvent;

// A plain widget of the download window's family whose background follows its style sheet: a
// bare QWidget subclass ignores "background" unless it paints itself through the style.
class Centralwidget_zrdownload : public QWidget
{
    Q_OBJECT

public:
    explicit Centralwidget_zrdownload(QWidget* parent = nullptr);
    ~Centralwidget_zrdownload() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
