#pragma once

#include <QAbstractButton>

// A small on/off button that shows a short text (a weekday's) on a rounded face, filled with
// the highlight colour while on. Screen readers hear a checkable button.
class DayToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit DayToggle(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
