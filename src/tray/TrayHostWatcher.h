#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>

// Waits for a tray host: autostart may run before the panel. A StatusNotifierItem host owns
// org.kde.StatusNotifierWatcher on the session bus; an XEmbed tray owns the X11 selection
// _NET_SYSTEM_TRAY_S<screen>. Qt must not be asked before one exists: it decides between the
// two once, at the first question, and never looks again.
class TrayHostWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr auto statusNotifierWatcher = "org.kde.StatusNotifierWatcher";

    TrayHostWatcher(QDBusConnection bus, std::chrono::milliseconds patience,
                    QObject* parent = nullptr);

    // False on any platform other than X11.
    static bool hasXEmbedTray();

    // Reports exactly one of the two signals.
    void start();
    bool isWaiting() const { return m_deadline.isActive(); }

Q_SIGNALS:
    void hostFound();
    void noHostFound();

private:
    void check();
    void askStatusNotifierHost();
    void finish(bool found);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_serviceWatcher;
    // The X11 selection has no change signal we could receive without a native event filter.
    QTimer m_poll;
    QTimer m_deadline;
    bool m_asking = false;
};
