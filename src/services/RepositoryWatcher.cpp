/*
 * Turns bursts of file-system signals into one delayed report of repository paths. A diff against
 * what QFileSystemWatcher holds keeps the watches current and rebuilds the map from watched path
 * to owning repositories. A signal looks its path up in that map, collects the owners and restarts
 * a single-shot timer. When the timer runs out, the watches are renewed first and the collected
 * paths are reported after that.
 */
#include "services/RepositoryWatcher.h"

#include "models/AppSettings.h"
#include "services/GitFolders.h"
#include "services/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

RepositoryWatcher::RepositoryWatcher(AppSettings& settings, std::chrono::milliseconds quietPeriod,
                                     QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_watcher(new QFileSystemWatcher(this))
    , m_quietTimer(new QTimer(this)) {
    m_quietTimer->setSingleShot(true);
    m_quietTimer->setInterval(quietPeriod);
    connect(m_quietTimer, &QTimer::timeout, this, &RepositoryWatcher::settle);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &RepositoryWatcher::noteChange);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &RepositoryWatcher::noteChange);
    // Forgetting the refusals must come before the update, which skips refused paths. The limit
    // flag stays set, so the warning is logged once per watcher.
    connect(&m_settings, &AppSettings::trackedRepositoriesChanged, this, [this] {
        m_refusedPaths.clear();
        updateWatches();
    });
    updateWatches();
}

RepositoryWatcher::~RepositoryWatcher() = default;

QStringList RepositoryWatcher::watchPaths(const QString& repositoryPath) {
    const std::optional<GitFolders> folders = GitFolders::of(QDir::cleanPath(repositoryPath));
    if (!folders)
        return {};
    // In a worktree gitDir is its own while commonDir is shared, so two worktrees yield the same
    // refs/heads path but different HEAD logs.
    const QString headsDir = folders->commonDir + QStringLiteral("/refs/heads");
    QStringList candidates{headsDir};
    // The default branch may live in a subfolder of refs/heads; its file changes there.
    for (const auto& [file, prefix] :
         {std::pair{folders->gitDir + QStringLiteral("/HEAD"), QStringLiteral("refs/heads/")},
          std::pair{folders->commonDir + QStringLiteral("/refs/remotes/origin/HEAD"),
                    QStringLiteral("refs/remotes/origin/")}}) {
        if (const std::optional<QString> nested =
                GitFolders::nestedBranchFolder(file, prefix, headsDir))
            candidates.append(*nested);
    }
    candidates.append(folders->commonDir + QStringLiteral("/packed-refs"));
    candidates.append(folders->gitDir + QStringLiteral("/logs/HEAD"));

    QStringList paths;
    for (const QString& path : candidates) {
        // Both HEAD files can lead to the same nested folder, which is then listed once.
        if (QFileInfo::exists(path) && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

void RepositoryWatcher::updateWatches() {
    QSet<QString> wanted;
    m_owners.clear();
    for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
        if (!repository.isEnabled)
            continue;
        for (const QString& path : watchPaths(repository.path)) {
            wanted.insert(path);
            m_owners[path].append(repository.path);
        }
    }

    // Asks the watcher itself rather than a remembered list, because Qt drops a removed or
    // replaced file on its own; such a path then counts as missing and is added again.
    const QStringList watchedList = watchedPaths();
    const QSet<QString> watched(watchedList.cbegin(), watchedList.cend());
    QStringList stale;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            stale.append(path);
    }
    // Stale watches go before new ones are added, which frees their places under the system's
    // limit. Qt warns about an empty list, hence the check.
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);

    QStringList missing;
    for (const QString& path : wanted) {
        if (!watched.contains(path) && !m_refusedPaths.contains(path))
            missing.append(path);
    }
    if (missing.isEmpty())
        return;
    // addPaths returns the paths it could not watch.
    for (const QString& path : m_watcher->addPaths(missing)) {
        // A file git removed a moment ago is no refusal; the next update looks again.
        if (!QFileInfo::exists(path))
            continue;
        m_refusedPaths.insert(path);
        if (!m_isAtWatchLimit) {
            m_isAtWatchLimit = true;
            qCWarning(lcWatcher).noquote()
                << QStringLiteral("Cannot watch ") + path +
                       QStringLiteral(" for new commits: the system's limit of file watches is "
                                      "reached; such repositories update at the timed refresh");
        }
    }
}

QStringList RepositoryWatcher::watchedPaths() const {
    return m_watcher->files() + m_watcher->directories();
}

void RepositoryWatcher::noteChange(const QString& watchedPath) {
    for (const QString& repositoryPath : m_owners.value(watchedPath))
        m_changed.insert(repositoryPath);
    // Starting a running timer restarts it: with 2000 ms, changes at 0, 1500 and 3000 ms give one
    // report at 5000 ms.
    m_quietTimer->start();
}

void RepositoryWatcher::settle() {
    updateWatches();
    QStringList changed;
    // Walking the settings rather than the set gives list order and drops repositories disabled or
    // removed meanwhile.
    for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
        if (repository.isEnabled && m_changed.contains(repository.path) &&
            !changed.contains(repository.path))
            changed.append(repository.path);
    }
    // Cleared before the signal, so that a change noted while a slot runs is kept for the next
    // report.
    m_changed.clear();
    // Changes only in repositories no longer tracked need no refresh.
    if (!changed.isEmpty())
        Q_EMIT repositoriesChanged(changed);
}
