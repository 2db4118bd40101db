#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>

#include <optional>

// The stored form of a list of records (TrackedRepository, WatchedFolder): a JSON array of
// their objects, in list order.
template <typename T> QJsonArray encodeList(const QList<T>& list) {
    QJsonArray array;
    for (const T& record : list)
        array.append(record.toJson());
    return array;
}

// All or nothing: a value that is not an array, or any element that does not decode, gives none.
template <typename T> std::optional<QList<T>> decodeList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        std::optional<T> record = T::fromJson(element);
        if (!record)
            return std::nullopt;
        list.append(std::move(*record));
    }
    return list;
}

// The same as compact JSON text.
template <typename T> QByteArray encodeListText(const QList<T>& list) {
    return QJsonDocument(encodeList(list)).toJson(QJsonDocument::Compact);
}

template <typename T> std::optional<QList<T>> decodeListText(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return decodeList<T>(document.array());
}
