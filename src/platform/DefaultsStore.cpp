#include "platform/DefaultsStore.h"

#include "platform/FileChangeWatcher.h"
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
#include <unistd.h>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Which file a path led to, and its state: a write in place or a rename over it changes this.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    qint64 modifiedNs;
    qint64 changedNs;

    static FileIdentity of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size,
                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

// What a path leads to now, following links; none when nothing is there.
std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity::of(info);
}

// The whole file, or what is wrong with it. Only a regular file of a sane size is read: a FIFO
// in its place would block the open and the read forever, a link to /dev/zero never ends.
// identity is set when something was opened.
std::variant<QByteArray, QString> readSettingsFile(const QString& path,
                                                   std::optional<FileIdentity>& identity) {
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
    identity = FileIdentity::of(info);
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

struct Merge {
    QJsonObject object;
    // Keys whose value in memory the file changed.
    QStringList changed;
    // Keys both sides changed, to different values: ours stays, theirs would be lost.
    QStringList conflicts;
};

// Three-way, key by key, from what both sides last shared (base): a key changed here keeps
// our value, any other key takes the file's.
Merge mergeKeys(const QJsonObject& base, const QJsonObject& ours, const QJsonObject& theirs) {
    QStringList keys = base.keys() + ours.keys() + theirs.keys();
    keys.sort();
    keys.removeDuplicates();
    Merge merge{ours, {}, {}};
    for (const QString& key : std::as_const(keys)) {
        // Undefined for an absent key, so a removal is a change like any other.
        const QJsonValue before = base.value(key);
        const QJsonValue mine = ours.value(key);
        const QJsonValue other = theirs.value(key);
        if (mine != before) {
            if (other != before && other != mine)
                merge.conflicts.append(key);
            continue;
        }
        if (other == mine)
            continue;
        if (other.isUndefined())
            merge.object.remove(key);
        else
            merge.object.insert(key, other);
        merge.changed.append(key);
    }
    return merge;
}

// An attempt lost to another writer is made again from a fresh read, a few times.
constexpr int maximumWriteAttempts = 3;

} // namespace

struct DefaultsStore::FileRead {
    enum class State { Absent, Blank, Object, Unusable };
    State state = State::Absent;
    QByteArray bytes;
    QJsonObject object;
    QString problem;
    std::optional<FileIdentity> identity;
};

DefaultsStore::DefaultsStore(QString filePath, Mode mode)
    : m_filePath(std::move(filePath))
    , m_mode(mode) {
    if (m_filePath.isEmpty())
        return;
    const FileRead read = readFile();
    if (read.state == FileRead::State::Unusable)
        m_problem = read.problem;
    m_object = read.object;
    m_base = m_object;
}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::defaultFilePath() {
    const QString config = UserDirectories::config();
    return config.isEmpty() ? QString() : config + QStringLiteral("/tallowick/defaults.json");
}

