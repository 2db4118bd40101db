#pragma once

#include "platform/Calendar.h"

#include <QDateTime>
#include <QTimeZone>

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
    QDateTime now() const override;
    QTimeZone timeZone() const override;
};
