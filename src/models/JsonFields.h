#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// Strict readers of one member of a stored record: a missing member or one of another JSON type
// reads as none, so a record is never half made from defaults.
namespace JsonFields {

std::optional<QUuid> uuid(const QJsonObject& object, QLatin1StringView key);
std::optional<QString> string(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> boolean(const QJsonObject& object, QLatin1StringView key);
// A JSON number with no fractional part that fits an int.
std::optional<int> integer(const QJsonObject& object, QLatin1StringView key);

// Upper case, 36 characters, no braces.
QString uuidText(const QUuid& id);

// The four members both stored lists' entries begin with: "id", "path", "name", "isEnabled".
struct EntryFields {
    QUuid id;
    QString path;
    QString name;
    bool isEnabled = true;
};
QJsonObject entryObject(const EntryFields& fields);
// None unless all four are present with their JSON types.
std::optional<EntryFields> entryFields(const QJsonValue& value);

} // namespace JsonFields
