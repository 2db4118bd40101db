#include "models/WatchedFolder.h"

#include "models/JsonFields.h"
#include "models/PathNames.h"

namespace {

constexpr QLatin1StringView idKey("id");
constexpr QLatin1StringView pathKey("path");
constexpr QLatin1StringView nameKey("name");
constexpr QLatin1StringView isEnabledKey("isEnabled");
constexpr QLatin1StringView maxDepthKey("maxDepth");

} // namespace

WatchedFolder WatchedFolder::create(const QString& path, int maxDepth) {
    return {QUuid::createUuid(), path, lastPathComponent(path), true, maxDepth};
}

QJsonObject WatchedFolder::toJson() const {
    QJsonObject object;
    object.insert(idKey, JsonFields::uuidText(id));
    object.insert(pathKey, path);
    object.insert(nameKey, name);
    object.insert(isEnabledKey, isEnabled);
    object.insert(maxDepthKey, maxDepth);
    return object;
}

std::optional<WatchedFolder> WatchedFolder::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = JsonFields::uuid(object, idKey);
    const auto path = JsonFields::string(object, pathKey);
    const auto name = JsonFields::string(object, nameKey);
    const auto isEnabled = JsonFields::boolean(object, isEnabledKey);
    const auto maxDepth = JsonFields::integer(object, maxDepthKey);
    if (!id || !path || !name || !isEnabled || !maxDepth)
        return std::nullopt;
    return WatchedFolder{*id, *path, *name, *isEnabled, *maxDepth};
}
