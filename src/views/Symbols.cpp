/*
 * Draws SVG symbols from the resources as images and icons in a single colour. Each path ends in
 * render(), which rasterises the drawing at the exact pixel size and then replaces its black with
 * the wanted colour. An icon keeps only a name and a colour and renders when it is painted. As
 * that colour is fixed, setIcon() attaches a ButtonSymbol to the button, which builds a new icon
 * from the current palette whenever that changes.
 */
#include "views/Symbols.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// Holds no pictures, so each request loads and renders the SVG again at the size asked for.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // A 16 by 16 rectangle on a device with ratio 2 is rendered as 32 by 32 pixels, then drawn
        // back into the 16 by 16 rectangle without blurring.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (QSizeF(rect.size()) * ratio).toSize();
        QImage picture = Symbols::image(m_name, colorFor(mode), pixels);
        picture.setDevicePixelRatio(ratio);
        painter->drawImage(rect, picture);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(Symbols::image(m_name, colorFor(mode), size));
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("tallowick-symbol"); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        // Active and selected icons look like normal ones; only the disabled mode is faded.
        if (mode != QIcon::Disabled)
            return m_color;
        QColor dimmed = m_color;
        dimmed.setAlphaF(m_color.alphaF() * 0.4);
        return dimmed;
    }

    QString m_name;
    QColor m_color;
};

// Paints the button's icon again after each palette change.
class ButtonSymbol : public QObject {
public:
    // The button is the parent, so this object and its filter end with it. The first icon is set
    // here, without waiting for a palette change.
    ButtonSymbol(QAbstractButton* button, QString name, Style::Tone tone)
        : QObject(button)
        , m_button(button)
        , m_name(std::move(name))
        , m_tone(tone) {
        button->installEventFilter(this);
        paint();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button && event->type() == QEvent::PaletteChange)
            paint();
        // The event is only observed; the button still has to handle its own palette change.
        return false;
    }

private:
    void paint() {
        QPalette palette = m_button->palette();
        // Style::color() derives the hierarchical tones from WindowText, so the button's text
        // colour is put there in a local copy of the palette.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ButtonText));
        m_button->setIcon(Symbols::icon(m_name, Style::color(m_tone, palette)));
    }

    QAbstractButton* m_button;
    QString m_name;
    Style::Tone m_tone;
};

} // namespace

namespace Symbols {

bool exists(const QString& name) {
    return QFile::exists(resourcePath(name));
}

namespace {

QImage render(QSvgRenderer& renderer, const QColor& color, QSize pixelSize) {
    // An unknown name leaves the renderer invalid, and callers get a null image.
    if (!renderer.isValid() || pixelSize.isEmpty())
        return {};
    QImage picture(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, which would otherwise count as coverage below.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    // The SVGs are drawn in black; keep their coverage and take the colour asked for.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The colour's alpha is multiplied by the coverage: an edge pixel covered by half, in a colour
    // of alpha 0.4, ends at 0.2.
    painter.fillRect(picture.rect(), color);
    return picture;
}

} // namespace

QImage image(const QString& name, const QColor& color, QSize pixelSize) {
    QSvgRenderer renderer(resourcePath(name));
    return render(renderer, color, pixelSize);
}

QImage image(const QString& name, const QColor& color, QSize pixelSize, qreal minimumStroke) {
    QFile file(resourcePath(name));
    // The size is checked before the division below, which an empty one would turn into a division
    // by zero.
    if (pixelSize.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    // Our drawings are 24 units square and give their stroke widths as plain attributes.
    const qreal unitsPerPixel = 24.0 / std::min(pixelSize.width(), pixelSize.height());
    static const QRegularExpression strokeWidth(QStringLiteral("stroke-width=\"([0-9.]+)\""));
    QString widened;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : strokeWidth.globalMatch(svg)) {
        // At 16 pixels a pixel is 24 / 16 = 1.5 units, so a minimum of 1.5 pixels means 2.25
        // units: a stroke of 2 is widened to 2.25, one of 3 stays.
        const qreal width = std::max(match.captured(1).toDouble(), minimumStroke * unitsPerPixel);
        // `from` is the end of the previous match, so the text between two widths is copied
        // unchanged.
        widened += QStringView(svg).mid(from, match.capturedStart() - from);
        widened += QStringLiteral("stroke-width=\"%1\"").arg(width);
        from = match.capturedEnd();
    }
    // The rest after the last match; with no match at all, this is the whole drawing.
    widened += QStringView(svg).mid(from);
    QSvgRenderer renderer(widened.toUtf8());
    return render(renderer, color, pixelSize);
}

QIcon icon(const QString& name, const QColor& color) {
    // QIcon takes ownership of its engine.
    return QIcon(new SymbolIconEngine(name, color));
}

void setIcon(QAbstractButton* button, const QString& name, Style::Tone tone) {
    for (QObject* child : button->children()) {
        if (auto* earlier = dynamic_cast<ButtonSymbol*>(child)) {
            button->removeEventFilter(earlier);
            delete earlier;
        }
    }
    // Not a leak: the constructor hands the object to the button as its child.
    new ButtonSymbol(button, name, tone);
}

} // namespace Symbols
