#include "tray/TrayIconPainter.h"
#include "tray/TrayPresenter.h"
#include "views/Style.h"

#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <functional>

Q_DECLARE_METATYPE(TrayState)

namespace {

using Colors = TrayIconPainter::Colors;

// Panels as they come: light, the grey no text colour suits well, dark.
const QColor lightPanel(0xf0, 0xf0, 0xf0);
const QColor greyPanel(0x80, 0x80, 0x80);
const QColor darkPanel(0x20, 0x20, 0x20);

QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool near(QRgb pixel, const QColor& color, int tolerance = 40) {
    return qAlpha(pixel) > 200 && qAbs(qRed(pixel) - color.red()) < tolerance &&
           qAbs(qGreen(pixel) - color.green()) < tolerance &&
           qAbs(qBlue(pixel) - color.blue()) < tolerance;
}

int count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    const QImage pixels = argb(image);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(pixels.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

QImage onPanel(const QImage& icon, const QColor& panel) {
    QImage shown(icon.size(), QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, icon);
    return shown;
}

// The distance from a disc to a rectangle, 0 when they overlap.
qreal distance(const QRectF& disc, const QRectF& box) {
    const QPointF centre = disc.center();
    const qreal dx = std::max({box.left() - centre.x(), 0.0, centre.x() - box.right()});
    const qreal dy = std::max({box.top() - centre.y(), 0.0, centre.y() - box.bottom()});
    return std::max(0.0, std::hypot(dx, dy) - disc.width() / 2);
}

TrayState committed(qint64 streak) {
    return TrayPresenter::present(streak, false, true, true);
}

TrayState atRisk(qint64 streak) {
    return TrayPresenter::present(streak, false, false, true);
}

} // namespace

class TrayIconPainterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAtEachSize_data();
    void layoutAtEachSize();
    void haloContrastsWithItsGlyph_data();
    void haloContrastsWithItsGlyph();
    void readableOnAnyPanel_data();
    void readableOnAnyPanel();
    void panelColourNeedsNoHalo();
    void iconIsDrawnAtTheSizeAsked();
};

void TrayIconPainterTest::layoutAtEachSize_data() {
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("digits");
    // The sizes panels ask for, the XEmbed tray's odd ones (22 x 14 and 22 x 20 windows), and
    // HiDPI panels'.
    for (int pixels : {14, 16, 20, 22, 24, 32, 44, 48, 64}) {
        for (int digits : {1, 2, 3, 4}) {
            QTest::addRow("%d px, %d digits", pixels, digits) << pixels << digits;
        }
    }
}

// Without looking: the number fits inside the icon with room for its halo, is tall enough to read,
// and keeps off the flame's heart; the flame stays large enough to be one.
void TrayIconPainterTest::layoutAtEachSize() {
    QFETCH(int, pixels);
    QFETCH(int, digits);
    const TrayIconPainter::Layout layout = TrayIconPainter::layout(pixels, digits);
    const QRect icon(0, 0, pixels, pixels);

    QVERIFY(!layout.digits.isEmpty());
    QVERIFY2(icon.adjusted(1, 1, -1, -1).contains(layout.digits), "the number inside the icon");
    if (digits <= 3)
        QVERIFY2(layout.digits.height() >= 0.35 * pixels, "the number tall enough to read");
    QVERIFY(layout.squeeze >= 0.8 && layout.squeeze <= 1.0);
    QVERIFY2(layout.gap >= 1.0, "a pixel at least between digits");
    QVERIFY2(distance(layout.core, layout.digits) >= layout.halo, "the flame's heart kept clear");
    QVERIFY2(layout.symbol.height() >= 0.4 * pixels, "a flame large enough to be one");
    QVERIFY(layout.halo >= 1.0 && layout.halo <= 0.1 * pixels + 1.0);
    // One digit stands beside the flame, more below it.
    if (digits == 1)
        QVERIFY(layout.digits.left() > layout.core.right());
    else
        QVERIFY(layout.digits.top() > layout.core.bottom());
}

