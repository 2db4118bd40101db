#pragma once

#include "platform/Calendar.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <atomic>

// The current instant and the user's time zone, read at each use. Tests replace it to say
// "it is 17:59 in Asia/Tokyo" without touching the machine.
class Clock {
public:
    virtual ~Clock() = default;

    // The current instant, in UTC.
    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const = 0;

    Calendar calendar() const { return Calendar(timeZone()); }
    QDate today() const { return calendar().dayOf(now()); }

    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    // The system's zone as read now, and what was wrong with it.
    struct Zone {
        QTimeZone zone;
        // Empty when the zone is known; otherwise the one line that says UTC is used instead.
        QString problem;
    };

    QDateTime now() const override;
    // A zone the time-zone database does not know (TZ=Foo/Bar, a removed zone, a stray space)
    // is UTC, as the C library and so git take it; the first time, the log says so.
    QTimeZone timeZone() const override;

    static Zone readTimeZone();

private:
    mutable std::atomic<bool> m_reported = false;
};
