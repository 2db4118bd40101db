#include "tray/TrayIconPainter.h"

#include "tray/Logging.h"
#include "views/Style.h"
#include "views/Symbols.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The symbols are drawn on a square of 24 units.
constexpr qreal symbolUnits = 24;
// Both flame drawings have their bulb round this point, and its middle is what makes a flame
// read as one: the number stays clear of a disc of this radius around it.
constexpr QPointF bulbCentre(12, 15.6);
constexpr qreal coreRadius = 1.75;

// How tall the number's digits are, as a share of the icon, by how many digits it has: one digit
// stands beside the flame, two and more below it.
constexpr std::array<qreal, 4> digitHeightShare = {0.58, 0.46, 0.42, 0.38};
// The ink gap between two digits, as a share of their height: tighter than the font's own
// spacing, which is made for text and wastes a tray icon's few pixels.
constexpr qreal digitGap = 0.12;
// Narrower than this, digits start to run together.
constexpr qreal narrowest = 0.8;
// Thinner strokes fade into a panel, however large the halo.
constexpr qreal thinnestStroke = 1.25;
// A flame smaller than this share of the icon stops reading as one; beside a single digit it
// stays large, and the digit gives way.
constexpr std::array<qreal, 4> smallestFlameShare = {0.6, 0.4, 0.4, 0.4};

int digitCount(qint64 number) {
    return number < 1 ? 0 : int(QString::number(number).size());
}

QFont numberFont() {
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(100);
    return font;
}

// The number's outline, its digits set with even gaps between their ink: a share of the digits'
// height.
QPainterPath numberPath(const QString& text, qreal gapShare) {
    const QFont font = numberFont();
    QPainterPath zero;
    zero.addText(0, 0, font, QStringLiteral("0"));
    const qreal gap = gapShare * zero.boundingRect().height();
    QPainterPath number;
    qreal x = 0;
    for (const QChar digit : text) {
        QPainterPath glyph;
        glyph.addText(0, 0, font, QString(digit));
        const QRectF ink = glyph.boundingRect();
        number.addPath(glyph.translated(x - ink.left(), 0));
        x += ink.width() + gap;
    }
    return number;
}

// Width over height of the ink of n digits as wide as they come.
qreal inkAspect(int digits, qreal gapShare) {
    const QRectF ink = numberPath(QString(digits, QLatin1Char('0')), gapShare).boundingRect();
    return ink.height() > 0 ? ink.width() / ink.height() : 1;
}

// The ink of both flames, in their 24 units, measured once from the drawings themselves.
QRectF flameInk() {
    static const QRectF ink = [] {
        constexpr int pixels = 240;
        QRect bounds;
        for (const char* name : {"flame", "flame.fill"}) {
            const QImage picture =
                Symbols::image(QLatin1String(name), Qt::black, QSize(pixels, pixels));
            for (int y = 0; y < picture.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    if (qAlpha(line[x]) > 0)
                        bounds |= QRect(x, y, 1, 1);
                }
            }
        }
        const qreal unit = pixels / symbolUnits;
        return bounds.isEmpty() ? QRectF(0, 0, symbolUnits, symbolUnits)
                                : QRectF(bounds.x() / unit, bounds.y() / unit,
                                         bounds.width() / unit, bounds.height() / unit);
    }();
    return ink;
}

QRectF coreIn(const QRectF& symbol) {
    const qreal unit = symbol.width() / symbolUnits;
    const QPointF centre = symbol.topLeft() + bulbCentre * unit;
    const qreal radius = coreRadius * unit;
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

// The symbol square whose flame ink is this tall, the ink's top at the inset and its middle at
// the given x.
QRect symbolSquare(int inkHeight, int inset, qreal middle) {
    const QRectF ink = flameInk();
    const qreal unit = inkHeight / ink.height();
    const int side = qRound(symbolUnits * unit);
    const qreal left = std::max<qreal>(inset, middle - ink.width() * unit / 2);
    return {qRound(left - ink.left() * unit), qRound(inset - ink.top() * unit), side, side};
}

// The flame's ink in a symbol square.
QRectF inkIn(const QRect& symbol) {
    const QRectF ink = flameInk();
    const qreal unit = symbol.width() / symbolUnits;
    return {symbol.x() + ink.x() * unit, symbol.y() + ink.y() * unit, ink.width() * unit,
            ink.height() * unit};
}

// Whether the core, with a halo's width around it, stays above or left of the box.
bool isClear(const QRectF& core, const QRect& box, qreal gap) {
    return core.right() + gap <= box.left() || core.bottom() + gap <= box.top();
}

// Coverage of a disc of the given radius by offset: whole within the radius, fading out over
// most of a pixel beyond it.
struct Disc {
    int reach;
    std::vector<std::pair<QPoint, float>> cells;

    explicit Disc(qreal radius)
        : reach(int(std::ceil(radius + 0.75))) {
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const float cover =
                    std::clamp(float(radius + 0.75 - std::hypot(qreal(dx), qreal(dy))), 0.f, 1.f);
                if (cover > 0)
                    cells.emplace_back(QPoint(dx, dy), cover);
            }
        }
    }
};

