/*
 * Shows a long list while building only part of its row widgets. setRowSource() stores the keys
 * and the function that yields a row, builds a first stretch and lets setRows() fit it into the
 * layout; after that scrolling, resizing, showing and focus changes lead to buildMore(), which
 * appends. Throughout, m_order covers the front of m_keys: its entry i is the row for key i, so
 * its size is the next index to build. In the layout the rows come first, then the spacer for
 * unbuilt rows, then the stretch.
 */
#include "views/ListPanel.h"

#include "views/PanelSurface.h"
#include "views/Style.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A rounded background with a hairline between consecutive rows.
class InsetSurface : public PanelSurface {
public:
    using PanelSurface::PanelSurface;

protected:
    // Spacers have no widget and hidden rows are passed over, so a line appears only between two
    // visible neighbours, never above the first or below the last.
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
            if (previous) {
                // bottom() is the last pixel inside a row. A row ending at 31 and the next
                // starting at 33 give 32.5, the centre of the one free pixel between them, so the
                // line stays sharp under antialiasing.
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
    , m_layout(new QVBoxLayout(m_content))
    , m_roomBelow(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    m_layout->setContentsMargins(8, 2, 8, 2);
    m_layout->setSpacing(1);
    // Rows are inserted at their own index, ahead of these two items. The stretch takes the spare
    // height when the list is shorter than the view.
    m_layout->addItem(m_roomBelow);
    m_layout->addStretch(1);
    setWidget(m_content);
    // setWidget() turns filling on; the surface paints its own rounded background.
    m_content->setAutoFillBackground(false);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListPanel::fillView);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { followFocus(now); });
    }
}

// Null for a key that is unknown or not built yet, and for a row that has been destroyed.
QWidget* ListPanel::row(const Key& key) const {
    return m_rows.value(key);
}

QList<QWidget*> ListPanel::rows() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& widget : m_order) {
        if (widget)
            result.append(widget);
    }
    return result;
}

void ListPanel::buildThrough(qsizetype index) {
    buildMore(index);
}

void ListPanel::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fillView();
}

void ListPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // After the layout has given the view its size.
    QMetaObject::invokeMethod(this, &ListPanel::fillView, Qt::QueuedConnection);
}

// With 50 rows built and 60 new keys, 50 are built now; with 10 keys, 10; on a first call with 60,
// one batch of 25.
void ListPanel::setRowSource(QList<Key> keys, RowSource source) {
    m_keys = std::move(keys);
    m_source = std::move(source);
    // As many as before, so that the rows the user scrolled through stay.
    const qsizetype built = std::min(m_keys.size(), std::max(m_order.size(), batch));
    QList<std::pair<Key, QWidget*>> shown;
    shown.reserve(built);
    for (qsizetype i = 0; i < built; ++i)
        shown.append({m_keys[i], m_source(i, m_keys[i])});
    setRows(shown);
    updateRoomBelow();
    if (isVisible())
        QMetaObject::invokeMethod(this, &ListPanel::fillView, Qt::QueuedConnection);
}

void ListPanel::setRows(const QList<std::pair<Key, QWidget*>>& rows) {
    QHash<Key, QPointer<QWidget>> kept;
    QList<QPointer<QWidget>> order;
    QSet<QWidget*> staying;
    for (const auto& [key, widget] : rows) {
        kept.insert(key, widget);
        order.append(widget);
        staying.insert(widget);
    }
    for (const QPointer<QWidget>& widget : std::as_const(m_order)) {
        if (widget && !staying.contains(widget)) {
            m_layout->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    // After step i the first i + 1 places are final. Turning A B C into C A B moves only C,
    // because A and B are then already in place.
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget* widget = order[i];
        if (widget->parentWidget() != m_content)
            widget->setParent(m_content);
        // Only a row out of place moves: a thousand rows moved one by one cost a thousand
        // searches of the layout each.
        if (m_layout->indexOf(widget) != int(i)) {
            m_layout->removeWidget(widget);
            m_layout->insertWidget(int(i), widget);
        }
        widget->show();
    }
    m_rows = kept;
    m_order = order;
}

// through is the last index wanted and is cut to the list's end. With 60 keys and 25 rows, 49
// builds rows 25 to 49 and reports 25; if nothing is left to build, no signal goes out.
void ListPanel::buildMore(qsizetype through) {
    const qsizetype first = m_order.size();
    const qsizetype end = std::min(m_keys.size(), through + 1);
    if (!m_source || first >= end)
        return;
    for (qsizetype i = first; i < end; ++i) {
        QWidget* widget = m_source(i, m_keys[i]);
        if (widget->parentWidget() != m_content)
            widget->setParent(m_content);
        m_layout->insertWidget(int(i), widget);
        widget->show();
        m_rows.insert(m_keys[i], widget);
        m_order.append(widget);
    }
    updateRoomBelow();
    Q_EMIT rowsAdded(first);
}

// Adds up size hints, as rows just built have no geometry yet. With a view 400 high at the top,
// 800 is wanted; 25 rows of 30 plus spacing reach 777, so one more batch is built.
void ListPanel::fillView() {
    if (m_order.size() >= m_keys.size() || !isVisible())
        return;
    const int wanted = verticalScrollBar()->value() + 2 * viewport()->height();
    const QMargins margins = m_layout->contentsMargins();
    int bottom = margins.top();
    for (const QPointer<QWidget>& widget : std::as_const(m_order)) {
        if (widget)
            bottom += widget->sizeHint().height() + m_layout->spacing();
    }
    qsizetype through = m_order.size() - 1;
    const int rowHeight = m_order.isEmpty() || !m_order.first()
                              ? 0
                              : m_order.first()->sizeHint().height() + m_layout->spacing();
    while (bottom < wanted && through + 1 < m_keys.size()) {
        through += batch;
        // The first row's height stands for the unbuilt ones. The minimum of 1 keeps bottom
        // growing when that height is 0.
        bottom += int(batch) * std::max(rowHeight, 1);
    }
    buildMore(through);
}

// Hears every focus change in the application, so it first drops those outside this list. It then
// climbs from the focused control to its row, the direct child of m_content. With 25 rows built,
// focus in row 22, 23 or 24 builds up to row 49.
void ListPanel::followFocus(QWidget* focused) {
    if (!focused || m_order.size() >= m_keys.size() || !m_content->isAncestorOf(focused))
        return;
    QWidget* row = focused;
    while (row && row->parentWidget() != m_content)
        row = row->parentWidget();
    // Before the focus reaches the last row built, so that the next Tab finds another.
    constexpr qsizetype ahead = 3;
    const qsizetype index = m_order.indexOf(row);
    if (index >= 0 && index >= m_order.size() - ahead)
        buildMore(m_order.size() + batch - 1);
}

void ListPanel::updateRoomBelow() {
    // As tall as the rows not built yet will be, so that the scroll bar tells the list's length.
    qsizetype built = 0;
    int height = 0;
    for (const QPointer<QWidget>& widget : std::as_const(m_order)) {
        if (widget) {
            height += widget->sizeHint().height() + m_layout->spacing();
            ++built;
        }
    }
    const qsizetype missing = m_keys.size() - m_order.size();
    // The average built height times the missing rows: 25 rows adding up to 775 with 75 missing
    // give 2325. Multiplying first keeps the fraction, and the test for built avoids a division by
    // zero.
    const int room = built == 0 || missing <= 0 ? 0 : int(missing * height / built);
    m_roomBelow->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The layout does not notice a spacer's new size by itself.
    m_layout->invalidate();
}
