/*
 * Converts between instants and the days and wall-clock times of one zone. Instants are moved into
 * the zone before a day or hour is read from them, while startOfDay() and instantOf() go the other
 * way and answer in UTC.
 */
#include "platform/Calendar.h"

#include <algorithm>

Calendar::Calendar(QTimeZone zone)
    : m_zone(std::move(zone)) {}

QDate Calendar::dayOf(const QDateTime& instant) const {
    return instant.toTimeZone(m_zone).date();
}

QDateTime Calendar::startOfDay(QDate day) const {
    return day.startOfDay(m_zone).toUTC();
}

QDateTime Calendar::instantOf(QDate day, QTime time) const {
    // The reading as if it were UTC, shifted by each offset the zone has around that day; a
    // day holds at most one transition in every zone there is.
    const QDateTime reading(day, time, QTimeZone::utc());
    const int before = m_zone.offsetFromUtc(reading.addDays(-1));
    const int after = m_zone.offsetFromUtc(reading.addDays(1));
    QDateTime first;
    for (const int offset : {before, after}) {
        const QDateTime candidate = reading.addSecs(-offset);
        const QDateTime local = candidate.toTimeZone(m_zone);
        // A candidate counts if it reads back as the time asked for. When clocks go back, both
        // offsets can pass, and the earlier instant wins.
        if (local.date() == day && local.time() == time && (!first.isValid() || candidate < first))
            first = candidate;
    }
    if (first.isValid())
        return first;
    // Neither fitted, so the time is skipped. For 02:30 when clocks jump from 02:00 at -05:00 to
    // 03:00 at -04:00, the larger offset gives 06:30 UTC, just before the jump at 07:00 UTC that
    // is returned.
    const QTimeZone::OffsetData jump =
        m_zone.nextTransition(reading.addSecs(-std::max(before, after)));
    return jump.atUtc.toUTC();
}

int Calendar::hour(const QDateTime& instant) const {
    return instant.toTimeZone(m_zone).time().hour();
}

bool Calendar::isSameDay(const QDateTime& a, const QDateTime& b) const {
    return dayOf(a) == dayOf(b);
}

QString Calendar::isoDateTimeWithOffset(const QDateTime& instant) const {
    const QDateTime local = instant.toTimeZone(m_zone);
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the digits come from the absolute value: -12600 seconds
    // is 210 minutes, written -03:30.
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
