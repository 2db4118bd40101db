#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

DefaultsStore::DefaultsStore(QString filePath, Mode mode)
    : m_filePath(std::move(filePath))
    , m_mode(mode) {
    QFile file(m_filePath);
    if (m_filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_unreadable = true;
        return;
    }
    m_object = document.object();
}

QString DefaultsStore::defaultFilePath() {
    // GenericConfigLocation honours $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tallowick/defaults.json");
}

DefaultsStore& DefaultsStore::shared() {
    static DefaultsStore store(defaultFilePath());
    return store;
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> DefaultsStore::doubleValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QDateTime> DefaultsStore::dateValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<QJsonArray> DefaultsStore::arrayValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

void DefaultsStore::setBool(const QString& key, bool value) {
    m_object.insert(key, value);
}

void DefaultsStore::setDouble(const QString& key, double value) {
    m_object.insert(key, value);
}

void DefaultsStore::setDate(const QString& key, const QDateTime& value) {
    m_object.insert(key, value.toUTC().toString(Qt::ISODateWithMs));
}

void DefaultsStore::setArray(const QString& key, const QJsonArray& value) {
    m_object.insert(key, value);
}

void DefaultsStore::remove(const QString& key) {
    m_object.remove(key);
}

bool DefaultsStore::sync() {
    if (isReadOnly())
        return true;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(QJsonDocument(m_object).toJson(QJsonDocument::Indented)) >= 0 &&
                         file.commit();
    if (!written) {
        std::fprintf(stderr, "Could not save %s: %s\n", qPrintable(m_filePath),
                     qPrintable(file.errorString()));
    }
    return written;
}

void DefaultsStore::setAsideCorruptFile() {
    if (isReadOnly() || !QFileInfo::exists(m_filePath))
        return;
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (QFile::rename(m_filePath, aside))
        m_unreadable = false; // so a later caller cannot set aside the mended file over it
}
