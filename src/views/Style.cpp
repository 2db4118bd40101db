/*
 * Turns a palette and a base font into the concrete colours, font sizes and panel surface that
 * views paint with. A tone first becomes a colour, either a fixed hue chosen by the window's
 * lightness or the palette's text colour at some alpha; textColor() then has readable() shift its
 * lightness until the contrast suffices on both window and panel. Fonts are scaled from the base
 * font's resolved pixel size. Nothing is cached, so callers ask again after a palette or font
 * change.
 */
#include "views/Style.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr qreal bodyPoints = 13;

struct Hue {
    QColor light;
    QColor dark;
};

// The hierarchical tones have no hue of their own; the empty result sends color() to the palette's
// text colour.
std::optional<Hue> named(Style::Tone tone) {
    switch (tone) {
    case Style::Tone::Orange:
        return Hue{QColor(255, 149, 0), QColor(255, 149, 0)};
    case Style::Tone::Green:
        return Hue{QColor(52, 199, 89), QColor(48, 209, 88)};
    case Style::Tone::Blue:
        return Hue{QColor(10, 132, 255), QColor(64, 156, 255)};
    case Style::Tone::Red:
        return Hue{QColor(215, 0, 21), QColor(255, 105, 97)};
    case Style::Tone::Gray:
        return Hue{QColor(142, 142, 147), QColor(142, 142, 147)};
    case Style::Tone::White:
        return Hue{QColor(255, 255, 255), QColor(255, 255, 255)};
    case Style::Tone::Clear:
        return Hue{QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
    default:
        return std::nullopt;
    }
}

// A channel of sRGB in linear light, as WCAG defines relative luminance.
double linear(double channel) {
    // A channel of 0.5 gives about 0.214, so averaging raw channel values would overrate mid
    // tones.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

} // namespace

namespace Style {

// Sorting by luminance makes the argument order irrelevant, and the 0.05 terms keep black from
// dividing by zero. Alpha is ignored, so a translucent colour has to go through composed() first.
double contrastRatio(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor composed(const QColor& top, const QColor& bottom) {
    const qreal alpha = top.alphaF();
    // Black at alpha 0.6 over white gives 0 * 0.6 + 1 * 0.4 = 0.4 in each channel.
    const auto mix = [alpha](qreal over, qreal under) {
        return over * alpha + under * (1 - alpha);
    };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

QColor textOn(const QColor& background) {
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // The two ratios meet near a luminance of 0.18; a tie goes to black.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

QColor readable(const QColor& colour, const QList<QColor>& backgrounds, double ratio) {
    if (backgrounds.isEmpty())
        return colour;
    const auto worst = [&](const QColor& candidate) {
        double lowest = 21;
        for (const QColor& background : backgrounds)
            lowest = std::min(lowest, contrastRatio(candidate, background));
        return lowest;
    };
    // Towards black on light backgrounds, towards white on dark ones.
    const bool darken = luminance(backgrounds.first()) >= 0.18;
    // The far end of the search, and the answer if no candidate in between passes, even where it
    // falls short of the ratio itself.
    const QColor target = darken ? QColor(0, 0, 0) : QColor(255, 255, 255);
    // Each background's own composition; the first decides the starting point.
    const QColor start = composed(colour, backgrounds.first());
    if (worst(start) >= ratio)
        return start;
    // Mixing in HSL lightness keeps the hue; a few halvings find the least change that reads.
    const float hue = start.hslHueF();
    const float saturation = start.hslSaturationF();
    float low = start.lightnessF();
    float high = float(target.lightnessF());
    QColor found = target;
    // `low` stays at a lightness that failed, `high` at the last one that passed or at the target.
    // Sixteen halvings narrow the gap to 1/65536 of its first width.
    for (int step = 0; step < 16; ++step) {
        const float middle = (low + high) / 2;
        // A grey has no hue and reports -1, which fromHslF() does not accept.
        const QColor candidate = QColor::fromHslF(hue < 0 ? 0 : hue, saturation, middle);
        if (worst(candidate) >= ratio) {
            found = candidate;
            high = middle;
        } else {
            low = middle;
        }
    }
    return found.toRgb();
}

bool isSmallText(const QFont& font) {
    // Measured against the application's font, not the widget's. With 16 pixels there, Caption2
    // comes to 12 and 12 * 13 = 156 is within 10.25 * 16 = 164, while Caption comes to 13 and 169
    // is not.
    const int base = QFontInfo(QGuiApplication::font()).pixelSize();
    return QFontInfo(font).pixelSize() * bodyPoints <= 10.25 * base;
}

QColor textColor(Tone tone, const QPalette& palette, double ratio) {
    // Composed over the window, a fully transparent colour would turn opaque and then be pushed
    // into visible text.
    if (tone == Tone::Clear)
        return color(tone, palette);
    return readable(color(tone, palette), {palette.color(QPalette::Window), panel(palette)}, ratio);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(Tone tone, const QPalette& palette) {
    if (const std::optional<Hue> hue = named(tone))
        return isDark(palette) ? hue->dark : hue->light;
    // The alpha is multiplied below, not replaced, so a text colour that is already translucent
    // grows fainter still.
    QColor text = palette.color(QPalette::WindowText);
    if (tone == Tone::Secondary)
        text.setAlphaF(text.alphaF() * 0.6);
    else if (tone == Tone::Tertiary)
        text.setAlphaF(text.alphaF() * 0.38);
    return text;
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
    case TextStyle::Title: {
        QFont title = systemFont(17, base);
        title.setBold(true);
        return title;
    }
    }
    return base;
}

QFont systemFont(qreal points, const QFont& base) {
    QFont scaled = base;
    // A font set in points reports a pixel size of -1, hence QFontInfo. Scaling a font that was
    // already scaled compounds: pass the widget's own base font.
    const int basePixels = QFontInfo(base).pixelSize();
    scaled.setPixelSize(qMax(1, qRound(points * basePixels / bodyPoints)));
    return scaled;
}

QFont medium(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QColor panel(const QPalette& palette) {
    // A window grey of 40 becomes 54 on a dark palette.
    return isDark(palette) ? palette.color(QPalette::Window).lighter(135)
                           : palette.color(QPalette::Base);
}

void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette) {
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(Tone::Primary, 0.12, palette), 1));
    painter.setBrush(panel(palette));
    // Half a pixel in on each side, the one-pixel outline falls on whole pixels and stays inside
    // `rect`.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, 6, 6);
    painter.setRenderHints(hints);
}

} // namespace Style
