#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One folder that automatic discovery searches for repositories, down to maxDepth levels.
struct WatchedFolder {
    QUuid id;
    QString path;
    QString name;
    bool isEnabled = true;
    int maxDepth = 0;

    // A fresh id, the name taken from the path's last component, enabled.
    static WatchedFolder create(const QString& path, int maxDepth);

    QJsonObject toJson() const;
    // None unless every member is present with its JSON type ("maxDepth" a whole number);
    // unknown members are ignored.
    static std::optional<WatchedFolder> fromJson(const QJsonValue& value);

    friend bool operator==(const WatchedFolder&, const WatchedFolder&) = default;
};

Q_DECLARE_METATYPE(WatchedFolder)
