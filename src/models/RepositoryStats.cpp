/*
 * Builds a row of figures and derives its display texts on demand from the stored name, path and
 * date.
 */
#include "models/RepositoryStats.h"

#include "models/PathNames.h"
#include "platform/LocaleTexts.h"

RepositoryStats RepositoryStats::create(const QString& path, const QString& name,
                                        qint64 todayCommits, qint64 weekCommits,
                                        std::optional<QDateTime> lastCommitDate) {
    // The id is new on every call, so the same repository gets a different one each time its row
    // is built.
    return {QUuid::createUuid(), path, name, todayCommits, weekCommits, std::move(lastCommitDate)};
}

QString RepositoryStats::displayName() const {
    return name.isEmpty() ? lastPathComponent(path) : name;
}

QString RepositoryStats::lastCommitRelative(const QDateTime& now, const QTimeZone& zone) const {
    if (!lastCommitDate)
        return QStringLiteral("No commits");
    return relativeTimeText(*lastCommitDate, now, zone);
}
