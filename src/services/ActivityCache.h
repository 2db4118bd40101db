#pragma once

#include "models/AuthorFilter.h"
#include "services/GitService.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the last refresh learned about each repository, so that a refresh after a change in a few
// repositories asks git only about those. The answers hold only while everything else the
// refresh depends on is as it was: the day, the zone, the repositories and whose commits count.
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

    // Keeps the answers of one refresh, one per path of conditions, in that order.
    void store(Conditions conditions, const QList<RepositoryActivity>& activities);
    void clear();

    // The paths of conditions a refresh must ask git about, in their order, when only the
    // repositories at changed have seen their refs move: every path without a sound answer from
    // the last refresh (none kept, other conditions, failed or not a repository then), those
    // changed, and those that led to the same git directory as a changed one (they count once
    // together).
    QStringList pathsToQuery(const Conditions& conditions, const QSet<QString>& changed) const;
    // The kept answer for a path; only for a path pathsToQuery left out.
    RepositoryActivity activity(const QString& path) const { return m_activities.value(path); }

private:
    std::optional<Conditions> m_conditions;
    QHash<QString, RepositoryActivity> m_activities;
};
