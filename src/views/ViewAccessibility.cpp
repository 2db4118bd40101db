/*
 * Lets assistive technology read the heat map, which has no child widgets for its accessible items
 * here. installViewAccessibility() registers a factory that Qt calls with a class name and an
 * object. For the heat map it returns a group whose children are made on demand, one for each
 * accessible item of the view. Each child is registered with Qt and remembered by index, so asking
 * again gives the same interface.
 */
#include "views/ViewAccessibility.h"

#include "views/YearHeatmapView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// One day or label of the heat map. It holds no text of its own: it reads the view each time,
// so it stays right when the history or the day changes.
class HeatmapItemAccessible final : public QAccessibleInterface {
public:
    HeatmapItemAccessible(YearHeatmapView* view, int index)
        : m_view(view)
        , m_index(index) {}

    // The guarded pointer turns null when the view is destroyed, and the item list may shrink
    // below this index. text(), rect() and role() check this before calling item(), which needs a
    // live view and an index in range.
    bool isValid() const override { return m_view && m_index < itemCount(); }
    // An item has no QObject behind it, so the parent has to register its interface by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // Qt hands back the interface it has cached for the view, which is what lets
        // indexOfChild() compare pointers.
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text type) const override {
        if (type != QAccessible::Name || !isValid())
            return QString();
        return item().name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return QRect();
        const QRect local = item().rect;
        // The item's rectangle is in the view's coordinates, while accessibility clients expect
        // screen coordinates. Only the corner needs mapping.
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return isValid() && item().isLabel ? QAccessible::StaticText : QAccessible::Graphic;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        if (!m_view || !m_view->isVisible())
            state.invisible = true;
        return state;
    }

    int index() const { return m_index; }

private:
    int itemCount() const { return int(m_view->accessibleItems().size()); }
    YearHeatmapView::AccessibleItem item() const { return m_view->accessibleItems().at(m_index); }

    QPointer<YearHeatmapView> m_view;
    int m_index;
};

class YearHeatmapAccessible final : public QAccessibleWidget {
public:
    explicit YearHeatmapAccessible(YearHeatmapView* view)
        : QAccessibleWidget(view, QAccessible::Grouping) {}

    // The cache owns the children once registered; they go with the map.
    ~YearHeatmapAccessible() override {
        // Ids are kept instead of pointers, because Qt's cache does the deleting.
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(view()->accessibleItems().size()); }

    QAccessibleInterface* child(int index) const override {
        // The count is read from the view on each call. If the list shrinks, a child made earlier
        // stays registered but is not handed out while its index is out of range.
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_children.constFind(index); found != m_children.cend())
            return QAccessible::accessibleInterface(*found);
        auto* item = new HeatmapItemAccessible(view(), index);
        // From here on the cache owns the item. Remembering its id keeps the next call from
        // creating a second interface for the same index.
        m_children.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const HeatmapItemAccessible*>(child);
        // The cast gives null for a foreign interface, and the parent check turns away items of
        // another heat map.
        return item && item->parent() == this ? item->index() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates. Where rectangles overlap, the item with the
        // lowest index wins.
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const QList<YearHeatmapView::AccessibleItem> items = view()->accessibleItems();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].rect.contains(local))
                return child(i);
        }
        return nullptr;
    }

private:
    YearHeatmapView* view() const { return static_cast<YearHeatmapView*>(widget()); }

    // Mutable because child() is const in Qt's interface but fills this on first use.
    mutable QHash<int, QAccessible::Id> m_children;
};

// The casts rest on the key being the object's class name. Null means this factory has nothing for
// the class, and Qt goes on looking.
QAccessibleInterface* viewAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("YearHeatmapView"))
        return new YearHeatmapAccessible(static_cast<YearHeatmapView*>(object));
    if (key == QLatin1String("DaySquare"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

void installViewAccessibility() {
    // The initialiser of a local static runs once, so further calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&viewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
