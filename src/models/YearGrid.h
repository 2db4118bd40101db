#pragma once

#include "models/DayCounts.h"

#include <QDate>
#include <QList>

// One square of the year grid.
struct DayCell {
    QDate date;
    // Commits that day; -1 for a cell outside the range.
    qint64 commitCount = -1;
    bool isInRange = false;
};

// The last 365 days as the year view, the terminal and the SVG picture draw them: 53 weeks of
// seven days, Sunday first whatever the locale's first weekday, today and the 364 days before
// in range. Days are calendar days, so a week that changes the clocks is a week like any other.
class YearGrid {
public:
    static constexpr int weekCount = 53;
    static constexpr int daysInRange = 365;
    // Shade 0 for a day without commits, then 1 to 4: 1-2, 3-5, 6-10, 11 and more commits.
    static constexpr int shadeCount = 5;

    // Where a month's label goes: the week whose first day in range is the first seen in a month
    // other than the last labelled one, with that day.
    struct MonthStart {
        int weekIndex = 0;
        QDate day;
        friend bool operator==(const MonthStart&, const MonthStart&) = default;
    };

    struct Totals {
        qint64 commits = 0;
        qint64 activeDays = 0;
        friend bool operator==(const Totals&, const Totals&) = default;
    };

    YearGrid(const DayCounts& history, QDate today);

    QDate today() const { return m_today; }
    QDate firstDay() const { return m_today.addDays(1 - daysInRange); }

    // weekCount weeks of exactly seven cells, Sunday first; none for a day that is not valid.
    const QList<QList<DayCell>>& weeks() const { return m_weeks; }
    QList<MonthStart> monthStarts() const;
    // The range's commits and the days with at least one; days outside the range count nowhere.
    Totals totals() const;

    // A count below zero, which no refresh gives, shades as none.
    static int shade(qint64 commitCount);

private:
    QDate m_today;
    QList<QList<DayCell>> m_weeks;
};
