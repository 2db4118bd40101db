#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include "views/Style.h"

class QAbstractButton;

// Our monochrome symbols (resources/icons, named like the symbols they stand for: "flame",
// "arrow.clockwise", ...), drawn in one colour at whatever size and pixel ratio is asked for,
// so callers pick the colour from their palette and dark panels get light symbols.
namespace Symbols {

bool exists(const QString& name);
// Transparent where the symbol is not; a null image for an unknown name.
QImage image(const QString& name, const QColor& color, QSize pixelSize);
// The same with every stroke at least this many pixels wide, for very small pictures, where a
// stroke drawn to scale thins to a faint line.
QImage image(const QString& name, const QColor& color, QSize pixelSize, qreal minimumStroke);
// Rendered afresh for each size the icon is asked for, so it stays sharp on HiDPI screens.
QIcon icon(const QString& name, const QColor& color);
// Gives the button the symbol in a tone and keeps it so when the palette changes; on a button,
// the primary tone is the button's text colour.
void setIcon(QAbstractButton* button, const QString& name, Style::Tone tone);

} // namespace Symbols
