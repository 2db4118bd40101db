/*
 * Folds the per-repository answers and the other machines' days into one StreakFigures, touching
 * no state outside its arguments. Two tallies grow side by side: weekCounts feeds the week strip,
 * its total and today's flag, while commitDays, a set of dates, feeds the streak calculation. This
 * machine's repositories go in first, then the other machines, and the derived figures are read
 * off only once both are in.
 */
#include "streak/StreakFigures.h"

#include "streak/StreakRule.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

qint64 sum(const DayCounts& counts) {
    // The qint64 start value sets the type std::accumulate adds in; a plain 0 would add in int.
    return std::accumulate(counts.cbegin(), counts.cend(), qint64(0));
}

// Newest first; rows without a date sort as the most distant past. Stable, so equal keys keep
// the order of the tracked-repositories list.
void sortByLastCommit(QList<RepositoryStats>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RepositoryStats& a, const RepositoryStats& b) {
                         // Two undated rows compare false both ways, so they count as equal, as a
                         // strict weak ordering requires.
                         if (!b.lastCommitDate)
                             return a.lastCommitDate.has_value();
                         return a.lastCommitDate && *a.lastCommitDate > *b.lastCommitDate;
                     });
}

} // namespace

StreakFigures computeStreakFigures(const QList<TrackedRepository>& repositories,
                                   const QList<RepositoryActivity>& activities, QDate today,
                                   const RestDays& restDays,
                                   const QList<MachineDays>& otherMachines) {
    StreakFigures figures;
    figures.restDays = restDays;
    // Other machines' days are not counted here either; only the rest days are filled in.
    if (repositories.isEmpty())
        return figures;

    DayCounts weekCounts;
    QSet<QDate> commitDays;
    QSet<QString> counted;
    const qsizetype known = std::min(repositories.size(), activities.size());
    for (qsizetype i = 0; i < known; ++i) {
        const TrackedRepository& repository = repositories[i];
        const RepositoryActivity& activity = activities[i];
        if (!activity.isRepository && !activity.error) {
            figures.leftOut.append({repository.path, std::nullopt});
            continue;
        }
        // A second path to the same git directory still gets its row but adds nothing to the
        // totals: with 3 commits today, both rows show 3 and the week gains 3.
        const bool first = !counted.contains(activity.gitDirectory);
        counted.insert(activity.gitDirectory);
        if (activity.history && first) {
            for (auto it = activity.history->cbegin(); it != activity.history->cend(); ++it)
                weekCounts[it.key()] += it.value();
        }
        if (activity.commitDays && first) {
            for (auto it = activity.commitDays->cbegin(); it != activity.commitDays->cend(); ++it) {
                commitDays.insert(it.key());
                figures.yearHistory[it.key()] += it.value();
            }
        }
        if (activity.error) {
            figures.leftOut.append({repository.path, activity.error});
            continue;
        }
        figures.repositoryStats.append(RepositoryStats::create(
            repository.path, repository.name,
            activity.history ? activity.history->value(today, 0) : 0,
            activity.history ? sum(*activity.history) : 0, activity.lastCommitDate));
    }

    // Copied before the other machines are added: StreakManager writes ownDays to the shared
    // folder, and their commits must not go out as this machine's.
    figures.ownDays = figures.yearHistory;
    // With 7 days and today the 10th, the week starts on the 4th.
    const QDate weekStart = today.addDays(1 - StreakFigures::historyDays);
    for (const MachineDays& machine : otherMachines) {
        // The loop stops at the first day after today, so it relies on DayCounts iterating by
        // ascending date.
        MachineSummary summary{machine.displayName, machine.writtenAt, 0, 0};
        for (auto it = machine.days.cbegin(); it != machine.days.cend() && it.key() <= today;
             ++it) {
            commitDays.insert(it.key());
            figures.yearHistory[it.key()] += it.value();
            if (it.key() >= weekStart) {
                weekCounts[it.key()] += it.value();
                summary.commitsThisWeek += it.value();
            }
        }
        summary.commitsToday = machine.days.value(today, 0);
        figures.machines.append(summary);
    }

    const Streaks streaks = calculateStreakFromDates(commitDays, today, restDays);
    figures.currentStreak = streaks.current;
    figures.longestStreak = streaks.longest;
    figures.hasCommittedToday = weekCounts.value(today, 0) > 0;
    figures.totalCommitsThisWeek = sum(weekCounts);
    sortByLastCommit(figures.repositoryStats);
    // Offsets run from -6 to 0, and a day without commits gets an entry of 0.
    for (int offset = 1 - StreakFigures::historyDays; offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        figures.commitHistory.append(CommitDay::create(day, weekCounts.value(day, 0)));
    }
    return figures;
}
