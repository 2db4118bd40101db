#include "streak/StreakRule.h"

#include <QList>

#include <algorithm>
#include <iterator>

namespace {

// Whether a run goes on from one commit day to a later one: every day between them is a rest
// day. A week holds each weekday once, so a longer gap goes on only if every weekday is one.
bool continues(QDate earlier, QDate later, const RestDays& restDays) {
    const qint64 between = earlier.daysTo(later) - 1;
    if (between >= 7)
        return restDays.isEveryDay();
    for (qint64 offset = 1; offset <= between; ++offset) {
        if (!restDays.contains(earlier.addDays(offset)))
            return false;
    }
    return true;
}

} // namespace

Streaks calculateStreakFromDates(const QSet<QDate>& days, QDate today, const RestDays& restDays) {
    Streaks result;
    // A commit dated after today (a clock that ran fast) has not earned a day yet.
    QList<QDate> sorted;
    sorted.reserve(days.size());
    std::copy_if(days.cbegin(), days.cend(), std::back_inserter(sorted),
                 [today](QDate day) { return day <= today; });
    if (sorted.isEmpty())
        return result;
    std::sort(sorted.begin(), sorted.end());

    // Days before the first commit can add nothing; rest days alone would otherwise never end
    // the walk.
    const QDate first = sorted.constFirst();
    for (QDate day = days.contains(today) ? today : today.addDays(-1); day >= first;
         day = day.addDays(-1)) {
        if (days.contains(day))
            ++result.current;
        else if (!restDays.contains(day))
            break;
    }

    qint64 run = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        run = (i > 0 && continues(sorted[i - 1], sorted[i], restDays)) ? run + 1 : 1;
        result.longest = std::max(result.longest, run);
    }
    return result;
}
