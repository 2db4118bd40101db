/*
 * Draws a ring of spokes whose strongest one moves on with each 100 ms tick, a full turn in 0.8 s.
 * Showing the widget starts the timer and hiding it stops it; timerEvent advances m_step, from
 * which paintEvent works out each spoke's opacity.
 */
#include "views/BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("In progress"));
}

QSize BusyIndicator::sizeHint() const {
    return QSize(m_diameter, m_diameter);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start(100, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_diameter / 2.0;
    painter.translate(radius, radius);
    QColor color = palette().color(QPalette::WindowText);
    const qreal width = qMax(1.5, m_diameter / 9.0);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is the darkest; the others fade behind it.
        const int age = (m_step - i + spokes) % spokes;
        // At step 2, spoke 2 has age 0 and alpha 1.0, spoke 1 has age 1 and about 0.89, and spoke
        // 3 has age 7 and 0.2.
        color.setAlphaF(1.0 - 0.8 * age / (spokes - 1));
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / spokes;
        // Angle 0 points up and angles grow clockwise, as y grows downwards.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // Ends half a pen width early so that the round cap stays within the widget.
        painter.drawLine(direction * radius * 0.45, direction * (radius - width / 2));
    }
}
