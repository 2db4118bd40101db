#pragma once

#include <QDate>
#include <QMetaType>
#include <QUuid>

// One day of the week strip. The id only gives a list view a stable key, so two separately
// built values are never equal.
struct CommitDay {
    QUuid id;
    QDate date;
    qint64 commitCount = 0;

    static CommitDay create(QDate date, qint64 commitCount) {
        return {QUuid::createUuid(), date, commitCount};
    }

    friend bool operator==(const CommitDay&, const CommitDay&) = default;
};

Q_DECLARE_METATYPE(CommitDay)
