/*
 * Derives colours, fonts and the panel surface from the palette and font passed in, and keeps no
 * state. isDark picks the variant that color and panel return, and paintPanel fills with panel's
 * colour.
 */
#include "views/Appearance.h"

#include <QPainter>
#include <QRectF>

namespace {

QFont scaled(const QFont& base, qreal factor) {
    QFont font = base;
    // A font set in pixels reports a point size of -1 and is scaled by its pixel size instead, to
    // at least 1: 13 px times 0.85 gives 11.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    return font;
}

} // namespace

namespace Appearance {

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so this splits it in the middle.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(const QPalette& palette, Tone tone) {
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::Primary:
        return palette.color(QPalette::WindowText);
    case Tone::Secondary: {
        QColor text = palette.color(QPalette::WindowText);
        text.setAlphaF(0.6);
        return text;
    }
    case Tone::Error:
        return dark ? QColor(255, 105, 97) : QColor(215, 0, 21);
    case Tone::Success:
        return dark ? QColor(48, 209, 88) : QColor(36, 138, 61);
    case Tone::Accent:
        return dark ? QColor(64, 156, 255) : QColor(0, 113, 227);
    }
    return palette.color(QPalette::WindowText);
}

QColor panel(const QPalette& palette) {
    return isDark(palette) ? palette.color(QPalette::Window).lighter(135)
                           : palette.color(QPalette::Base);
}

void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette.color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 1));
    painter.setBrush(panel(palette));
    // Half a unit in on each side keeps the 1-wide outline inside rect: for a width of 100 it is
    // centred on 0.5 and 99.5.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, 6, 6);
    // Only the hints are restored; the painter keeps this pen and brush.
    painter.setRenderHints(hints);
}

QFont headline(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont caption(const QFont& base) {
    return scaled(base, 0.85);
}

QFont caption2(const QFont& base) {
    return scaled(base, 0.78);
}

QFont medium(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QFont title(const QFont& base) {
    QFont font = scaled(base, 1.3);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace Appearance
