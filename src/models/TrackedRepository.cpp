/*
 * Converts a tracked repository to and from its stored JSON object. The four common members go
 * through the JsonFields entry helpers, and "isAutoDiscovered" is added here under one key
 * constant that both directions share.
 */
#include "models/TrackedRepository.h"

#include "models/JsonFields.h"
#include "models/PathNames.h"

namespace {

constexpr QLatin1StringView isAutoDiscoveredKey("isAutoDiscovered");

} // namespace

TrackedRepository TrackedRepository::create(const QString& path, bool isAutoDiscovered) {
    // The values follow the struct's member order; the last two are both bool, so swapping them
    // would still compile.
    return {QUuid::createUuid(), path, lastPathComponent(path), true, isAutoDiscovered};
}

QJsonObject TrackedRepository::toJson() const {
    QJsonObject object = JsonFields::entryObject({id, path, name, isEnabled});
    object.insert(isAutoDiscoveredKey, isAutoDiscovered);
    return object;
}

std::optional<TrackedRepository> TrackedRepository::fromJson(const QJsonValue& value) {
    const auto entry = JsonFields::entryFields(value);
    if (!entry)
        return std::nullopt;
    // entryFields() has already established that the value is an object, so toObject() cannot fall
    // back to an empty one.
    const auto isAutoDiscoveredValue = JsonFields::boolean(value.toObject(), isAutoDiscoveredKey);
    if (!isAutoDiscoveredValue)
        return std::nullopt;
    return TrackedRepository{entry->id, entry->path, entry->name, entry->isEnabled,
                             *isAutoDiscoveredValue};
}
