#pragma once

#include "platform/Result.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

class NotificationsSignalRelay;

// Client of the freedesktop notification server (org.freedesktop.Notifications) on one bus.
// Every call is asynchronous; nothing here waits on the bus from the calling thread.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    struct ServerInformation {
        QString name;
        QString vendor;
        QString version;
        QString specVersion;
        // False for a server that owns the name but did not answer in time: it is there, and
        // nothing else is known of it.
        bool answered = true;
    };

    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        // Pairs of action key and label.
        QStringList actions;
        QVariantMap hints;
        // -1: the server decides.
        int expireTimeout = -1;
    };

    // A server answers in milliseconds; the bus's own limit of 25 s would hold a caller far
    // too long for one that hangs.
    static constexpr std::chrono::milliseconds defaultCallTimeout{5000};

    explicit DesktopNotifications(QDBusConnection bus,
                                  std::chrono::milliseconds callTimeout = defaultCallTimeout,
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // None when no server runs and the bus cannot start one; an error for anything else
    // (the bus unreachable, the server failing).
    QCoro::Task<Result<std::optional<ServerInformation>>> serverInformation();
    // The server's id for the notification; none when it did not answer in time, which does
    // not mean it shows nothing.
    QCoro::Task<Result<std::optional<uint>>> notify(Notification notification);

Q_SIGNALS:
    // From the server, for any client's notification: compare the id with your own.
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    int m_callTimeoutMs;
    NotificationsSignalRelay* m_relay;
};
