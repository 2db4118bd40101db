#pragma once

#include "git/GitService.h"
#include "models/CommitDay.h"
#include "models/DayCounts.h"
#include "models/RepositoryStats.h"
#include "models/RestDays.h"
#include "models/TrackedRepository.h"
#include "platform/Result.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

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
};

// activities[i] is what git said about repositories[i]; repositories past the end of
// activities are left out altogether. Paths that lead to one git directory count once; what a
// failing repository gathered before its failure still counts. A rest day without a commit
// neither breaks nor extends a streak.
StreakFigures computeStreakFigures(const QList<TrackedRepository>& repositories,
                                   const QList<RepositoryActivity>& activities, QDate today,
                                   const RestDays& restDays = {});
