#pragma once

#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifications.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>

// The evening streak-risk reminder: whether one is due now, the notification itself, and the
// record of the day the last one went out. It has no timer; each refresh asks it.
class NotificationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged)

public:
    static constexpr int notificationStartHour = 18;

    // Starts the authorization check from the event loop, so that nothing is announced before
    // the caller can listen; never waits for the bus.
    explicit NotificationService(
        DefaultsStore& store, const Clock& clock, QDBusConnection bus,
        std::chrono::milliseconds callTimeout = DesktopNotifications::defaultCallTimeout,
        QObject* parent = nullptr);

    // The application's instance on the session bus. Needs the application object, which owns it.
    static NotificationService& shared();

    // Whether a notification server answers on the bus.
    bool isAuthorized() const { return m_isAuthorized; }

    void setupNotificationCategories();
    QCoro::Task<void> checkAuthorizationStatus();
    QCoro::Task<bool> requestAuthorization();
    // Never fails; what goes wrong is logged. A call while a reminder is on its way does
    // nothing.
    QCoro::Task<void> checkAndNotifyStreakRisk(qint64 currentStreak, bool hasCommittedToday,
                                               bool notificationsEnabled);

Q_SIGNALS:
    // On every assignment, also of the value it already holds.
    void isAuthorizedChanged(bool isAuthorized);
    // The user chose "Open Tallowick" on one of our notifications.
    void openAppRequested();

private:
    void setAuthorized(bool authorized);
    bool hasNotifiedToday() const;
    QCoro::Task<void> sendStreakRiskNotification(qint64 currentStreak);
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

    DefaultsStore& m_store;
    const Clock& m_clock;
    DesktopNotifications m_notifications;
    bool m_isAuthorized = false;
    bool m_reminderOnItsWay = false;
    // Category identifier -> pairs of action key and label.
    QHash<QString, QStringList> m_categories;
    // Ids the server gave our notifications that are still shown; its signals speak of every
    // client's notifications.
    QSet<uint> m_shownIds;
};
