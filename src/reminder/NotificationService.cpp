#include "reminder/NotificationService.h"

#include "platform/LocaleTexts.h"
#include "platform/Published.h"
#include "reminder/Logging.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

namespace {

const QString lastNotificationKey = QStringLiteral("lastStreakRiskNotification");
const QString streakRiskCategory = QStringLiteral("STREAK_RISK");
// A click on the notification's body.
const QString defaultAction = QStringLiteral("default");
const QString openAppAction = QStringLiteral("OPEN_APP");
const QString dismissAction = QStringLiteral("DISMISS");
const QString snoozeAction = QStringLiteral("SNOOZE");

// Normal on the freedesktop scale (low 0, normal 1, critical 2): desktops keep a critical
// notification on screen until it is dismissed, which suits an alarm, not a daily nudge.
constexpr uchar urgencyNormal = 1;
// Until the user dismisses it, where the server lets a client ask: a reminder that vanishes
// after a few seconds is easily missed at the end of a day.
constexpr int neverExpires = 0;

// A reminder put off comes a quarter of an hour before midnight at the latest, with time left
// to commit, and not within five minutes of being put off.
constexpr qint64 latestBeforeMidnightSeconds = 15 * 60;
constexpr qint64 shortestSnoozeSeconds = 5 * 60;

QString requestIdentifier(const QDateTime& now) {
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    // 'f' rather than 'g': 'g' writes round numbers of seconds with an exponent (1.797588e+09).
    return QStringLiteral("streak-risk-") +
           QString::number(seconds, 'f', QLocale::FloatingPointShortest);
}

} // namespace

