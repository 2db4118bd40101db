#pragma once

#include "tray/TrayPresenter.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>

// Draws a tray state as an icon. A tray shows no text beside its icon, so the number is painted
// into the icon itself, at the lower right; the more digits, the smaller the flame, so that the
// number never covers the flame's heart. The panel behind the icon is unknown unless the tray
// names its text colour. Where it does, everything is drawn in that colour; where it does not,
// every glyph gets a halo in the colour that contrasts most with it, so that the icon reads on
// light, grey and dark panels alike.
class TrayIconPainter {
public:
    struct Colors {
        // The outline symbols and the number.
        QColor glyph;
        // Without a halo the symbol is only cut away around the number.
        bool halo = true;

        // The panel's own text colour, which contrasts with the panel already.
        static Colors forPanel(const QColor& panelText);
        // The theme's text colour, which may not suit the panel at all.
        static Colors forUnknownPanel(const QColor& themeText);

        bool operator==(const Colors&) const = default;
    };

    // Where the parts of an icon go at one size, in pixels.
    struct Layout {
        // The width of the halo around each glyph, and of the gap cut around the number.
        qreal halo = 0;
        // The square the symbol's 24-unit drawing is scaled into.
        QRect symbol;
        // The flame's heart (the middle of its bulb), which the number keeps clear of.
        QRectF core;
        // The box the number's ink fills: its full height, right-aligned; empty without one.
        QRect digits;
        // The number's horizontal scale: a little narrower rather than smaller.
        qreal squeeze = 1;
        // The gap between the ink of two digits, before the squeeze.
        qreal gap = 0;
    };

    static QColor orange();
    // Black or white, whichever contrasts more with the glyph.
    static QColor haloFor(const QColor& glyph);
    // The pixel sizes the icon offers: panels ask for 16 to 24, HiDPI panels for twice that. It is
    // drawn afresh at any other size it is asked for (an XEmbed tray's window of 22 x 20 gets a
    // picture of 20).
    static QList<int> sizes();

    static Layout layout(int pixels, int digits);
    static QImage image(const TrayState& state, const Colors& colors, int pixels);
    static QIcon icon(const TrayState& state, const Colors& colors);
};
