#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

// The user's calendar in one time zone. A day value is a QDate in that zone; an instant is a
// QDateTime (compared as an instant, whatever its own zone).
class Calendar {
public:
    explicit Calendar(QTimeZone zone);

    const QTimeZone& timeZone() const { return m_zone; }

    // The calendar day that holds the instant.
    QDate dayOf(const QDateTime& instant) const;
    // The first instant of the day, in UTC. A day whose midnight does not exist in the zone
    // (clocks jump from 23:59:59 to 01:00) starts at its first existing instant.
    QDateTime startOfDay(QDate day) const;
    // The first instant, in UTC, at which the wall clock reads `time` on `day`: the earlier one
    // when clocks go back over it, the moment they jump past it when they skip it.
    QDateTime instantOf(QDate day, QTime time) const;
    // 0 to 23, local wall-clock hour of the instant.
    int hour(const QDateTime& instant) const;
    bool isSameDay(const QDateTime& a, const QDateTime& b) const;

    // ISO 8601 date and time with the zone's offset, as git reads an exact instant:
    // 2026-12-12T00:00:00+09:00.
    QString isoDateTimeWithOffset(const QDateTime& instant) const;

private:
    QTimeZone m_zone;
};