void TrayIconPainterTest::haloContrastsWithItsGlyph_data() {
    QTest::addColumn<QColor>("glyph");
    QTest::newRow("black") << QColor(Qt::black);
    QTest::newRow("a light theme's text") << QColor(0x20, 0x20, 0x20);
    QTest::newRow("middle grey") << greyPanel;
    QTest::newRow("a dark theme's text") << QColor(0xec, 0xec, 0xf0);
    QTest::newRow("white") << QColor(Qt::white);
    QTest::newRow("a blue accent") << QColor(0x20, 0x60, 0xd0);
    QTest::newRow("the flame's orange") << TrayIconPainter::orange();
}

void TrayIconPainterTest::haloContrastsWithItsGlyph() {
    QFETCH(QColor, glyph);
    const QColor halo = TrayIconPainter::haloFor(glyph);
    QVERIFY2(Style::contrastRatio(glyph, halo) >= 4.5,
             qPrintable(QStringLiteral("%1 on %2").arg(glyph.name(), halo.name())));
}

void TrayIconPainterTest::readableOnAnyPanel_data() {
    QTest::addColumn<TrayState>("state");
    QTest::addColumn<QColor>("glyph");
    QTest::addColumn<int>("pixels");
    const QColor lightTheme(0x20, 0x20, 0x20);
    const QColor darkTheme(0xec, 0xec, 0xf0);
    const std::pair<const char*, TrayState> states[] = {
        {"at risk, 7", atRisk(7)},
        {"at risk, 42", atRisk(42)},
        {"committed, 7", committed(7)},
        {"committed, 42", committed(42)},
        {"committed, 365", committed(365)},
        {"no streak", TrayPresenter::present(0, false, false, true)},
        {"syncing", TrayPresenter::present(0, true, false, true)},
    };
    for (const auto& [name, state] : states) {
        for (int pixels : {16, 22, 24, 44}) {
            QTest::addRow("%s, light theme, %d px", name, pixels) << state << lightTheme << pixels;
            QTest::addRow("%s, dark theme, %d px", name, pixels) << state << darkTheme << pixels;
        }
    }
}

// The theme's text colour may be the panel's own colour: on such a panel the glyphs show only
// by their halo, which must then be there all around them.
void TrayIconPainterTest::readableOnAnyPanel() {
    QFETCH(TrayState, state);
    QFETCH(QColor, glyph);
    QFETCH(int, pixels);
    const QImage icon = TrayIconPainter::image(state, Colors::forUnknownPanel(glyph), pixels);
    QCOMPARE(icon.size(), QSize(pixels, pixels));
    const QRect all = icon.rect();
    const QColor halo = TrayIconPainter::haloFor(glyph);

    // Glyphs stay off the outermost pixels, so that their halo is not cut away there.
    const QRegion edge = QRegion(all) - QRegion(all.adjusted(1, 1, -1, -1));
    const bool isOrange = state.tint == TrayState::Tint::Orange;
    // Close: the orange flame's black halo is near a light theme's dark text.
    const auto isGlyph = [&](QRgb pixel) {
        return near(pixel, glyph, 20) || (isOrange && near(pixel, TrayIconPainter::orange()));
    };
    for (const QRect& strip : edge)
        QCOMPARE(count(icon, strip, isGlyph), 0);

    QCOMPARE(count(icon, all, [](QRgb p) { return near(p, TrayIconPainter::orange()); }) > 0,
             isOrange);

    // On a panel of the glyph's own colour, the halo draws the outline of the symbol (unless
    // it is orange) and of the number.
    const QImage worst = onPanel(icon, glyph);
    if (!isOrange) {
        const int outline = count(worst, all, [&](QRgb p) { return near(p, halo, 60); });
        QVERIFY2(outline >= 2 * pixels, qPrintable(QStringLiteral("%1 halo pixels").arg(outline)));
    }
    const TrayIconPainter::Layout layout = TrayIconPainter::layout(
        pixels, state.number < 1 ? 0 : int(QString::number(state.number).size()));
    if (state.number >= 1) {
        const int digitOutline =
            count(worst, layout.digits, [&](QRgb p) { return near(p, halo, 60); });
        QVERIFY2(digitOutline >= layout.digits.height(), "the digits outlined");
        const int digitInk = count(icon, layout.digits, [&](QRgb p) { return near(p, glyph); });
        QVERIFY2(digitInk >= layout.digits.height(), "the digits drawn in the glyph colour");
    }

    // The flame's heart shows its own colour, untouched by the number and its halo.
    if (isOrange) {
        const QPoint heart = layout.core.center().toPoint();
        QVERIFY2(near(argb(icon).pixel(heart), TrayIconPainter::orange()), "an orange heart");
    }

    // On the usual panels the glyphs contrast with what surrounds them: their halo's colour
    // shows next to them, or the panel does where it contrasts well enough.
    for (const QColor& panel : {lightPanel, greyPanel, darkPanel}) {
        const QImage shown = onPanel(icon, panel);
        const int contrasting = count(shown, all, [&](QRgb p) {
            return Style::contrastRatio(QColor::fromRgb(p), glyph) >= 3.0;
        });
        QVERIFY2(contrasting >= 2 * pixels, qPrintable(panel.name()));
    }
}

