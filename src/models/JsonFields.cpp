#include "models/JsonFields.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace JsonFields {

std::optional<QUuid> uuid(const QJsonObject& object, QLatin1StringView key) {
    // A missing key gives an Undefined value, which fails the type check below just as a wrong
    // type does.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // QUuid also takes the braced form; the stored form is the bare 36 characters.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A parse failure gives the nil UUID, which is valid only when spelled out.
    if (id.isNull() && text != QLatin1StringView("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QString> string(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> boolean(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<int> integer(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined behaviour. 3.0 gives 3, while 3.5 and 2147483648 give none.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

QString uuidText(const QUuid& id) {
    // QUuid writes lower-case hex digits, hence the conversion; uuid() reads either case back to
    // the same id.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject entryObject(const EntryFields& fields) {
    return QJsonObject{{QLatin1StringView("id"), uuidText(fields.id)},
                       {QLatin1StringView("path"), fields.path},
                       {QLatin1StringView("name"), fields.name},
                       {QLatin1StringView("isEnabled"), fields.isEnabled}};
}

std::optional<EntryFields> entryFields(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = uuid(object, QLatin1StringView("id"));
    const auto path = string(object, QLatin1StringView("path"));
    const auto name = string(object, QLatin1StringView("name"));
    const auto isEnabled = boolean(object, QLatin1StringView("isEnabled"));
    if (!id || !path || !name || !isEnabled)
        return std::nullopt;
    return EntryFields{*id, *path, *name, *isEnabled};
}

} // namespace JsonFields
