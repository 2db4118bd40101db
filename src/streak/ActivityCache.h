#pragma once

#include "git/GitService.h"
#include "git/RepositoryState.h"
#include "models/AuthorFilter.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the last refresh learned about each repository, so that a refresh asks git only about
// the repositories whose answer may have changed. The answers hold while everything else the
// refresh depends on is as it was: the zone and whose commits count; a repository added to the
// list has none kept, and one removed loses its own. A later
// day needs no git: the kept days of the two-year window hold every day of a later one.
class ActivityCache {
public:
    // What a refresh's answers depend on, besides the repositories' refs.
    struct Conditions {
        QDate today;
        QTimeZone zone;
        // The enabled tracked repositories, in list order.
        QStringList paths;
        AuthorFilter authors;

        friend bool operator==(const Conditions&, const Conditions&) = default;
    };

    // Who a refresh asks about besides the repositories that changed and those with no answer
    // kept: after a change, nobody else (one that failed waits for the timer); on the timer,
    // also those whose last answer was unsound or left no state to check, unless their last
    // call is still stranded (BlockingCall::isStranded).
    enum class Unsound { Kept, AskedAgain };

    // Keeps the answers of one refresh, one per path of conditions, in that order.
    void store(Conditions conditions, const QList<RepositoryActivity>& activities);
    void clear();

    // Whether the kept answers hold under conditions: the same zone and authors, and a day no
    // earlier than theirs.
    bool holdsFor(const Conditions& conditions) const;
    // Where to read the states of the repositories whose kept answer stands as long as their
    // state does, in list order, leaving out those whose last call is still stranded; none
    // where the kept answers do not hold.
    QList<RepositoryState::Location> statesToCheck(const Conditions& conditions) const;
    // Of the locations statesToCheck gave, the paths whose state now read differs from the kept
    // one (or could not be read).
    QSet<QString> moved(const QList<RepositoryState::Location>& locations,
                        const QList<std::optional<RepositoryState>>& states) const;

    // The paths of conditions a refresh must ask git about, in their order, when only the
    // repositories at changed may have seen their refs move: every path when the kept answers
    // do not hold, else those with no answer kept, those changed, those that led to the same git
    // directory as a changed one (they count once together), and as unsound says.
    QStringList pathsToQuery(const Conditions& conditions, const QSet<QString>& changed,
                             Unsound unsound = Unsound::Kept) const;
    // The kept answer for a path pathsToQuery left out, as of today: the days before oldestDay
    // dropped and the last historyDays those up to today.
    RepositoryActivity activity(const QString& path, QDate today, int historyDays,
                                QDate oldestDay) const;

private:
    std::optional<Conditions> m_conditions;
    QHash<QString, RepositoryActivity> m_activities;
};
