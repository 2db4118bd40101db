#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QPainter;
class QRectF;

// The few text styles and colours the views share, derived from the widget's own font and
// palette so that a dark theme or a larger font carries through.
namespace Appearance {

enum class Tone { Primary, Secondary, Error, Success, Accent };

bool isDark(const QPalette& palette);
// Secondary is the text colour with reduced alpha; the others are fixed hues, lighter on dark.
QColor color(const QPalette& palette, Tone tone);

// The rounded surface lists and form rows sit on: the base colour on light palettes, a step
// lighter than the window on dark ones (as the base colour there is darker than the window and
// would hide check boxes, which are drawn in it).
QColor panel(const QPalette& palette);
void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette);

QFont headline(const QFont& base);
QFont caption(const QFont& base);
QFont caption2(const QFont& base);
QFont medium(const QFont& base);
QFont title(const QFont& base);

} // namespace Appearance
