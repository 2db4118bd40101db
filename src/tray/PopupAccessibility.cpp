/*
 * Registers a factory with Qt that answers for the popup's class name with an interface reading
 * its role from the window's current kind.
 */
#include "tray/PopupAccessibility.h"

#include "tray/PopupWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class PopupAccessible final : public QAccessibleWidget {
public:
    explicit PopupAccessible(PopupWindow* popup)
        : QAccessibleWidget(popup, QAccessible::Dialog) {}

    // The kind changes when no tray turns up; the role follows it.
    QAccessible::Role role() const override {
        const auto* popup = static_cast<const PopupWindow*>(widget());
        return popup->kind() == PopupWindow::Kind::Window ? QAccessible::Window
                                                          : QAccessible::Dialog;
    }
};

QAccessibleInterface* popupAccessible(const QString& key, QObject* object) {
    // Qt passes the meta-object's class name as key, so this match is what makes the static_cast
    // valid.
    if (key == QLatin1String("PopupWindow"))
        return new PopupAccessible(static_cast<PopupWindow*>(object));
    return nullptr;
}

} // namespace

void installPopupAccessibility() {
    // Static initialisation runs the lambda once, however many popups are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(&popupAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
