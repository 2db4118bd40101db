/*
 * Draws a pill-shaped checkable button by hand, as its base class supplies only the click, check
 * and focus behaviour. The size hint follows the font and text, and painting reads the button's
 * current state and palette each time, so nothing about the look is stored.
 */
#include "views/DayToggle.h"

#include "views/Style.h"

#include <QFontMetrics>
#include <QPainter>

DayToggle::DayToggle(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DayToggle::sizeHint() const {
    const QFontMetrics metrics(font());
    // Every day's face at least as wide as it is tall, so short names line up.
    const int height = metrics.height() + 10;
    // With a font height of 16 the height is 26; text 8 wide gives 22, so the width becomes 26
    // too.
    return {std::max(height, metrics.horizontalAdvance(text()) + 14), height};
}

void DayToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = face.height() / 2;

    QColor fill =
        isChecked() ? pal.color(QPalette::Highlight) : Style::color(Style::Tone::Secondary, pal);
    // Off, the fill is a faint tint that doubles while pressed; on, it stays opaque and darkens
    // instead.
    if (!isChecked())
        fill.setAlphaF(isDown() ? 0.3 : 0.15);
    else if (isDown())
        fill = fill.darker(115);
    // Scales the alpha already chosen, so off (0.15 to 0.075) and on (1 to 0.5) still differ when
    // disabled.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(face, radius, radius);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the pen's width keeps the ring inside the face.
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(face.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }

    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    painter.setPen(isChecked() ? pal.color(group, QPalette::HighlightedText)
                               : pal.color(group, QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
