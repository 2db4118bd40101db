#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The popup's text styles and colours. Hierarchical tones are the palette's text colour at a
// lower alpha, so they follow light and dark palettes; the named colours are fixed.
namespace Style {

enum class Tone { Primary, Secondary, Tertiary, Orange, Green, Blue, Gray, White, Clear };

enum class TextStyle { Body, Headline, Subheadline, Caption, Caption2 };

// The toolkit's default margin around a section.
inline constexpr int margin = 10;

QColor color(Tone tone, const QPalette& palette);
// A named colour at an opacity: gray at 0.2, green at 0.4.
QColor withOpacity(Tone tone, qreal opacity, const QPalette& palette);

// The text style scaled from the widget's base font, so a user's larger font grows everything.
QFont font(TextStyle style, const QFont& base);
// The system font at a size given in points of a 13-point body text.
QFont systemFont(qreal points, const QFont& base);

// A label (or any widget painting with its WindowText) in a tone. The tone is kept on the
// widget, so reapplyTones can follow a palette change.
void setTone(QWidget* widget, Tone tone);
void reapplyTones(QWidget* root);

} // namespace Style
