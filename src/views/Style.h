#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>

class QPainter;
class QRectF;

// The text styles and colours of every view, derived from the widget's own font and palette so
// that a dark theme or a larger font carries through. Hierarchical tones are the palette's text
// colour at a lower alpha; the named colours are fixed hues, a step lighter on dark palettes.
namespace Style {

enum class Tone { Primary, Secondary, Tertiary, Orange, Green, Blue, Red, Gray, White, Clear };

enum class TextStyle { Body, Headline, Subheadline, Caption, Caption2, Title };

// The toolkit's default margin around a section.
inline constexpr int margin = 10;

bool isDark(const QPalette& palette);

QColor color(Tone tone, const QPalette& palette);
// A colour at an opacity: gray at 0.2, green at 0.4.
QColor withOpacity(Tone tone, qreal opacity, const QPalette& palette);

// The text style scaled from the widget's base font, so a user's larger font grows everything.
QFont font(TextStyle style, const QFont& base);
// The system font at a size given in points of a 13-point body text.
QFont systemFont(qreal points, const QFont& base);
QFont medium(const QFont& base);

// WCAG's contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// What shows where `top`, with its alpha, is painted over the opaque `bottom`.
QColor composed(const QColor& top, const QColor& bottom);
// Black or white, whichever reads better on the opaque background: at least 4.6:1 on any.
QColor textOn(const QColor& background);

// What text needs against its background, and a shape that carries meaning (a day's square),
// each with some headroom: the edges of antialiased strokes show lighter than their colour, and
// small text's thin strokes never quite reach it.
inline constexpr double textContrast = 4.5 * 1.12;
inline constexpr double smallTextContrast = 7.0;
inline constexpr double shapeContrast = 3.0 * 1.07;
// `colour` as it shows over each background (composed with its alpha), made darker or lighter
// with its hue kept until it stands out from every one of them by `ratio`; opaque.
QColor readable(const QColor& colour, const QList<QColor>& backgrounds, double ratio);
// Text at the caption's smallest size or below (the week's day names, "Updated ... ago"), whose
// strokes are too thin to show their full colour.
bool isSmallText(const QFont& font);
// A tone as text in the views: `color()` made readable on the window and the panels.
QColor textColor(Tone tone, const QPalette& palette, double ratio = textContrast);

// The rounded surface lists and form rows sit on: the base colour on light palettes, a step
// lighter than the window on dark ones (as the base colour there is darker than the window and
// would hide check boxes, which are drawn in it).
QColor panel(const QPalette& palette);
void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette);

} // namespace Style
