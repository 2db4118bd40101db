#include "reminder/ReminderSchedule.h"

#include "models/AppSettings.h"
#include "platform/Clock.h"
#include "reminder/NotificationService.h"

ReminderSchedule::ReminderSchedule(AppSettings& settings, NotificationService& notifications,
                                   const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifications(notifications)
    , m_clock(clock)
    , m_daily(clock)
    , m_snooze(clock) {
    connect(&m_daily, &WallClockTimer::timeout, this, &ReminderSchedule::due);
    connect(&m_snooze, &WallClockTimer::timeout, this, [this] {
        // Once: the reminder service forgets the snooze when it sends.
        m_snooze.stop();
        Q_EMIT due();
    });
    connect(&m_settings, &AppSettings::reminderTimeChanged, this,
            &ReminderSchedule::followSettings);
    connect(&m_settings, &AppSettings::notifyOnStreakRiskChanged, this,
            &ReminderSchedule::followSettings);
    connect(&m_notifications, &NotificationService::snoozedUntilChanged, this,
            &ReminderSchedule::followSnooze);
    followSettings();
    followSnooze(m_notifications.snoozedUntil());
}

void ReminderSchedule::check() {
    m_daily.check();
    m_snooze.check();
}

void ReminderSchedule::followSettings() {
    const QTime time = m_settings.reminderTime();
    m_notifications.setReminderTime(time);
    // The default time has its timer too: a refresh at the moment is the first refresh from
    // then on, so the reminder comes on time instead of up to an interval later.
    if (!m_settings.notifyOnStreakRisk())
        m_daily.stop();
    else if (!m_daily.isActive() || m_daily.timeOfDay() != time)
        m_daily.start(time);
}

void ReminderSchedule::followSnooze(const QDateTime& until) {
    if (!until.isValid() || until <= m_clock.now()) {
        m_snooze.stop();
        return;
    }
    m_snooze.start(until.toTimeZone(m_clock.timeZone()).time());
}
