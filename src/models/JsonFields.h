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

} // namespace JsonFields
