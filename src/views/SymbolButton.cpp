/*
 * Shows one symbol as a button and renders it anew on each paint from the current palette, state
 * and pixel ratio, so it holds no picture that could go stale.
 */
#include "views/SymbolButton.h"

#include "views/Style.h"
#include "views/Symbols.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
constexpr int padding = 3;
}

SymbolButton::SymbolButton(QString symbol, int size, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_size(size) {
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize SymbolButton::sizeHint() const {
    return QSize(m_size + 2 * padding, m_size + 2 * padding);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // Rendered in device pixels: size 16 at ratio 2 gives a 32 by 32 picture, and setting the
    // ratio on it makes it cover 16 units again.
    QImage picture = Symbols::image(m_symbol, Style::color(Style::Tone::Primary, palette()),
                                    QSize(m_size, m_size) * ratio);
    picture.setDevicePixelRatio(ratio);
    QPainter painter(this);
    // A pressed plain button dims, as the toolkit's plain style does.
    painter.setOpacity(isDown() ? 0.6 * opacity() : opacity());
    // A layout may make the button larger than its hint; the symbol then stays centred.
    const QPointF topLeft((width() - m_size) / 2.0, (height() - m_size) / 2.0);
    painter.drawImage(topLeft, picture);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
