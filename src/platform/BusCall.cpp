#include "platform/BusCall.h"

#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

QDBusMessage BusCall::withDeadline(const QDBusConnection& bus, const QDBusMessage& call,
                                   std::chrono::milliseconds deadline) {
    const QDBusPendingCall pending = bus.asyncCall(call, int(deadline.count()));
    // The watcher takes the call's lock to see whether it has finished, and says so later if
    // it had: no answer slips between looking and waiting.
    QDBusPendingCallWatcher watcher(pending);
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(deadline);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (watcher.isFinished())
        return watcher.reply();
    return QDBusMessage::createError(
        QDBusError::NoReply, QStringLiteral("no answer within %1 ms").arg(deadline.count()));
}
