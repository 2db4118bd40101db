/*
 * Draws a check box as a sliding switch, while the checked state, toggling and keyboard handling
 * stay with QCheckBox. trackSize() and gap() feed both the size hint and the painting, which is
 * how the label and the track fit the space asked for. Painting goes from label to track to knob,
 * with the focus ring last.
 */
#include "views/Switch.h"

#include "views/Style.h"

#include <QPainter>
#include <QPainterPath>

Switch::Switch(const QString& text, Size size, QWidget* parent)
    : QCheckBox(text, parent)
    , m_size(size) {
    if (m_size == Size::Small)
        setFont(Style::font(Style::TextStyle::Caption, font()));
}

QSize Switch::trackSize() const {
    return m_size == Size::Small ? QSize(28, 16) : QSize(36, 20);
}

int Switch::gap() const {
    return text().isEmpty() ? 0 : 8;
}

QSize Switch::sizeHint() const {
    // A Regular switch without a label asks for a width of 0 + 0 + 36 + 4 = 40 and a height of at
    // least 24.
    const QSize track = trackSize();
    const QFontMetrics metrics(font());
    // Room for the focus ring around the track.
    return QSize(metrics.horizontalAdvance(text()) + gap() + track.width() + 4,
                 qMax(metrics.height(), track.height() + 4));
}

QSize Switch::minimumSizeHint() const {
    return sizeHint();
}

bool Switch::hitButton(const QPoint& pos) const {
    // The whole widget takes clicks, because the style's own check box area need not match where
    // the track is painted.
    return rect().contains(pos);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QSize size = trackSize();
    const QRectF track(width() - size.width() - 2, (height() - size.height()) / 2.0, size.width(),
                       size.height());

    painter.setPen(isEnabled() ? pal.color(QPalette::WindowText)
                               : pal.color(QPalette::Disabled, QPalette::WindowText));
    // The label's space ends one gap before the track, matching the sum in sizeHint().
    const QRect textRect(0, 0, int(track.left()) - gap(), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    QColor fill =
        isChecked() ? pal.color(QPalette::Highlight) : Style::color(Style::Tone::Secondary, pal);
    // This replaces the alpha of the Secondary tone instead of multiplying it. An unchecked switch
    // has 0.3, and 0.15 when it is also disabled.
    if (!isChecked())
        fill.setAlphaF(0.3);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = track.height() - 4;
    // The knob keeps 2 units from the track's edge. On a Small track, 28 by 16, it is 12 wide and
    // its left edge moves from 2 to 14.
    const qreal knobX = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    const QRectF knob(knobX, track.top() + 2, knobSize, knobSize);
    painter.setBrush(QColor(255, 255, 255));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The radius grows by the same 1.5 as the rectangle, so the ring stays parallel to the
        // track's round ends.
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
}
