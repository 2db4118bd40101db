/*
 * Looks for a tray host until one is found or a deadline passes. Each poll tick or bus
 * registration first tests for an XEmbed tray, which is answered at once, and otherwise puts an
 * asynchronous question to the status notifier watcher. The running deadline timer doubles as the
 * state: once it stops, late answers and further checks are ignored.
 */
#include "tray/TrayHostWatcher.h"

#include "tray/XEmbedTray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

constexpr int pollMs = 250;
constexpr int propertyTimeoutMs = 1000;

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, std::chrono::milliseconds patience,
                                 QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    m_serviceWatcher.setConnection(m_bus);
    m_serviceWatcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    m_serviceWatcher.addWatchedService(QLatin1String(statusNotifierWatcher));
    // Saves waiting for the next tick; the name alone proves no host, so check() still asks for
    // the property.
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHostWatcher::check);
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayHostWatcher::check);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(patience);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

void TrayHostWatcher::askStatusNotifierHost() {
    // A reply may take 1000 ms, four ticks of 250 ms; those in between must not send further
    // questions.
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
        // Cleared whatever the reply, so that after an error or a "no" the next tick asks again.
        m_asking = false;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // The wait may have ended while the call was under way; a second signal must not follow.
        if (!reply.isError() && reply.value().variant().toBool() && m_deadline.isActive())
            finish(true);
    });
}

bool TrayHostWatcher::hasXEmbedTray() {
    return XEmbedTray::manager() != 0;
}

void TrayHostWatcher::start() {
    m_deadline.start();
    m_poll.start();
    // Needs the deadline running, and may emit hostFound() before start() returns, so connect
    // first.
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
    // Stopped before emitting, so that slots already find isWaiting() false.
    m_poll.stop();
    m_deadline.stop();
    m_serviceWatcher.setWatchedServices({});
    if (found)
        Q_EMIT hostFound();
    else
        Q_EMIT noHostFound();
}