DefaultsStore& DefaultsStore::shared() {
    static DefaultsStore store(defaultFilePath());
    static const bool watching = (store.startWatching(), true);
    Q_UNUSED(watching);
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
    // Whole numbers pass too, as Qt reports every JSON number as a double.
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QDateTime> DefaultsStore::dateValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        return std::nullopt;
    // setDate() writes text ending in "Z", but another offset is understood too; toUTC() below
    // brings both to the same form.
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

std::optional<QString> DefaultsStore::stringValue(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void DefaultsStore::setString(const QString& key, const QString& value) {
    m_object.insert(key, value);
}

void DefaultsStore::setBool(const QString& key, bool value) {
    m_object.insert(key, value);
}

void DefaultsStore::setDouble(const QString& key, double value) {
    m_object.insert(key, value);
}

void DefaultsStore::setDate(const QString& key, const QDateTime& value) {
    // An invalid date becomes an empty string, which dateValue() later reads as none.
    m_object.insert(key, value.toUTC().toString(Qt::ISODateWithMs));
}

void DefaultsStore::setArray(const QString& key, const QJsonArray& value) {
    m_object.insert(key, value);
}

void DefaultsStore::remove(const QString& key) {
    m_object.remove(key);
}

void DefaultsStore::startWatching() {
    if (isReadOnly() || m_filePath.isEmpty() || m_watcher)
        return;
    m_watcher = std::make_unique<FileChangeWatcher>(m_filePath);
    connect(m_watcher.get(), &FileChangeWatcher::changed, this, &DefaultsStore::reload);
}

DefaultsStore::FileRead DefaultsStore::readFile() const {
    FileRead read;
    auto content = readSettingsFile(m_filePath, read.identity);
    if (QString* problem = std::get_if<QString>(&content)) {
        read.state = FileRead::State::Unusable;
        read.problem = std::move(*problem);
        return read;
    }
    read.bytes = std::get<QByteArray>(std::move(content));
    if (!read.identity)
        return read;
    if (read.bytes.trimmed().isEmpty()) {
        read.state = FileRead::State::Blank;
        return read;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        read.state = FileRead::State::Unusable;
        read.problem = QStringLiteral("does not hold a JSON object");
        return read;
    }
    read.state = FileRead::State::Object;
    read.object = document.object();
    return read;
}

void DefaultsStore::absorb(const FileRead& read) {
    if (read.state == FileRead::State::Unusable) {
        // Nothing in it can be trusted: the values in memory stay.
        m_problem = read.problem;
        return;
    }
    m_problem.clear();
    // A file gone or emptied says nothing about any key: the values in memory stay.
    if (read.state != FileRead::State::Object || read.object == m_base)
        return;
    const Merge merge = mergeKeys(m_base, m_object, read.object);
    if (!merge.conflicts.isEmpty())
        keepConflictCopy(read, merge.conflicts);
    m_object = merge.object;
    m_base = read.object;
    if (merge.changed.isEmpty())
        return;
    qCInfo(lcSettings).noquote() << QStringLiteral(
                                        "%1 was changed by another program; read again: %2")
                                        .arg(m_filePath, merge.changed.join(QStringLiteral(", ")));
    for (const QString& key : merge.changed) {
        if (!m_reloadedKeys.contains(key))
            m_reloadedKeys.append(key);
    }
}

namespace {

// A regular file of its own at path: a link found there is replaced, never written through.
// Answers what went wrong; empty when the copy was kept.
QString writeCopy(const QString& path, const QByteArray& bytes) {
    if (QFileInfo(path).isSymLink())
        ::unlink(QFile::encodeName(path).constData());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) >= 0 && file.commit())
        return QString();
    return file.errorString();
}

} // namespace

void DefaultsStore::keepConflictCopy(const FileRead& read, const QStringList& keys) const {
    const QString copy = m_filePath + QStringLiteral(".conflict");
    const QString error = writeCopy(copy, read.bytes);
    if (!error.isEmpty()) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1 was changed by another program while Tallowick changed the same "
                              "settings (%2): Tallowick's values are kept; the other version could "
                              "not be kept as %3: %4")
                   .arg(m_filePath, keys.join(QStringLiteral(", ")), copy, error);
        return;
    }
    qCWarning(lcSettings).noquote()
        << QStringLiteral("%1 was changed by another program while Tallowick changed the same "
                          "settings (%2): Tallowick's values are kept, the other version is in %3")
               .arg(m_filePath, keys.join(QStringLiteral(", ")), copy);
}

void DefaultsStore::reload() {
    if (isReadOnly() || m_filePath.isEmpty())
        return;
    const FileRead read = readFile();
    absorb(read);
    switch (read.state) {
    case FileRead::State::Unusable:
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1 %2; the settings in use stay, and the file is kept as %1.corrupt "
                              "before it is written over")
                   .arg(m_filePath, read.problem);
        break;
    case FileRead::State::Absent:
        // A link whose file went (a dotfiles checkout that puts it back in a moment, say) is
        // left to the program that removed it; the next change is written where it points.
        if (const QFileInfo link(m_filePath); link.isSymLink()) {
            qCInfo(lcSettings).noquote()
                << QStringLiteral("%1 links to %2, which was removed; the settings in use stay")
                       .arg(m_filePath, link.symLinkTarget());
            break;
        }
        // At once rather than at the next save, which may be hours away: the settings and the
        // other components' records would live in memory alone, and the command line, which
        // reads the file, would see none of them.
        qCInfo(lcSettings).noquote()
            << QStringLiteral("%1 was removed; it is written again").arg(m_filePath);
        sync();
        return;
    case FileRead::State::Blank:
    case FileRead::State::Object:
        break;
    }
    announce();
}

