#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

// The abbreviated relative phrase of `when` seen from `now` in the locale of QLocale():
// "2 hr. ago", "in 5 min.". The unit is the largest one that counts at least one whole step
// (years, months, weeks, days, hours, minutes, seconds), calendar units counted in `zone`.
QString relativeTimeText(const QDateTime& when, const QDateTime& now,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

// The locale's short time format to the minute: "HH:mm", "h:mm AP". Where the locale's short
// format keeps seconds (the C locale's does), they are left out.
QString minuteTimeFormat(const QLocale& locale);
// A time of day to the minute in that format: "18:00", "6:00 PM".
QString minuteTimeText(QTime time);

// The day in the locale's medium date style: "Jun 18, 2025".
QString mediumDateText(QDate day);
// The day in the locale's full date style: "Monday, 14 December 2026".
QString fullDateText(QDate day);
// The day through a Unicode date pattern in the locale: "EEE" gives "Wed", "MMM" gives "Jun".
QString datePatternText(QDate day, const QString& pattern);
// A weekday's name through a Unicode date pattern in the locale: "EEE" gives "Sat", "EEEE"
// gives "Saturday".
QString weekdayText(Qt::DayOfWeek day, const QString& pattern);
