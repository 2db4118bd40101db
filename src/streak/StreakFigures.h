#pragma once

#include "git/GitService.h"
#include "models/CommitDay.h"
#include "models/DayCounts.h"
#include "models/RepositoryStats.h"
#include "models/RestDays.h"
#include "models/TrackedRepository.h"
#include "platform/Result.h"
#include "streak/MachineFile.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Another machine of the shared folder, as the figures show it.
struct MachineSummary {
    QString displayName;
    QDateTime writtenAt;
    qint64 commitsToday = 0;
    qint64 commitsThisWeek = 0;

    friend bool operator==(const MachineSummary&, const MachineSummary&) = default;
};

Q_DECLARE_METATYPE(MachineSummary)

// Every figure a refresh publishes, from what git said about each tracked repository.
struct StreakFigures {
    // The days of the week strip, ending today.
    static constexpr int historyDays = 7;

    // A tracked folder that has no row: not a repository (no error), or one that failed.
    struct LeftOut {
        QString path;
        std::optional<Error> error;
    };

    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    bool hasCommittedToday = false;
    qint64 totalCommitsThisWeek = 0;
    // historyDays days, oldest first; empty without tracked repositories.
    QList<CommitDay> commitHistory;
    DayCounts yearHistory;
    // Newest last commit first.
    QList<RepositoryStats> repositoryStats;
    // In the order of the tracked list.
    QList<LeftOut> leftOut;
    // What the streaks were counted with.
    RestDays restDays;
    // This machine's own commit days, all of the window: what it leaves in the shared folder.
    DayCounts ownDays;
    // The other machines counted, in the order given.
    QList<MachineSummary> machines;
};

// activities[i] is what git said about repositories[i]; repositories past the end of
// activities are left out altogether. Paths that lead to one git directory count once; what a
// failing repository gathered before its failure still counts. A rest day without a commit
// neither breaks nor extends a streak. The other machines' days count with this machine's: a day
// counts when any machine has a commit on it, and the counts add up; their days after today
// (a machine ahead of our time zone) wait for their day. The repository rows are this machine's.
StreakFigures computeStreakFigures(const QList<TrackedRepository>& repositories,
                                   const QList<RepositoryActivity>& activities, QDate today,
                                   const RestDays& restDays = {},
                                   const QList<MachineDays>& otherMachines = {});
