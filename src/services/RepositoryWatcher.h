#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>

class AppSettings;
class QFileSystemWatcher;
class QTimer;

// Watches the enabled tracked repositories for what a commit, merge, pull or reset changes (the
// branch ref folder, packed-refs, the HEAD log) and reports once the changes have been quiet for
// a while, so that a burst gives one report naming every repository it touched. The watches
// follow the tracked repositories. Reads the git folders directly and never starts git, so it
// may run on the GUI thread.
class RepositoryWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultQuietPeriod{2000};

    explicit RepositoryWatcher(AppSettings& settings,
                               std::chrono::milliseconds quietPeriod = defaultQuietPeriod,
                               QObject* parent = nullptr);
    ~RepositoryWatcher() override;

    // The paths to watch for one repository folder, as far as they exist: a `.git` folder, a
    // `.git` file naming the git folder (worktrees, submodules) and a bare repository alike.
    // Empty for a folder that is no repository.
    static QStringList watchPaths(const QString& repositoryPath);

    // Brings the watches in line with the enabled tracked repositories and the files on disk
    // (a file git replaced loses its watch; a folder made since gets one).
    void updateWatches();
    // Files and folders watched now.
    QStringList watchedPaths() const;
    // Whether the system refused a watch (its limit of watches is reached); those repositories
    // are left to the refresh timer.
    bool isAtWatchLimit() const { return m_isAtWatchLimit; }

Q_SIGNALS:
    // The quiet period has passed since the last change seen; paths are the tracked repositories
    // whose watched files changed since the last report, in list order.
    void repositoriesChanged(const QStringList& paths);

private:
    void noteChange(const QString& watchedPath);
    void settle();

    AppSettings& m_settings;
    QFileSystemWatcher* m_watcher;
    QTimer* m_quietTimer;
    // Refused paths are not asked for again until the repository list changes, so a full watch
    // table costs no repeated system calls or warnings.
    QSet<QString> m_refusedPaths;
    // The tracked repositories each watched path belongs to (worktrees share their refs).
    QHash<QString, QStringList> m_owners;
    QSet<QString> m_changed;
    bool m_isAtWatchLimit = false;
};
