#include "platform/Clock.h"

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QTimeZone SystemClock::timeZone() const {
    return QTimeZone::systemTimeZone();
}

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}
