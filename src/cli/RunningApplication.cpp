#include "cli/RunningApplication.h"

#include "platform/BusCall.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr auto serviceName = "org.tallowick.Tallowick";

QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

} // namespace

bool RunningApplication::isSameSettingsFile(const QString& a, const QString& b) {
    return canonical(a) == canonical(b);
}

std::optional<StatusSnapshot> RunningApplication::figures(const QDBusConnection& bus,
                                                          const QString& settingsFile,
                                                          std::chrono::milliseconds deadline) {
    if (!bus.isConnected())
        return std::nullopt;
    FiguresOnBus::registerTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(serviceName), QLatin1String(FiguresOnBus::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QLatin1String(FiguresOnBus::interfaceName);
    // Nothing is to be started for the question: without a tray the command refreshes itself.
    call.setAutoStartService(false);
    // No owner answers at once from the bus itself; a stuck one is given the deadline. Events
    // are served meanwhile, so that an owner in this process (a test) can answer.
    const QDBusMessage reply = BusCall::withDeadline(bus, call, deadline);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariant answer = reply.arguments().constFirst();
    QVariantMap properties;
    if (answer.metaType() == QMetaType::fromType<QVariantMap>()) {
        properties = answer.toMap();
    } else if (answer.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = answer.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a{sv}"))
            return std::nullopt;
        properties = qdbus_cast<QVariantMap>(argument);
    } else {
        return std::nullopt;
    }
    const QVariant file = properties.value(QLatin1String(FiguresOnBus::settingsFileProperty));
    if (file.metaType() != QMetaType::fromType<QString>() ||
        !isSameSettingsFile(file.toString(), settingsFile))
        return std::nullopt;
    std::optional<StatusSnapshot> figures = FiguresOnBus::figures(properties);
    // A tray that has just started has nothing to tell yet.
    if (figures && !figures->lastRefresh.isValid())
        return std::nullopt;
    return figures;
}
