#include "tray/TrayIconPainter.h"

#include "views/Style.h"
#include "views/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The number's outline path, as large as fits the lower right of a square of the given size.
QPainterPath numberPath(qint64 number, int pixels) {
    const QString text = QString::number(number);
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    // Two digits fill most of the width; more digits get smaller type rather than overflow.
    const qreal maxWidth = pixels * 0.98;
    qreal pixelSize = pixels * 0.62;
    QPainterPath path;
    for (;;) {
        font.setPixelSize(qMax(1, qRound(pixelSize)));
        path = QPainterPath();
        path.addText(0, 0, font, text);
        if (path.boundingRect().width() <= maxWidth || pixelSize <= 6)
            break;
        pixelSize -= 0.5;
    }
    const QRectF bounds = path.boundingRect();
    // Flush with the right and bottom edges, where the flame is narrowest.
    path.translate(pixels - bounds.right() - pixels * 0.01, pixels - bounds.bottom());
    return path;
}

} // namespace

QColor TrayIconPainter::orange() {
    // One orange on light and dark panels alike.
    return Style::color(Style::Tone::Orange, QPalette());
}

QList<int> TrayIconPainter::sizes() {
    return {16, 22, 24, 32, 44, 48, 64};
}

QImage TrayIconPainter::image(const TrayState& state, const QColor& foreground, int pixels) {
    const QColor tint = state.tint == TrayState::Tint::Orange ? orange() : foreground;
    if (state.number < 1)
        return Symbols::image(state.symbol, tint, QSize(pixels, pixels));

    // The symbol moves up and to the left to make room for the number at the lower right.
    const int symbolPixels = qRound(pixels * 0.78);
    const QImage symbol = Symbols::image(state.symbol, tint, QSize(symbolPixels, symbolPixels));
    if (symbol.isNull())
        return symbol;
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QPainterPath number = numberPath(state.number, pixels);
    QPainter painter(&picture);
    painter.drawImage(0, 0, symbol);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clear a margin around the digits so the symbol's strokes never touch them.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(
        QPen(Qt::black, qMax(2.0, pixels / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(number);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    painter.setBrush(foreground);
    painter.drawPath(number);
    return picture;
}

QIcon TrayIconPainter::icon(const TrayState& state, const QColor& foreground) {
    QIcon icon;
    for (int pixels : sizes())
        icon.addPixmap(QPixmap::fromImage(image(state, foreground, pixels)));
    return icon;
}