NotificationService::NotificationService(DefaultsStore& store, const Clock& clock,
                                         QDBusConnection bus, std::chrono::milliseconds callTimeout,
                                         QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
    , m_notifications(std::move(bus), callTimeout) {
    connect(&m_notifications, &DesktopNotifications::actionInvoked, this,
            &NotificationService::onActionInvoked);
    connect(&m_notifications, &DesktopNotifications::notificationClosed, this,
            &NotificationService::onNotificationClosed);
    // Started here, a reply that is already in when the check awaits it (or a bus that fails
    // at once) would be announced before anyone could connect to us.
    QMetaObject::invokeMethod(
        this, [this] { checkServer(); }, Qt::QueuedConnection);
}

NotificationService& NotificationService::shared() {
    Q_ASSERT(QCoreApplication::instance());
    // Owned by the application object, so that it goes before Qt tears down its D-Bus
    // connections at exit.
    static NotificationService* const instance = new NotificationService(
        DefaultsStore::shared(), Clock::system(), QDBusConnection::sessionBus(),
        DesktopNotifications::defaultCallTimeout, QCoreApplication::instance());
    return *instance;
}

void NotificationService::setHasServer(bool hasServer) {
    publish(*this, m_hasServer, hasServer, &NotificationService::hasServerChanged);
}

void NotificationService::setupNotificationActions() {
    // The server keeps no categories: they live here, and each notification carries its
    // category's actions.
    m_categories = {{streakRiskCategory,
                     {defaultAction, QStringLiteral("Open Tallowick"), openAppAction,
                      QStringLiteral("Open Tallowick"), dismissAction, QStringLiteral("Dismiss")}}};
}

std::optional<QDateTime> NotificationService::snoozeTarget(const QDateTime& from) const {
    const Calendar calendar = m_clock.calendar();
    const QDateTime midnight = calendar.startOfDay(calendar.dayOf(from).addDays(1));
    const QDateTime latest = midnight.addSecs(-latestBeforeMidnightSeconds);
    const QDateTime inAnHour = from.addSecs(snoozeSeconds);
    if (inAnHour <= latest)
        return inAnHour;
    // Past midnight the streak it would speak of is over, so it would never come.
    if (from.secsTo(latest) >= shortestSnoozeSeconds)
        return latest;
    return std::nullopt;
}

QStringList NotificationService::snoozeActionFor(const QDateTime& sentAt) const {
    const std::optional<QDateTime> target = snoozeTarget(sentAt);
    if (!target)
        return {};
    if (*target == sentAt.addSecs(snoozeSeconds))
        return {snoozeAction, QStringLiteral("Remind Me in an Hour")};
    const QTime local = target->toTimeZone(m_clock.timeZone()).time();
    return {snoozeAction, QStringLiteral("Remind Me at %1").arg(minuteTimeText(local))};
}

QCoro::Task<void> NotificationService::checkServer() {
    // Nobody waits for the check started by the constructor; the reply may come after us.
    const QPointer<NotificationService> self(this);
    const auto server = co_await m_notifications.serverInformation();
    if (!self)
        co_return;
    // A server that owns the name but is slow to answer is still there.
    setHasServer(server.ok() && server.value().has_value());
}

QCoro::Task<bool> NotificationService::askServer() {
    // There is nobody to ask on this desktop: a running server is the permission, and a
    // missing one is a refusal.
    const QPointer<NotificationService> self(this);
    const auto server = co_await m_notifications.serverInformation();
    if (!self)
        co_return false;
    if (!server)
        qCWarning(lcReminder).noquote()
            << QStringLiteral("Notification server error: ") + server.error().message;
    const bool answered = server.ok() && server.value().has_value();
    setHasServer(answered);
    co_return answered;
}

QCoro::Task<void> NotificationService::checkAndNotifyStreakRisk(qint64 currentStreak,
                                                                bool hasCommittedToday,
                                                                bool notificationsEnabled) {
    if (!notificationsEnabled || hasCommittedToday || currentStreak < 1)
        co_return;
    const QDateTime now = m_clock.now();
    const bool dueToday =
        now.toTimeZone(m_clock.timeZone()).time() >= m_reminderTime && !hasNotifiedToday();
    if (!(dueToday || isSnoozeDue()) || m_reminderOnItsWay)
        co_return;
    // Refreshes overlap: the first one due sends, the others find it on its way.
    m_reminderOnItsWay = true;
    // A refresh may outlive us while we ask or send.
    const QPointer<NotificationService> self(this);
    bool answered = m_hasServer;
    if (!answered)
        answered = co_await askServer();
    if (self && answered)
        co_await sendStreakRiskNotification(currentStreak);
    if (self)
        m_reminderOnItsWay = false;
}

// One more reminder, on the day it was asked for: past midnight the streak it spoke of is over.
bool NotificationService::isSnoozeDue() {
    if (!m_snoozedUntil.isValid())
        return false;
    if (m_clock.today() != m_snoozeDay) {
        setSnoozedUntil(QDateTime());
        return false;
    }
    return m_clock.now() >= m_snoozedUntil;
}

void NotificationService::setSnoozedUntil(const QDateTime& until) {
    m_snoozedUntil = until;
    m_snoozeDay = until.isValid() ? m_clock.today() : QDate();
    Q_EMIT snoozedUntilChanged(until);
}

bool NotificationService::hasNotifiedToday() const {
    const std::optional<QDateTime> last = m_store.dateValue(lastNotificationKey);
    return last && m_clock.calendar().isSameDay(*last, m_clock.now());
}

QCoro::Task<void> NotificationService::sendStreakRiskNotification(qint64 currentStreak) {
    DesktopNotifications::Notification notification;
    notification.appName = QStringLiteral("Tallowick");
    notification.appIcon = QStringLiteral("tallowick");
    notification.summary = QStringLiteral("Streak at Risk!");
    notification.body = QStringLiteral("You haven't committed today. Your ") +
                        QString::number(currentStreak) +
                        QStringLiteral("-day streak will reset at midnight!");
    notification.actions = m_categories.value(streakRiskCategory) + snoozeActionFor(m_clock.now());
    notification.expireTimeout = neverExpires;
    // It stays on screen, so the one before it may still be there: this one takes its place.
    if (m_shownIds.contains(m_latestId))
        notification.replacesId = m_latestId;
    // No "suppress-sound": the server plays its default sound.
    notification.hints = {
        {QStringLiteral("urgency"), QVariant::fromValue(urgencyNormal)},
        {QStringLiteral("category"), QStringLiteral("x-tallowick.streak-risk")},
        {QStringLiteral("desktop-entry"), QStringLiteral("tallowick")},
        {QStringLiteral("x-tallowick-request-id"), requestIdentifier(m_clock.now())},
    };

    const QPointer<NotificationService> self(this);
    const Result<std::optional<uint>> sent =
        co_await m_notifications.notify(std::move(notification));
    if (!self)
        co_return;
    if (!sent) {
        qCWarning(lcReminder).noquote()
            << QStringLiteral("Failed to send notification: ") + sent.error().message;
        co_return;
    }
    // A server that did not answer in time may still show it; asking again on every refresh
    // would pile up reminders on a slow one, so the day counts as reminded either way.
    m_store.setDate(lastNotificationKey, m_clock.now());
    m_store.sync();
    if (m_snoozedUntil.isValid() && m_clock.now() >= m_snoozedUntil)
        setSnoozedUntil(QDateTime());
    if (!sent.value()) {
        qCWarning(lcReminder) << "The notification server did not answer in time; the streak "
                                 "risk notification may have been shown";
        co_return;
    }
    m_latestId = *sent.value();
    m_shownIds.insert(m_latestId);
    qCInfo(lcReminder) << "Streak risk notification sent";
}

void NotificationService::onActionInvoked(uint id, const QString& actionKey) {
    // "DISMISS" needs nothing: the server closes the notification itself.
    if (!m_shownIds.contains(id))
        return;
    if (actionKey == openAppAction || actionKey == defaultAction)
        Q_EMIT openAppRequested();
    else if (actionKey == snoozeAction) {
        // The notification may have waited on screen since the evening began.
        const QDateTime now = m_clock.now();
        const std::optional<QDateTime> target = snoozeTarget(now);
        if (!target) {
            qCInfo(lcReminder) << "Too close to midnight to put the streak risk reminder off";
            return;
        }
        setSnoozedUntil(*target);
        if (*target == now.addSecs(snoozeSeconds))
            qCInfo(lcReminder) << "Streak risk reminder put off for an hour";
        else
            qCInfo(lcReminder).noquote()
                << QStringLiteral("Streak risk reminder put off until ") +
                       minuteTimeText(target->toTimeZone(m_clock.timeZone()).time());
    }
}

void NotificationService::onNotificationClosed(uint id, uint /*reason*/) {
    m_shownIds.remove(id);
}
