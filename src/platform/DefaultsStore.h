#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The user's defaults: one JSON object in $XDG_CONFIG_HOME/tallowick/defaults.json, shared by
// every component that keeps keys there. Setters change the object in memory; sync() writes the
// whole object, so one component's save keeps every other component's keys.
class DefaultsStore {
public:
    enum class Mode { ReadWrite, ReadOnly };

    // An empty path, read-only, is a store that never touches a file.
    explicit DefaultsStore(QString filePath, Mode mode = Mode::ReadWrite);

    // Files larger than this are not read: a settings file is a few kilobytes.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    // $XDG_CONFIG_HOME/tallowick/defaults.json; empty when the user has no home at all.
    static QString defaultFilePath();
    static DefaultsStore& shared();

    const QString& filePath() const { return m_filePath; }
    bool isReadOnly() const { return m_mode == Mode::ReadOnly; }
    // The file is there but could not be used: it could not be read, is not a regular file
    // (a FIFO, a link to a device), is larger than maximumFileSize, or holds something other
    // than a JSON object. It reads as an empty store.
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

    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    // Stored as ISO 8601 UTC text with milliseconds.
    void setDate(const QString& key, const QDateTime& value);
    void setArray(const QString& key, const QJsonArray& value);
    void remove(const QString& key);

    // Writes the whole object atomically. Does nothing in read-only mode. A failure is reported
    // on standard error and answered with false; the values stay in memory.
    bool sync();
    // Keeps an unusable file for the user as <file>.corrupt (replacing an older one) before it
    // is overwritten. Does nothing in read-only mode or when there is no file.
    void setAsideCorruptFile();

private:
    QString m_filePath;
    Mode m_mode;
    QJsonObject m_object;
    QString m_problem;
};
