#include "platform/FileChangeWatcher.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder that holds path, or its nearest ancestor that exists: a folder created later
// shows as a change in its parent.
QString nearestExistingFolder(const QString& path) {
    QDir folder = QFileInfo(path).absoluteDir();
    while (!folder.exists() && !folder.isRoot()) {
        if (!folder.cdUp())
            break;
    }
    return folder.absolutePath();
}

} // namespace

FileChangeWatcher::FileChangeWatcher(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    const auto settle = [this] {
        if (!m_settle.isActive())
            m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, settle);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, settle);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        arm();
        Q_EMIT changed();
    });
    arm();
}

void FileChangeWatcher::arm() {
    // A watch follows an inode: after a rename over the file it would watch the old one.
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);

    QStringList paths{nearestExistingFolder(m_filePath)};
    const QFileInfo file(m_filePath);
    if (file.exists())
        paths.append(m_filePath);
    if (file.isSymLink()) {
        const QString target = file.symLinkTarget();
        if (!target.isEmpty())
            paths.append(nearestExistingFolder(target));
    }
    paths.removeDuplicates();
    m_watcher.addPaths(paths);
}
