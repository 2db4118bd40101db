/*
 * Paints a line by filling the whole widget, which the constructor fixes at a thickness of 1 and
 * lets the layout stretch along the given orientation.
 */
#include "views/Divider.h"

#include "views/Style.h"

#include <QPainter>

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Style::withOpacity(Style::Tone::Primary, 0.15, palette()));
}
