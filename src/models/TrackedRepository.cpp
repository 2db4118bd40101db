#include "models/TrackedRepository.h"

#include "models/JsonFields.h"
#include "models/PathNames.h"

namespace {

constexpr QLatin1StringView idKey("id");
constexpr QLatin1StringView pathKey("path");
constexpr QLatin1StringView nameKey("name");
constexpr QLatin1StringView isEnabledKey("isEnabled");
constexpr QLatin1StringView isAutoDiscoveredKey("isAutoDiscovered");

} // namespace

TrackedRepository TrackedRepository::create(const QString& path, bool isAutoDiscovered) {
    return {QUuid::createUuid(), path, lastPathComponent(path), true, isAutoDiscovered};
}

QJsonObject TrackedRepository::toJson() const {
    QJsonObject object;
    object.insert(idKey, JsonFields::uuidText(id));
    object.insert(pathKey, path);
    object.insert(nameKey, name);
    object.insert(isEnabledKey, isEnabled);
    object.insert(isAutoDiscoveredKey, isAutoDiscovered);
    return object;
}

std::optional<TrackedRepository> TrackedRepository::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = JsonFields::uuid(object, idKey);
    const auto path = JsonFields::string(object, pathKey);
    const auto name = JsonFields::string(object, nameKey);
    const auto isEnabled = JsonFields::boolean(object, isEnabledKey);
    const auto isAutoDiscovered = JsonFields::boolean(object, isAutoDiscoveredKey);
    if (!id || !path || !name || !isEnabled || !isAutoDiscovered)
        return std::nullopt;
    return TrackedRepository{*id, *path, *name, *isEnabled, *isAutoDiscovered};
}