// The layer's shape grown by the radius, filled with one colour.
QImage halo(const QImage& layer, qreal radius, const QColor& color) {
    const Disc disc(radius);
    const int width = layer.width();
    const int height = layer.height();
    QImage grown(layer.size(), QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(grown.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float strongest = 0;
            for (const auto& [offset, cover] : disc.cells) {
                const int sx = x + offset.x();
                const int sy = y + offset.y();
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                const QRgb source = reinterpret_cast<const QRgb*>(layer.constScanLine(sy))[sx];
                // A glyph's soft edge still casts a full halo: the halo is there to be seen.
                strongest = std::max(strongest, std::min(1.f, qAlpha(source) / 128.f) * cover);
            }
            if (strongest > 0) {
                QColor shade = color;
                shade.setAlphaF(strongest * color.alphaF());
                out[x] = qPremultiply(shade.rgba());
            }
        }
    }
    return grown;
}

QImage blank(int pixels) {
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

QImage numberLayer(qint64 number, const TrayIconPainter::Layout& layout, const QColor& color,
                   int pixels) {
    const QPainterPath path =
        numberPath(QString::number(number), layout.gap / std::max(1, layout.digits.height()));
    const QRectF ink = path.boundingRect();
    QImage picture = blank(pixels);
    if (ink.isEmpty() || layout.digits.isEmpty())
        return picture;
    const QRectF box(layout.digits);
    const qreal scale = box.height() / ink.height();
    // A number narrower than the widest of its length keeps the height; a wider one narrows.
    const qreal squeeze = std::min(layout.squeeze, box.width() / (ink.width() * scale));
    QTransform fit;
    fit.translate(box.right() - ink.width() * scale * squeeze, box.top());
    fit.scale(scale * squeeze, scale);
    fit.translate(-ink.left(), -ink.top());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(fit.map(path));
    return picture;
}

// Draws the icon at exactly the size each use asks for: an XEmbed tray gives the icon a window
// that may be 22 x 20 or 22 x 14, and a picture scaled from another size would be blurred.
class TrayIconEngine : public QIconEngine {
public:
    TrayIconEngine(TrayState state, TrayIconPainter::Colors colors)
        : m_state(std::move(state))
        , m_colors(std::move(colors)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qRound(std::min(rect.width(), rect.height()) * ratio);
        QImage picture = image(side);
        picture.setDevicePixelRatio(ratio);
        const QSizeF shown = QSizeF(side, side) / ratio;
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2,
                         rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawImage(at, picture);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (size.width() == size.height())
            return QPixmap::fromImage(image(side));
        QImage framed(size, QImage::Format_ARGB32_Premultiplied);
        framed.fill(Qt::transparent);
        QPainter(&framed).drawImage((size.width() - side) / 2, (size.height() - side) / 2,
                                    image(side));
        return QPixmap::fromImage(framed);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> result;
        for (int pixels : TrayIconPainter::sizes())
            result.append(QSize(pixels, pixels));
        return result;
    }

    QIconEngine* clone() const override { return new TrayIconEngine(m_state, m_colors); }
    QString key() const override { return QStringLiteral("tallowick-tray"); }

private:
    QImage image(int side) {
        if (side < 1)
            return {};
        auto cached = m_pictures.constFind(side);
        if (cached != m_pictures.cend())
            return *cached;
        qCDebug(lcTray) << "drawing the tray icon at" << side << "pixels";
        const QImage picture = TrayIconPainter::image(m_state, m_colors, side);
        m_pictures.insert(side, picture);
        return picture;
    }

    TrayState m_state;
    TrayIconPainter::Colors m_colors;
    QHash<int, QImage> m_pictures;
};

} // namespace

TrayIconPainter::Colors TrayIconPainter::Colors::forPanel(const QColor& panelText) {
    return {panelText, false};
}

TrayIconPainter::Colors TrayIconPainter::Colors::forUnknownPanel(const QColor& themeText) {
    return {themeText, true};
}

