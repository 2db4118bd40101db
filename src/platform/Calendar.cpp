/*
 * Answers day and hour questions by first moving the instant into the stored zone, so the zone an
 * instant arrives with never affects the result.
 */
#include "platform/Calendar.h"

Calendar::Calendar(QTimeZone zone)
    : m_zone(std::move(zone)) {}

QDate Calendar::dayOf(const QDateTime& instant) const {
    return instant.toTimeZone(m_zone).date();
}

QDateTime Calendar::startOfDay(QDate day) const {
    return day.startOfDay(m_zone).toUTC();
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
    // The sign is written separately because division and remainder of a negative offset would
    // each carry a minus. An offset of -12600 seconds gives 210 minutes and so "-03:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
