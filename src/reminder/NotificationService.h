#pragma once

#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifications.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>
#include <optional>

// The evening streak-risk reminder: whether one is due now, the notification itself, the record
// of the day the last one went out, and the one more the user may ask for an hour later. It
// has no timer; each refresh asks it (ReminderSchedule starts refreshes at its moments).
class NotificationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY hasServerChanged)

public:
    static constexpr qint64 snoozeSeconds = 3600;

    // Starts the check for a server from the event loop, so that nothing is announced before
    // the caller can listen; never waits for the bus.
    explicit NotificationService(
        DefaultsStore& store, const Clock& clock, QDBusConnection bus,
        std::chrono::milliseconds callTimeout = DesktopNotifications::defaultCallTimeout,
        QObject* parent = nullptr);

    // The application's instance on the session bus. Needs the application object, which owns it.
    static NotificationService& shared();

    // Whether a notification server answers on the bus.
    bool hasServer() const { return m_hasServer; }

    // The local time of day from which a reminder is due.
    QTime reminderTime() const { return m_reminderTime; }
    void setReminderTime(QTime time) { m_reminderTime = time; }
    // When the reminder the user put off is due again; invalid when none is. It lapses at
    // midnight.
    QDateTime snoozedUntil() const { return m_snoozedUntil; }

    void setupNotificationActions();
    QCoro::Task<void> checkServer();
    QCoro::Task<bool> askServer();
    // Never fails; what goes wrong is logged. A call while a reminder is on its way does
    // nothing.
    QCoro::Task<void> checkAndNotifyStreakRisk(qint64 currentStreak, bool hasCommittedToday,
                                               bool notificationsEnabled);

Q_SIGNALS:
    // On every assignment, also of the value it already holds.
    void hasServerChanged(bool hasServer);
    // The user chose "Open Tallowick" on one of our notifications, or clicked its body.
    void openAppRequested();
    // The user put the reminder off, or the one put off went out.
    void snoozedUntilChanged(const QDateTime& until);

private:
    void setHasServer(bool hasServer);
    bool hasNotifiedToday() const;
    bool isSnoozeDue();
    void setSnoozedUntil(const QDateTime& until);
    // When a reminder put off at `from` comes: an hour later, or before midnight if that is
    // later; none when too little of the day is left.
    std::optional<QDateTime> snoozeTarget(const QDateTime& from) const;
    // The snooze action's key and label for a notification sent at `sentAt`; none when the day
    // has no room for one.
    QStringList snoozeActionFor(const QDateTime& sentAt) const;
    QCoro::Task<void> sendStreakRiskNotification(qint64 currentStreak);
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

    DefaultsStore& m_store;
    const Clock& m_clock;
    DesktopNotifications m_notifications;
    bool m_hasServer = false;
    bool m_reminderOnItsWay = false;
    QTime m_reminderTime = QTime(18, 0);
    QDateTime m_snoozedUntil;
    // The day the user asked on.
    QDate m_snoozeDay;
    // Category identifier -> pairs of action key and label.
    QHash<QString, QStringList> m_categories;
    // Ids the server gave our notifications that are still shown; its signals speak of every
    // client's notifications.
    QSet<uint> m_shownIds;
    // The server's id for our latest notification; 0 before the first.
    uint m_latestId = 0;
};
