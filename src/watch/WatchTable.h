#pragma once

#include "watch/FolderWatches.h"
#include "watch/WatchTargets.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Which tracked repositories each folder watch serves, and for which of the folder's entries.
// Repositories share watches: worktrees their refs, neighbours their parent folder. Bookkeeping
// only; the system is asked by others.
class WatchTable {
public:
    struct Armed {
        WatchTarget target;
        int watch = -1;
    };

    // What repository is watched with from now on; answers the watches nothing uses any more.
    QList<int> assign(const QString& repository, const QList<Armed>& armed);
    QList<int> release(const QString& repository) { return assign(repository, {}); }
    // A watch the system ended: forgotten; answers the repositories it served.
    QStringList forget(int watch);

    // The repositories whose figures an event may change.
    QSet<QString> repositoriesFor(const FolderWatches::Event& event) const;
    // Whether an event may change this repository's figures.
    bool concerns(const FolderWatches::Event& event, const QString& repository) const;
    bool isWatched(int watch) const { return m_watches.contains(watch); }
    QStringList watchedFolders() const;

private:
    struct Use {
        QString repository;
        QStringList names;
    };
    struct Watch {
        QString folder;
        QList<Use> uses;
    };

    static bool matches(const Use& use, const FolderWatches::Event& event);

    QHash<int, Watch> m_watches;
    QHash<QString, QList<int>> m_byRepository;
};
