#include "platform/DesktopNotifications.h"

#include <QCoroDBus>
#include <QDBusAbstractInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr const char* interfaceName = "org.freedesktop.Notifications";

QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(serviceName, objectPath,
                                          QString::fromLatin1(interfaceName), method);
}

// What the bus answers when nobody owns the name and nothing can be activated for it
// (dbus-daemon, dbus-broker).
bool isNoServer(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound");
}

// Our own time limit ran out (libdbus says NoReply), or the server went away without answering.
bool isNoAnswerInTime(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

Error errorOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return Error{reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    return Error{QStringLiteral("Unexpected reply from the notification server: ") +
                 reply.signature()};
}

} // namespace

// Turns the server's D-Bus signals into Qt signals, so they can be connected by member pointer.
// The empty service name matters: given the well-known name, QDBusAbstractInterface would ask
// the bus for its owner with a blocking call. Signals are then taken from any sender on the
// server's path and interface; callers compare ids with the ones their own calls returned.
class NotificationsSignalRelay : public QDBusAbstractInterface {
    Q_OBJECT

public:
    NotificationsSignalRelay(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString(), objectPath, interfaceName, bus, parent) {}

Q_SIGNALS:
    // Named and typed as on the bus.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

DesktopNotifications::DesktopNotifications(QDBusConnection bus,
                                           std::chrono::milliseconds callTimeout, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_callTimeoutMs(int(callTimeout.count()))
    , m_relay(new NotificationsSignalRelay(m_bus, this)) {
    connect(m_relay, &NotificationsSignalRelay::ActionInvoked, this,
            &DesktopNotifications::actionInvoked);
    connect(m_relay, &NotificationsSignalRelay::NotificationClosed, this,
            &DesktopNotifications::notificationClosed);
}

DesktopNotifications::~DesktopNotifications() = default;

// Neither coroutine touches the object after its wait, so a reply that arrives after the
// object is gone harms nothing.
QCoro::Task<Result<std::optional<DesktopNotifications::ServerInformation>>>
DesktopNotifications::serverInformation() {
    const QDBusPendingCall call =
        m_bus.asyncCall(methodCall(QStringLiteral("GetServerInformation")), m_callTimeoutMs);
    const QDBusMessage reply = co_await call;
    if (reply.type() == QDBusMessage::ErrorMessage && isNoServer(reply))
        co_return std::optional<ServerInformation>();
    if (reply.type() == QDBusMessage::ErrorMessage && isNoAnswerInTime(reply)) {
        ServerInformation slow;
        slow.answered = false;
        co_return std::optional(slow);
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ssss"))
        co_return errorOf(reply);
    const QVariantList values = reply.arguments();
    co_return std::optional(ServerInformation{values.at(0).toString(), values.at(1).toString(),
                                              values.at(2).toString(), values.at(3).toString(),
                                              true});
}

QCoro::Task<Result<std::optional<uint>>> DesktopNotifications::notify(Notification notification) {
    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    message.setArguments({notification.appName, QVariant::fromValue(notification.replacesId),
                          notification.appIcon, notification.summary, notification.body,
                          notification.actions, notification.hints,
                          QVariant::fromValue(notification.expireTimeout)});
    const QDBusPendingCall call = m_bus.asyncCall(message, m_callTimeoutMs);
    const QDBusMessage reply = co_await call;
    if (reply.type() == QDBusMessage::ErrorMessage && isNoAnswerInTime(reply))
        co_return std::optional<uint>();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u"))
        co_return errorOf(reply);
    co_return std::optional(reply.arguments().at(0).toUInt());
}

#include "DesktopNotifications.moc"