// Where the tray names its text colour, that is the panel's contrast already: no halo, and the
// symbol is cut away around the number instead.
void TrayIconPainterTest::panelColourNeedsNoHalo() {
    const QColor text(0x20, 0x60, 0xd0);
    const QColor halo = TrayIconPainter::haloFor(text);
    const QColor orange = TrayIconPainter::orange();
    for (int pixels : {16, 22, 44}) {
        for (const TrayState& state :
             {atRisk(7), atRisk(42), committed(7), committed(42), committed(365),
              TrayPresenter::present(0, true, false, true)}) {
            const QImage icon = argb(TrayIconPainter::image(state, Colors::forPanel(text), pixels));
            QCOMPARE(count(icon, icon.rect(), [&](QRgb p) { return near(p, halo, 60); }), 0);
            QVERIFY(count(icon, icon.rect(), [&](QRgb p) { return near(p, text); }) >= pixels);
            if (state.tint != TrayState::Tint::Orange)
                continue;
            // The gap: no pixel of the orange flame next to a pixel of the number.
            const QRect box =
                TrayIconPainter::layout(pixels, int(QString::number(state.number).size())).digits;
            int touching = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    if (!near(icon.pixel(x, y), text))
                        continue;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx)
                            touching += near(icon.pixel(x + dx, y + dy), orange);
                    }
                }
            }
            QCOMPARE(touching, 0);
        }
    }
}

// An XEmbed tray gives the icon a window of 22 x 20 or 22 x 14; a StatusNotifierItem host takes
// whichever of the offered sizes it likes. Each is drawn at its own size, never scaled.
void TrayIconPainterTest::iconIsDrawnAtTheSizeAsked() {
    const TrayState state = committed(42);
    const Colors colors = Colors::forUnknownPanel(Qt::black);
    const QIcon icon = TrayIconPainter::icon(state, colors);
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {44, 44}}));

    for (int pixels : {14, 20, 22, 44, 64}) {
        const QImage expected = argb(TrayIconPainter::image(state, colors, pixels));
        QCOMPARE(argb(icon.pixmap(QSize(pixels, pixels)).toImage()), expected);
    }

    // As the XEmbed tray paints it: into its window's rectangle, square and centred.
    QImage window(22, 20, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    {
        QPainter painter(&window);
        icon.paint(&painter, window.rect());
    }
    const QImage drawn = argb(window).copy(1, 0, 20, 20);
    QCOMPARE(drawn, argb(TrayIconPainter::image(state, colors, 20)));
}

QTEST_MAIN(TrayIconPainterTest)
#include "tst_trayiconpainter.moc"
