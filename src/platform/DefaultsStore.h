#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FileChangeWatcher;

// The user's defaults: one JSON object in $XDG_CONFIG_HOME/tallowick/defaults.json, shared by
// every component that keeps keys there. Setters change the object in memory; sync() writes the
// whole object, so one component's save keeps every other component's keys.
//
// Another program may rewrite the file at any time. Before each write the file is read again
// and merged key by key: a key this process changed since it last read the file keeps this
// process's value, every other key takes the file's. When both changed the same key, the other
// version is kept beside the file as <file>.conflict and the log says so.
class DefaultsStore : public QObject {
    Q_OBJECT

public:
    enum class Mode { ReadWrite, ReadOnly };

    // An empty path, read-only, is a store that never touches a file.
    explicit DefaultsStore(QString filePath, Mode mode = Mode::ReadWrite);
    ~DefaultsStore() override;

    // Files larger than this are not read: a settings file is a few kilobytes.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    // $XDG_CONFIG_HOME/tallowick/defaults.json; empty when the user has no home at all.
    static QString defaultFilePath();
    // The user's store, following its file.
    static DefaultsStore& shared();

    const QString& filePath() const { return m_filePath; }
    bool isReadOnly() const { return m_mode == Mode::ReadOnly; }
    // The file is there but could not be used: it could not be read, is not a regular file
    // (a FIFO, a link to a device), is larger than maximumFileSize, or holds something other
    // than a JSON object. It reads as an empty store at construction; later the values in
    // memory stay.
    bool isUnreadable() const { return !m_problem.isEmpty(); }
    // What was wrong with the file, to follow its path in a message ("is not a regular file");
    // empty when it was read or is absent.
    QString problem() const { return m_problem; }

    bool contains(const QString& key) const { return m_object.contains(key); }
    // Absent, or of another JSON type, reads as none.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QJsonArray> arrayValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    // Stored as ISO 8601 UTC text with milliseconds.
    void setDate(const QString& key, const QDateTime& value);
    void setArray(const QString& key, const QJsonArray& value);
    void setString(const QString& key, const QString& value);
    void remove(const QString& key);

    // Reads the file again whenever it changes (reload()). Does nothing in read-only mode.
    void startWatching();
    // Reads the file and merges it into memory as sync() does, without writing; a file that
    // is gone is written again at once, unless it was a link's (written with the next sync).
    // A file that cannot be used changes nothing in memory.
    void reload();
    // Reads the file, merges it, and writes the whole object atomically. Does nothing in
    // read-only mode. A file that cannot be used is first kept as <file>.corrupt. Writes go
    // through a link only to the regular file that was just read through it, or to the file it
    // names that was removed from a folder still there; any other link is replaced by a
    // regular file. A failure is logged and answered with false; the values
    // stay in memory and are written by a later sync.
    bool sync();
    // Keeps an unusable file for the user as <file>.corrupt (replacing an older one) before it
    // is overwritten, and says so in the log: the contents of a regular file (through a link
    // too) are copied into a regular file, and the file and its link stay; anything else (a
    // FIFO, say) is moved aside. Does nothing in read-only
    // mode or when there is no file. Answers whether nothing is left in the way of a write:
    // false when neither worked.
    bool setAsideCorruptFile();

Q_SIGNALS:
    // Values in memory changed because the file did, in reload() or in the read before a write.
    void keysReloaded(const QStringList& keys);

private:
    struct FileRead;
    enum class Write { Written, Raced, Failed };

    FileRead readFile() const;
    void absorb(const FileRead& read);
    void keepConflictCopy(const FileRead& read, const QStringList& keys) const;
    Write write(const FileRead& read);
    void announce();

    QString m_filePath;
    Mode m_mode;
    QJsonObject m_object;
    // The object as last read from the file or written to it: what both sides start from.
    QJsonObject m_base;
    QString m_problem;
    QStringList m_reloadedKeys;
    std::unique_ptr<FileChangeWatcher> m_watcher;
};
