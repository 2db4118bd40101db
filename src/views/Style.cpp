#include "views/Style.h"

#include <QFontInfo>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char toneProperty[] = "tallowickTone";
constexpr qreal bodyPoints = 13;

QColor named(Style::Tone tone) {
    switch (tone) {
    case Style::Tone::Orange:
        return QColor(255, 149, 0);
    case Style::Tone::Green:
        return QColor(52, 199, 89);
    case Style::Tone::Blue:
        return QColor(10, 132, 255);
    case Style::Tone::Gray:
        return QColor(142, 142, 147);
    case Style::Tone::White:
        return QColor(255, 255, 255);
    case Style::Tone::Clear:
        return QColor(0, 0, 0, 0);
    default:
        return QColor();
    }
}

// The colour the tones derive from: that of the nearest ancestor that carries no tone itself.
QPalette basePalette(const QWidget* widget) {
    const QWidget* base = widget->parentWidget();
    while (base && base->property(toneProperty).isValid())
        base = base->parentWidget();
    return base ? base->palette() : widget->palette();
}

void applyTone(QWidget* widget, Style::Tone tone, const QPalette& base) {
    QPalette palette = widget->palette();
    const QColor colour = Style::color(tone, base);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

} // namespace

namespace Style {

QColor color(Tone tone, const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
    case Tone::Primary:
        return text;
    case Tone::Secondary:
        text.setAlphaF(text.alphaF() * 0.6);
        return text;
    case Tone::Tertiary:
        text.setAlphaF(text.alphaF() * 0.38);
        return text;
    default:
        return named(tone);
    }
}

QColor withOpacity(Tone tone, qreal opacity, const QPalette& palette) {
    QColor colour = color(tone, palette);
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QFont font(TextStyle style, const QFont& base) {
    switch (style) {
    case TextStyle::Body:
        return systemFont(13, base);
    case TextStyle::Headline: {
        QFont headline = systemFont(13, base);
        headline.setBold(true);
        return headline;
    }
    case TextStyle::Subheadline:
        return systemFont(11.5, base);
    case TextStyle::Caption:
        return systemFont(10.5, base);
    case TextStyle::Caption2:
        return systemFont(10, base);
    }
    return base;
}

QFont systemFont(qreal points, const QFont& base) {
    QFont scaled = base;
    const int basePixels = QFontInfo(base).pixelSize();
    scaled.setPixelSize(qMax(1, qRound(points * basePixels / bodyPoints)));
    return scaled;
}

void setTone(QWidget* widget, Tone tone) {
    widget->setProperty(toneProperty, QVariant::fromValue(int(tone)));
    applyTone(widget, tone, basePalette(widget));
}

void reapplyTones(QWidget* root) {
    // The root hears of a new palette before its children have it, so it is the base for all.
    const QPalette base = root->palette();
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QVariant tone = widget->property(toneProperty);
        if (tone.isValid())
            applyTone(widget, Tone(tone.toInt()), base);
    }
}

} // namespace Style
