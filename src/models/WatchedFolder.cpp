/*
 * Converts a watched folder to and from its stored JSON object. The JsonFields entry helpers
 * handle the four common members, and maxDepth is added here under a key shared by both
 * directions.
 */
#include "models/WatchedFolder.h"

#include "models/JsonFields.h"
#include "models/PathNames.h"

namespace {

constexpr QLatin1StringView maxDepthKey("maxDepth");

} // namespace

WatchedFolder WatchedFolder::create(const QString& path, int maxDepth) {
    return {QUuid::createUuid(), path, lastPathComponent(path), true, maxDepth};
}

QJsonObject WatchedFolder::toJson() const {
    QJsonObject object = JsonFields::entryObject({id, path, name, isEnabled});
    object.insert(maxDepthKey, maxDepth);
    return object;
}

std::optional<WatchedFolder> WatchedFolder::fromJson(const QJsonValue& value) {
    const auto entry = JsonFields::entryFields(value);
    if (!entry)
        return std::nullopt;
    const auto maxDepthValue = JsonFields::integer(value.toObject(), maxDepthKey);
    // A missing or fractional depth rejects the whole folder; the struct's default of 0 is not
    // used in its place.
    if (!maxDepthValue)
        return std::nullopt;
    return WatchedFolder{entry->id, entry->path, entry->name, entry->isEnabled, *maxDepthValue};
}
