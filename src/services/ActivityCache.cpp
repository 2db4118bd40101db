/*
 * Holds one refresh's answers by path together with the conditions they were given under; a
 * mismatch in those conditions rules out every answer at once, before single paths are judged.
 */
#include "services/ActivityCache.h"

void ActivityCache::store(Conditions conditions, const QList<RepositoryActivity>& activities) {
    m_activities.clear();
    // Ends with the shorter list: given three paths and two activities, the third path has no
    // answer and pathsToQuery() returns it.
    for (qsizetype i = 0; i < conditions.paths.size() && i < activities.size(); ++i)
        m_activities.insert(conditions.paths[i], activities[i]);
    // Moved last, because the loop still reads its paths.
    m_conditions = std::move(conditions);
}

void ActivityCache::clear() {
    m_conditions.reset();
    m_activities.clear();
}

QStringList ActivityCache::pathsToQuery(const Conditions& conditions,
                                        const QSet<QString>& changed) const {
    if (!m_conditions || *m_conditions != conditions)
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
        const bool sound = kept != m_activities.cend() && kept->isRepository && !kept->error;
        // sound comes first, as kept may be the end iterator, which must not be dereferenced.
        if (!sound || changed.contains(path) || changedGitDirectories.contains(kept->gitDirectory))
            paths.append(path);
    }
    return paths;
}
