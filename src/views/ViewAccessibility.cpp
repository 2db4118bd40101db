/*
 * Supplies the accessibility interfaces for the app's painted widgets and for combo boxes. Once
 * installViewAccessibility() has registered viewAccessible(), Qt calls it with a class name and an
 * object, and a null answer leaves the object to Qt's other interfaces. The heat map's interface
 * creates one child per item on demand and registers it with Qt's cache, remembering the id by
 * index. Those children and their parent both read the view's accessibleItems(), so an index means
 * the same to each.
 */
#include "views/ViewAccessibility.h"

#include "views/YearHeatmapView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// One day or label of the heat map. It holds no text of its own: it reads the view each time,
// so it stays right when the history or the day changes.
class HeatmapItemAccessible final : public QAccessibleInterface {
public:
    // The index is not checked for being negative here; YearHeatmapAccessible::child() checks the
    // range before it creates an item.
    HeatmapItemAccessible(YearHeatmapView* view, int index)
        : m_view(view)
        , m_index(index) {}

    // An interface can outlast its item when the view goes or its list gets shorter. The view has
    // to be tested first, as itemCount() dereferences it.
    bool isValid() const override { return m_view && m_index < itemCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text type) const override {
        // Only the name is given; a description, a value or help comes back empty.
        if (type != QAccessible::Name || !isValid())
            return QString();
        return item().name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return QRect();
        const QRect local = item().rect;
        // Items are placed in the view's coordinates, while accessibility clients expect screen
        // coordinates.
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return isValid() && item().isLabel ? QAccessible::StaticText : QAccessible::Graphic;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        if (!m_view || !m_view->isVisible()) {
            state.invisible = true;
            return state;
        }
        // Turns an index among all items into a day number: with firstDayItem() at 12, item 15 is
        // day 3 and has the focus when focusedDay() is 3. A negative result lies before the days.
        const int day = m_index - m_view->firstDayItem();
        if (day >= 0 && isValid() && !item().isLabel) {
            state.focusable = true;
            state.focused = m_view->hasFocus() && day == m_view->focusedDay();
        }
        return state;
    }

    int index() const { return m_index; }

private:
    int itemCount() const { return int(m_view->accessibleItems().size()); }
    // Call only after isValid(), since at() requires an index within the list.
    YearHeatmapView::AccessibleItem item() const { return m_view->accessibleItems().at(m_index); }

    // Becomes null by itself when the view is destroyed, which the methods above test for.
    QPointer<YearHeatmapView> m_view;
    int m_index;
};

// The container for the heat map's items, which have no widgets of their own behind them.
class YearHeatmapAccessible final : public QAccessibleWidget {
public:
    explicit YearHeatmapAccessible(YearHeatmapView* view)
        : QAccessibleWidget(view, QAccessible::Grouping) {}

    // The cache owns the children once registered; they go with the map.
    ~YearHeatmapAccessible() override {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(view()->accessibleItems().size()); }

    QAccessibleInterface* focusChild() const override {
        // The reverse of the sum in the item's state(): first day item 12 plus focused day 3 gives
        // child 15. A day outside the list yields null through the range check in child().
        return view()->hasFocus() ? child(view()->firstDayItem() + view()->focusedDay()) : nullptr;
    }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // An index keeps the same interface from one call to the next, so a client can recognise
        // an item it has met before. The range check comes first, so an item beyond a shortened
        // list is no longer handed out although its id is still stored.
        if (const auto found = m_children.constFind(index); found != m_children.cend())
            return QAccessible::accessibleInterface(*found);
        auto* item = new HeatmapItemAccessible(view(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const HeatmapItemAccessible*>(child);
        // An interface of another kind, or null, fails the cast and gives -1, as does an item
        // belonging to another map.
        return item && item->parent() == this ? item->index() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // The reverse of the mapping in the item's rect(). Where rectangles overlap, the first in
        // list order wins; a point between items gives null.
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

    // Mutable because child() is const yet fills it on first use. It holds ids rather than
    // pointers, as the interfaces belong to Qt's cache.
    mutable QHash<int, QAccessible::Id> m_children;
};

// A combo box read by its name and then its value. Qt's own names one by its value on this
// system and leaves the label to a relation, which not every reader follows. Its one child is
// the list it opens, as in Qt's own.
class NamedComboBoxAccessible final : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {
        // Lets Qt report objects connected to this signal as controlled by the box.
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return box()->currentText();
        // A box named "Theme" showing "Dark" gives the name "Theme" and the value "Dark"; without
        // an accessible name, both are "Dark".
        if (type == QAccessible::Name && box()->accessibleName().isEmpty())
            return box()->currentText();
        return QAccessibleWidget::text(type);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares the widgets behind the interfaces, not the interface pointers.
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        // Both actions open the list; other names are ignored.
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// The key is the name of the object's class or of one of its bases, and the casts below rely on
// that. Qt takes ownership of the interface returned.
QAccessibleInterface* viewAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("YearHeatmapView"))
        return new YearHeatmapAccessible(static_cast<YearHeatmapView*>(object));
    if (key == QLatin1String("DaySquare"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    if (key == QLatin1String("SettingsView"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (key == QLatin1String("QComboBox")) {
        auto* box = static_cast<QComboBox*>(object);
        // An editable box's text is its line edit's, which Qt's own interface gives.
        return box->isEditable() ? nullptr : new NamedComboBoxAccessible(box);
    }
    return nullptr;
}

} // namespace

void installViewAccessibility() {
    // A local static is initialised once, so later calls do nothing. Qt caches the interface it
    // first makes for an object, so one queried before the first call keeps what it had.
    static const bool installed = [] {
        QAccessible::installFactory(&viewAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    // The leading tag makes Qt treat the tooltip as rich text, and escaping keeps the characters
    // of the text literal. An empty text has to stay empty, without the tag, so that it removes
    // the tooltip.
    widget->setToolTip(text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped());
    widget->setAccessibleDescription(text);
}
