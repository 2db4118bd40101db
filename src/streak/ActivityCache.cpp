#include "streak/ActivityCache.h"

#include "platform/BlockingCall.h"
#include "platform/Calendar.h"

namespace {

bool isSound(const RepositoryActivity& activity) {
    return activity.isRepository && !activity.error;
}

DayCounts daysFrom(const DayCounts& counts, QDate first, QDate last = QDate()) {
    DayCounts between;
    for (auto it = counts.lowerBound(first);
         it != counts.cend() && (!last.isValid() || it.key() <= last); ++it)
        between.insert(it.key(), it.value());
    return between;
}

} // namespace

void ActivityCache::store(Conditions conditions, const QList<RepositoryActivity>& activities) {
    m_activities.clear();
    for (qsizetype i = 0; i < conditions.paths.size() && i < activities.size(); ++i)
        m_activities.insert(conditions.paths[i], activities[i]);
    m_conditions = std::move(conditions);
}

void ActivityCache::clear() {
    m_conditions.reset();
    m_activities.clear();
}

bool ActivityCache::holdsFor(const Conditions& conditions) const {
    // A repository's answer is its own: one added, removed or moved in the list leaves the
    // others' as they were.
    return m_conditions && m_conditions->zone == conditions.zone &&
           m_conditions->authors == conditions.authors && m_conditions->today.isValid() &&
           conditions.today >= m_conditions->today;
}

QList<RepositoryState::Location> ActivityCache::statesToCheck(const Conditions& conditions) const {
    QList<RepositoryState::Location> locations;
    if (!holdsFor(conditions))
        return locations;
    for (const QString& path : conditions.paths) {
        const auto kept = m_activities.constFind(path);
        // One whose last call has not returned would only strand another thread beside it.
        if (kept != m_activities.cend() && isSound(*kept) && kept->state &&
            !BlockingCall::isStranded(path))
            locations.append({path, kept->state->gitDirectory()});
    }
    return locations;
}

QSet<QString> ActivityCache::moved(const QList<RepositoryState::Location>& locations,
                                   const QList<std::optional<RepositoryState>>& states) const {
    QSet<QString> paths;
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString& path = locations[i].path;
        const auto kept = m_activities.constFind(path);
        if (i >= states.size() || !states[i] || kept == m_activities.cend() ||
            kept->state != states[i])
            paths.insert(path);
    }
    return paths;
}

QStringList ActivityCache::pathsToQuery(const Conditions& conditions, const QSet<QString>& changed,
                                        Unsound unsound) const {
    if (!holdsFor(conditions))
        return conditions.paths;
    QSet<QString> changedGitDirectories;
    for (const QString& path : changed) {
        const auto kept = m_activities.constFind(path);
        if (kept != m_activities.cend() && !kept->gitDirectory.isEmpty())
            changedGitDirectories.insert(kept->gitDirectory);
    }
    QStringList paths;
    for (const QString& path : conditions.paths) {
        const auto kept = m_activities.constFind(path);
        if (kept == m_activities.cend() || changed.contains(path) ||
            (!kept->gitDirectory.isEmpty() && changedGitDirectories.contains(kept->gitDirectory)))
            paths.append(path);
        // A sound answer without a state has nothing to be checked against. One whose last
        // call is still stranded waits until it returns, or for a refresh of every repository.
        else if (unsound == Unsound::AskedAgain && (!isSound(*kept) || !kept->state) &&
                 !BlockingCall::isStranded(path))
            paths.append(path);
    }
    return paths;
}

RepositoryActivity ActivityCache::activity(const QString& path, QDate today, int historyDays,
                                           QDate oldestDay) const {
    RepositoryActivity activity = m_activities.value(path);
    if (!m_conditions || today == m_conditions->today)
        return activity;
    if (activity.commitDays) {
        activity.commitDays = daysFrom(*activity.commitDays, oldestDay);
        activity.history = daysFrom(*activity.commitDays, today.addDays(1 - historyDays), today);
    }
    // The newest counted commit of some authors is one in the window; the tip is the tip.
    const QDateTime windowStart = Calendar(m_conditions->zone).startOfDay(oldestDay);
    if (!m_conditions->authors.countsEveryone() && activity.lastCommitDate &&
        *activity.lastCommitDate < windowStart)
        activity.lastCommitDate.reset();
    return activity;
}
