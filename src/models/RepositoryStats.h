#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// One row of the per-repository list, as a refresh found it.
struct RepositoryStats {
    QUuid id;
    QString path;
    QString name;
    qint64 todayCommits = 0;
    qint64 weekCommits = 0;
    // A UTC instant; none when the repository has no commit or its time did not parse.
    std::optional<QDateTime> lastCommitDate;

    // A fresh id with the given figures.
    static RepositoryStats create(const QString& path, const QString& name, qint64 todayCommits,
                                  qint64 weekCommits, std::optional<QDateTime> lastCommitDate);

    // The name, or the last path component where the name is empty.
    QString displayName() const;
    // "No commits" without a date; otherwise the abbreviated relative phrase of the user's
    // locale ("2 hr. ago"). The zone decides where calendar months and days begin.
    QString lastCommitRelative(const QDateTime& now,
                               const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
};

Q_DECLARE_METATYPE(RepositoryStats)