QColor TrayIconPainter::orange() {
    // One orange on light and dark panels alike.
    return Style::color(Style::Tone::Orange, QPalette());
}

QColor TrayIconPainter::haloFor(const QColor& glyph) {
    return Style::textOn(glyph);
}

QList<int> TrayIconPainter::sizes() {
    // No more than twice the common 22: some StatusNotifierItem hosts (waybar) take the largest
    // size offered and scale it to their own, and halving loses less than a third would.
    return {16, 22, 24, 32, 44};
}

TrayIconPainter::Layout TrayIconPainter::layout(int pixels, int digits) {
    Layout result;
    result.halo = std::max(pixels * 0.07, 1.0);
    if (digits < 1) {
        result.symbol = QRect(0, 0, pixels, pixels);
        result.core = coreIn(QRectF(result.symbol));
        return result;
    }
    // Glyphs keep this far from the edges, so that little of their halo is cut off.
    const int inset = std::max(1, int(result.halo));
    const int room = pixels - 2 * inset;
    int height = qRound(pixels * digitHeightShare[std::min(digits, 4) - 1]);
    for (; height > 1; --height) {
        // At least a pixel between digits, or their halos close the gap.
        const qreal gap = std::max(digitGap * height, 1.0);
        const qreal aspect = inkAspect(digits, gap / height);
        const qreal squeeze = std::clamp(room / (aspect * height), narrowest, 1.0);
        const int width = int(std::ceil(aspect * height * squeeze - 0.01));
        if (width > room)
            continue;
        const QRect box(pixels - inset - width, pixels - inset - height, width, height);
        // The tallest flame whose heart stays clear of the number: beside one digit, over the
        // middle of more.
        const qreal middle = digits == 1 ? 0 : QRectF(box).center().x();
        for (int flame = room;
             flame >= qRound(pixels * smallestFlameShare[std::min(digits, 4) - 1]); --flame) {
            const QRect symbol = symbolSquare(flame, inset, middle);
            // Rounded to whole pixels, a flame may reach a little past the inset.
            const QRectF inside =
                QRectF(0, 0, pixels, pixels)
                    .adjusted(inset - 0.25, inset - 0.25, 0.25 - inset, 0.25 - inset);
            if (!inside.contains(inkIn(symbol)) ||
                !isClear(coreIn(QRectF(symbol)), box, result.halo))
                continue;
            result.symbol = symbol;
            result.core = coreIn(QRectF(symbol));
            result.digits = box;
            result.squeeze = squeeze;
            result.gap = gap;
            return result;
        }
    }
    // Too small for any number: the symbol alone.
    result.symbol = QRect(0, 0, pixels, pixels);
    result.core = coreIn(QRectF(result.symbol));
    return result;
}

QImage TrayIconPainter::image(const TrayState& state, const Colors& colors, int pixels) {
    const QColor tint = state.tint == TrayState::Tint::Orange ? orange() : colors.glyph;
    const Layout parts = layout(pixels, digitCount(state.number));
    const QImage symbol = Symbols::image(state.symbol, tint, parts.symbol.size(), thinnestStroke);
    if (symbol.isNull() || pixels < 1)
        return symbol;
    QImage symbolLayer = blank(pixels);
    {
        QPainter painter(&symbolLayer);
        painter.drawImage(parts.symbol.topLeft(), symbol);
        // Nothing of a flame above several digits shows in the gaps between them.
        if (digitCount(state.number) > 1) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            const qreal gap = parts.halo;
            painter.fillRect(QRectF(parts.digits).adjusted(-gap, 0, gap, gap), Qt::black);
        }
    }
    const QImage number =
        parts.digits.isEmpty() ? QImage() : numberLayer(state.number, parts, colors.glyph, pixels);

    QImage picture = blank(pixels);
    QPainter painter(&picture);
    if (colors.halo)
        painter.drawImage(0, 0, halo(symbolLayer, parts.halo, haloFor(tint)));
    painter.drawImage(0, 0, symbolLayer);
    if (!number.isNull()) {
        if (colors.halo) {
            painter.drawImage(0, 0, halo(number, parts.halo, haloFor(colors.glyph)));
        } else {
            // The gap the panel shows through keeps the symbol's strokes off the digits.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(0, 0, halo(number, parts.halo, Qt::black));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.drawImage(0, 0, number);
    }
    return picture;
}

QIcon TrayIconPainter::icon(const TrayState& state, const Colors& colors) {
    // QIcon takes ownership of its engine.
    return QIcon(new TrayIconEngine(state, colors));
}
