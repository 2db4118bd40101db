#pragma once

#include <QWidget>

// The rounded surface that settings rows and lists sit on.
class PanelSurface : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
