#pragma once

#include "platform/WallClockTimer.h"

#include <QObject>

class AppSettings;
class Clock;
class NotificationService;

// The moments the streak-risk reminder falls due without a refresh to notice them: the time of
// day the user chose (18:00 unless chosen), and the hour the user put a reminder off for. At
// each it asks for a refresh, whose end asks the reminder service with figures that are fresh. It
// also hands the reminder service the chosen time.
class ReminderSchedule : public QObject {
    Q_OBJECT

public:
    ReminderSchedule(AppSettings& settings, NotificationService& notifications, const Clock& clock,
                     QObject* parent = nullptr);

public Q_SLOTS:
    // Reads the wall clock again, as after the machine woke up.
    void check();

Q_SIGNALS:
    // A reminder may be due: refresh.
    void due();

private:
    void followSettings();
    void followSnooze(const QDateTime& until);

    AppSettings& m_settings;
    NotificationService& m_notifications;
    const Clock& m_clock;
    WallClockTimer m_daily;
    WallClockTimer m_snooze;
};
