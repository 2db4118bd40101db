#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One git repository whose commits count towards the streak. Paths and names compare by exact
// text: two canonically equivalent spellings are two different folders on Linux.
struct TrackedRepository {
    QUuid id;
    QString path;
    QString name;
    bool isEnabled = true;
    bool isAutoDiscovered = false;

    // A fresh id, the name taken from the path's last component, enabled.
    static TrackedRepository create(const QString& path, bool isAutoDiscovered);

    QJsonObject toJson() const;
    // None unless every member is present with its JSON type; unknown members are ignored.
    static std::optional<TrackedRepository> fromJson(const QJsonValue& value);

    friend bool operator==(const TrackedRepository&, const TrackedRepository&) = default;
};

Q_DECLARE_METATYPE(TrackedRepository)
