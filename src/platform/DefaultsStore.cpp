#include "platform/DefaultsStore.h"

#include "platform/Log.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "platform/UserDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The whole file, or what is wrong with it. Only a regular file of a sane size is read: a FIFO
// in its place would block the open and the read forever, a link to /dev/zero never ends.
std::variant<QByteArray, QString> readSettingsFile(const QString& path) {
    // Not blocking, so that opening a FIFO returns at once; a regular file reads as usual.
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT)
            return QByteArray();
        return QStringLiteral("cannot be read: %1").arg(systemMessage(errno));
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return QStringLiteral("cannot be read: %1").arg(systemMessage(errno));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    const QString tooLarge =
        QStringLiteral("is larger than %1 MiB").arg(DefaultsStore::maximumFileSize >> 20);
    if (info.st_size > DefaultsStore::maximumFileSize)
        return tooLarge;
    QByteArray bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return QStringLiteral("cannot be read: %1").arg(systemMessage(errno));
        }
        // It may grow while it is read.
        if (bytes.size() + n > DefaultsStore::maximumFileSize)
            return tooLarge;
        bytes.append(buffer.data(), n);
    }
}

} // namespace

DefaultsStore::DefaultsStore(QString filePath, Mode mode)
    : m_filePath(std::move(filePath))
    , m_mode(mode) {
    if (m_filePath.isEmpty())
        return;
    auto read = readSettingsFile(m_filePath);
    if (QString* problem = std::get_if<QString>(&read)) {
        m_problem = std::move(*problem);
        return;
    }
    const QByteArray& bytes = std::get<QByteArray>(read);
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_problem = QStringLiteral("does not hold a JSON object");
        return;
    }
    m_object = document.object();
}

QString DefaultsStore::defaultFilePath() {
    const QString config = UserDirectories::config();
    return config.isEmpty() ? QString() : config + QStringLiteral("/tallowick/defaults.json");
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
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Could not save %1: %2").arg(m_filePath, file.errorString());
    }
    return written;
}

void DefaultsStore::setAsideCorruptFile() {
    if (isReadOnly() || !QFileInfo::exists(m_filePath))
        return;
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (QFile::rename(m_filePath, aside))
        m_problem.clear(); // so a later caller cannot set aside the mended file over it
}
