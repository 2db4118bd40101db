#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A folder to ask the system to watch, and the entries in it whose changes count.
struct WatchTarget {
    QString folder;
    // Sorted; empty when every entry counts.
    QStringList names;

    friend bool operator==(const WatchTarget&, const WatchTarget&) = default;
};

// The folders whose changes decide a tracked folder's figures: its parent (the folder may go, be
// renamed or come back), the folder itself (it may become a repository) and, in its git folders,
// HEAD and its log, the branch refs, packed-refs and the remote's HEAD. A folder that does not
// exist (yet) is watched through its nearest existing ancestor, for the entry that leads to it.
// Reads the file system, which may block for as long as a mount does not answer: never call it
// on the GUI thread.
QList<WatchTarget> watchTargets(const QString& repositoryPath);
