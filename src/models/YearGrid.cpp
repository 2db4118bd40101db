/*
 * Lays a year of daily counts out as Sunday-first weeks and derives month labels and totals from
 * them. The constructor fills the weeks once; monthStarts() and totals() only read them and skip
 * the padding cells, whose count of -1 would otherwise spoil the sums.
 */
#include "models/YearGrid.h"

namespace {

// Days since the Sunday on or before the day: Qt counts Monday as 1 and Sunday as 7.
int daysSinceSunday(QDate day) {
    return day.dayOfWeek() % 7;
}

} // namespace

YearGrid::YearGrid(const DayCounts& history, QDate today)
    : m_today(today) {
    const QDate first = firstDay();
    // 364 days are exactly 52 weeks, so the first day shares today's weekday: if both are
    // Wednesdays, three padding cells open the grid, three close it, and the loop makes 53 weeks.
    QDate current = first.addDays(-daysSinceSunday(first));
    if (!today.isValid() || !current.isValid())
        return;
    m_weeks.reserve(weekCount);
    while (current <= today) {
        QList<DayCell> week;
        week.reserve(7);
        for (int weekday = 0; weekday < 7; ++weekday, current = current.addDays(1)) {
            if (current < first || current > today)
                week.append({current, -1, false});
            else
                week.append({current, history.value(current, 0), true});
        }
        m_weeks.append(week);
    }
}

QList<YearGrid::MonthStart> YearGrid::monthStarts() const {
    QList<MonthStart> starts;
    int lastMonth = -1;
    for (int index = 0; index < m_weeks.size(); ++index) {
        for (const DayCell& cell : m_weeks[index]) {
            if (!cell.isInRange)
                continue;
            // Just the first day in range of a week gets here, so past the first week a month that
            // begins on a Tuesday is labelled at the week after.
            if (cell.date.month() != lastMonth) {
                starts.append({index, cell.date});
                lastMonth = cell.date.month();
            }
            break;
        }
    }
    return starts;
}

YearGrid::Totals YearGrid::totals() const {
    Totals totals;
    for (const QList<DayCell>& week : m_weeks) {
        for (const DayCell& cell : week) {
            if (!cell.isInRange)
                continue;
            totals.commits += cell.commitCount;
            if (cell.commitCount >= 1)
                ++totals.activeDays;
        }
    }
    return totals;
}

int YearGrid::shade(qint64 commitCount) {
    if (commitCount <= 0)
        return 0;
    if (commitCount <= 2)
        return 1;
    if (commitCount <= 5)
        return 2;
    if (commitCount <= 10)
        return 3;
    return 4;
}
