/*
 * Paints one symbol, rendered afresh in each paint event, so a new name or tone needs no more than
 * an update().
 */
#include "views/SymbolView.h"

#include "views/Symbols.h"

#include <QPainter>

SymbolView::SymbolView(QString name, int size, Style::Tone tone, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
    , m_tone(tone) {
    setFixedSize(size, size);
}

void SymbolView::setName(const QString& name) {
    m_name = name;
    update();
}

void SymbolView::setTone(Style::Tone tone) {
    m_tone = tone;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    QImage picture =
        Symbols::image(m_name, Style::color(m_tone, palette()), (QSizeF(size()) * ratio).toSize());
    // Marks the picture as already being in device pixels; without this it would be drawn too
    // large by the ratio.
    picture.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
}
