#pragma once

#include "tray/TrayPresenter.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>

// Draws a tray state as an icon. A tray shows no text beside its icon, so the number is
// painted into the icon itself, over a gap cut out of the symbol so it stays legible.
class TrayIconPainter {
public:
    static QColor orange();
    // The pixel sizes the icon carries; panels ask for 16 to 24, HiDPI panels for twice that.
    static QList<int> sizes();

    static QImage image(const TrayState& state, const QColor& foreground, int pixels);
    static QIcon icon(const TrayState& state, const QColor& foreground);
};