bool DefaultsStore::sync() {
    if (isReadOnly())
        return true;
    Write result = Write::Failed;
    for (int attempt = 0; attempt < maximumWriteAttempts; ++attempt) {
        FileRead read = readFile();
        absorb(read);
        if (read.state == FileRead::State::Unusable) {
            if (!setAsideCorruptFile()) {
                result = Write::Failed;
                break;
            }
            // Moved aside, or copied and still there to be written through its link.
            if (!QFileInfo(m_filePath).isSymLink() && !QFileInfo::exists(m_filePath))
                read = FileRead();
        }
        result = write(read);
        if (result != Write::Raced)
            break;
    }
    if (result == Write::Raced) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Could not save %1: another program kept changing it; the settings "
                              "in use are saved with the next change")
                   .arg(m_filePath);
    }
    announce();
    return result == Write::Written;
}

DefaultsStore::Write DefaultsStore::write(const FileRead& read) {
    QString target = m_filePath;
    const QFileInfo path(m_filePath);
    if (path.isSymLink()) {
        if (read.identity) {
            // The link leads to the file just read (a dotfiles folder, say): that file is
            // replaced, and the link stays.
            target = path.canonicalFilePath();
            if (target.isEmpty())
                return Write::Raced;
        } else if (const QFileInfo named(path.symLinkTarget());
                   !named.filePath().isEmpty() && !named.isSymLink() &&
                   QFileInfo(named.absolutePath()).isDir() &&
                   QFileInfo(named.absolutePath()).isWritable()) {
            // A link to a file that was removed, in a folder that is still there (a dotfiles
            // folder): the file is made again there, and the link stays.
            target = named.filePath();
        } else {
            // A link into a folder that is gone (or not ours to write): the settings are
            // written here instead.
            const QString pointsTo = path.symLinkTarget();
            if (::unlink(QFile::encodeName(m_filePath).constData()) != 0 && errno != ENOENT) {
                qCWarning(lcSettings).noquote() << QStringLiteral("Could not save %1: %2")
                                                       .arg(m_filePath, systemMessage(errno));
                return Write::Failed;
            }
            qCInfo(lcSettings).noquote()
                << QStringLiteral("%1 was a link to %2, which does not exist; it is replaced by "
                                  "a regular file")
                       .arg(m_filePath, pointsTo);
        }
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(m_object).toJson(QJsonDocument::Indented)) < 0) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Could not save %1: %2").arg(m_filePath, file.errorString());
        return Write::Failed;
    }
    // Another program may have written since the read: never replace what was not read.
    if (identityOf(m_filePath) != read.identity) {
        file.cancelWriting();
        return Write::Raced;
    }
    if (!file.commit()) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Could not save %1: %2").arg(m_filePath, file.errorString());
        return Write::Failed;
    }
    m_base = m_object;
    return Write::Written;
}

void DefaultsStore::announce() {
    if (m_reloadedKeys.isEmpty())
        return;
    const QStringList keys = std::exchange(m_reloadedKeys, QStringList());
    Q_EMIT keysReloaded(keys);
}

bool DefaultsStore::setAsideCorruptFile() {
    if (isReadOnly() || m_filePath.isEmpty())
        return false;
    struct stat info;
    const QByteArray path = QFile::encodeName(m_filePath);
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    const QString problem =
        m_problem.isEmpty() ? QStringLiteral("holds settings that cannot be used") : m_problem;
    // A copy, so that the file stays where it is: a link to the user's file (a dotfiles folder,
    // say) stays a link and is written through, and a value no setting could use stays in it.
    std::optional<FileIdentity> identity;
    auto content = readSettingsFile(m_filePath, identity);
    if (const QByteArray* bytes = std::get_if<QByteArray>(&content); bytes && identity) {
        const QString error = writeCopy(aside, *bytes);
        if (!error.isEmpty()) {
            qCWarning(lcSettings).noquote()
                << QStringLiteral("Could not keep a copy of %1 as %2, so it is not written "
                                  "over: %3")
                       .arg(m_filePath, aside, error);
            return false;
        }
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1 %2; kept a copy as %3").arg(m_filePath, problem, aside);
        m_problem.clear(); // so a later caller cannot set aside the mended file over it
        return true;
    }
    // Nothing to copy (not a regular file, say): rename(2) moves a link as a link and replaces an
    // older copy, never writing through one.
    if (::rename(path.constData(), QFile::encodeName(aside).constData()) != 0) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Could not keep %1 as %2, so it is not written over: %3")
                   .arg(m_filePath, aside, systemMessage(errno));
        return false;
    }
    qCWarning(lcSettings).noquote()
        << QStringLiteral("%1 %2; kept it as %3").arg(m_filePath, problem, aside);
    m_problem.clear(); // so a later caller cannot set aside the mended file over it
    return true;
}
