#pragma once

#include <QLabel>

// A label that shows a text too wide for it with an ellipsis in the middle; text() stays
// the whole text, and the whole text is one hover away.
class SqueezeLabel : public QLabel
{
    Q_OBJECT

public:
    explicit SqueezeLabel(QWidget* parent = nullptr);

    // True when the text is wider than the label and is shown shortened.
    bool isSqueezed() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A shortened text without a tooltip of its own shows the whole text on hover.
    bool event(QEvent* event) override;
};
