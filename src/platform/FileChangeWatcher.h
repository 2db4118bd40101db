#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells when the file at a path may have changed: written in place, replaced by a rename (as
// editors and atomic writers do), removed, created, or turned into a link. It watches the file,
// its folder and, for a link, the folder of what the link points to, and arms those watches
// again before each report, so a reader that reads after a report misses nothing. A burst of
// changes is reported once.
class FileChangeWatcher : public QObject {
    Q_OBJECT

public:
    explicit FileChangeWatcher(QString filePath, QObject* parent = nullptr);

    // The time a burst has to settle before it is reported.
    static constexpr int settleMs = 100;

Q_SIGNALS:
    void changed();

private:
    void arm();

    QString m_filePath;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
