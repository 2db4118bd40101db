/*
 * Counts the current streak by stepping back through the set day by day, and the longest in one
 * pass over the sorted days.
 */
#include "services/StreakRule.h"

#include <QList>

#include <algorithm>

Streaks calculateStreakFromDates(const QSet<QDate>& days, QDate today) {
    Streaks result;
    if (days.isEmpty())
        return result;

    // With commits on 3, 4 and 5 May, today being 5 or 6 May gives 3, and 7 May gives 0.
    for (QDate day = days.contains(today) ? today : today.addDays(-1); days.contains(day);
         day = day.addDays(-1))
        ++result.current;

    QList<QDate> sorted(days.begin(), days.end());
    std::sort(sorted.begin(), sorted.end());
    qint64 run = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // A gap starts a new run at 1, the day itself.
        run = (i > 0 && sorted[i - 1].addDays(1) == sorted[i]) ? run + 1 : 1;
        result.longest = std::max(result.longest, run);
    }
    return result;
}
