#include "tray/TrayHostWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int pollMs = 250;
constexpr int propertyTimeoutMs = 1000;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The screen number of DISPLAY (":0.1" -> 1), which the tray selection is named after.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, std::chrono::milliseconds patience,
                                 QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    m_serviceWatcher.setConnection(m_bus);
    m_serviceWatcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    m_serviceWatcher.addWatchedService(QLatin1String(statusNotifierWatcher));
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHostWatcher::check);
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayHostWatcher::check);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(patience);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

void TrayHostWatcher::askStatusNotifierHost() {
    if (m_asking || !m_bus.isConnected())
        return;
    // Qt asks the same and falls back to XEmbed where no host has registered with the watcher.
    // Asked without waiting: the watcher is another program, which may be slow to answer.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QLatin1String(statusNotifierWatcher), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(statusNotifierWatcher) << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    m_asking = true;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get, propertyTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError() && reply.value().variant().toBool() && m_deadline.isActive())
            finish(true);
    });
}

bool TrayHostWatcher::hasXEmbedTray() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreenNumber());
    const XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
        nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void TrayHostWatcher::start() {
    m_deadline.start();
    m_poll.start();
    check();
}

void TrayHostWatcher::check() {
    if (!m_deadline.isActive())
        return;
    if (hasXEmbedTray())
        finish(true);
    else
        askStatusNotifierHost();
}

void TrayHostWatcher::finish(bool found) {
    m_poll.stop();
    m_deadline.stop();
    m_serviceWatcher.setWatchedServices({});
    if (found)
        Q_EMIT hostFound();
    else
        Q_EMIT noHostFound();
}
