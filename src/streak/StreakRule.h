#pragma once

#include "models/RestDays.h"

#include <QDate>
#include <QSet>

struct Streaks {
    qint64 current = 0;
    qint64 longest = 0;

    friend bool operator==(const Streaks&, const Streaks&) = default;
};

// days: every calendar day with at least one commit. The current streak ends today, or
// yesterday while today has no commit yet; the longest is the longest run anywhere in the set.
// A rest day without a commit is passed over: it neither breaks a run nor adds to it. A commit
// on a rest day counts as any other. A day after today counts for neither figure.
Streaks calculateStreakFromDates(const QSet<QDate>& days, QDate today,
                                 const RestDays& restDays = {});
