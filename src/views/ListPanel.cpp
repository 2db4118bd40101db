/*
 * Keeps a vertical stack of row widgets inside a scroll area and rearranges it to match a new
 * list, reusing widgets that appear in both. m_rows finds a row by key and m_order holds the
 * display order; setRows replaces the two together. The surface underneath reads the same layout
 * when it paints the lines between rows.
 */
#include "views/ListPanel.h"

#include "views/PanelSurface.h"
#include "views/Style.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// A rounded background with a hairline between consecutive rows.
class InsetSurface : public PanelSurface {
public:
    using PanelSurface::PanelSurface;

protected:
    void paintEvent(QPaintEvent* event) override {
        PanelSurface::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor line = Style::withOpacity(Style::Tone::Primary, 0.15, palette());
        const QWidget* previous = nullptr;
        for (int i = 0; layout() && i < layout()->count(); ++i) {
            const QWidget* widget = layout()->itemAt(i)->widget();
            if (!widget || !widget->isVisible())
                continue;
            // The line goes through the middle of the gap. With a row ending at pixel 31 and the
            // next starting at 33, y is 32 + 0.5, the centre of pixel row 32, so the antialiased
            // pen fills one row sharply.
            if (previous) {
                const qreal y =
                    (previous->geometry().bottom() + widget->geometry().top()) / 2.0 + 0.5;
                painter.setPen(QPen(line, 1));
                painter.drawLine(QPointF(8, y), QPointF(width() - 8, y));
            }
            previous = widget;
        }
    }
};

} // namespace

ListPanel::ListPanel(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new InsetSurface)
    , m_layout(new QVBoxLayout(m_content)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    m_layout->setContentsMargins(8, 2, 8, 2);
    m_layout->setSpacing(1);
    m_layout->addStretch(1);
    setWidget(m_content);
    // setWidget() turns filling on; the surface paints its own rounded background.
    m_content->setAutoFillBackground(false);
}

QWidget* ListPanel::row(const Key& key) const {
    // An unknown key and a row that has been destroyed both give null.
    return m_rows.value(key);
}

void ListPanel::setRows(const QList<std::pair<Key, QWidget*>>& rows) {
    QHash<Key, QPointer<QWidget>> kept;
    QList<QPointer<QWidget>> order;
    for (const auto& [key, widget] : rows) {
        kept.insert(key, widget);
        order.append(widget);
    }
    for (const QPointer<QWidget>& widget : std::as_const(m_order)) {
        if (widget && !order.contains(widget)) {
            m_layout->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget* widget = order[i];
        if (widget->parentWidget() != m_content)
            widget->setParent(m_content);
        // Rows before i are already in place, so inserting at i leaves the others and the stretch
        // behind them: A, B asked for as B, A is in order after the first pass.
        m_layout->removeWidget(widget);
        m_layout->insertWidget(int(i), widget);
        widget->show();
    }
    m_rows = kept;
    m_order = order;
}

QList<QWidget*> ListPanel::rows() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& widget : m_order) {
        if (widget)
            result.append(widget);
    }
    return result;
}
