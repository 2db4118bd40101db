#include "services/RepositoryWatcher.h"

#include "models/AppSettings.h"
#include "services/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <optional>

namespace {

// A `.git` file or a `commondir` file holds one short line; anything longer is not git's.
constexpr qint64 pointerFileLimit = 4096;

std::optional<QString> firstLine(const QString& path) {
    // Only a regular file: a FIFO or a device planted in a repository is never read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(pointerFileLimit);
    const qsizetype end = bytes.indexOf('\n');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end)).trimmed();
}

QString resolved(const QString& base, const QString& path) {
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

struct GitFolders {
    // The worktree's own folder: HEAD and its log.
    QString gitDir;
    // Shared by all worktrees: refs and packed-refs.
    QString commonDir;
};

std::optional<GitFolders> gitFolders(const QString& repositoryPath) {
    const QString dotGit = repositoryPath + QStringLiteral("/.git");
    const QFileInfo info(dotGit);
    QString gitDir;
    if (info.isDir()) {
        gitDir = dotGit;
    } else if (info.isFile()) {
        const std::optional<QString> line = firstLine(dotGit);
        const QLatin1String prefix("gitdir:");
        if (!line || !line->startsWith(prefix))
            return std::nullopt;
        const QString target = line->mid(prefix.size()).trimmed();
        if (target.isEmpty())
            return std::nullopt;
        gitDir = resolved(repositoryPath, target);
    } else if (QFileInfo(repositoryPath + QStringLiteral("/HEAD")).isFile() &&
               QFileInfo(repositoryPath + QStringLiteral("/objects")).isDir()) {
        gitDir = repositoryPath;
    } else {
        return std::nullopt;
    }
    if (!QFileInfo(gitDir).isDir())
        return std::nullopt;

    QString commonDir = gitDir;
    const QString commonFile = gitDir + QStringLiteral("/commondir");
    if (QFileInfo(commonFile).isFile()) {
        const std::optional<QString> line = firstLine(commonFile);
        if (line && !line->isEmpty())
            commonDir = resolved(gitDir, *line);
    }
    return GitFolders{QDir::cleanPath(gitDir), QDir::cleanPath(commonDir)};
}

// The folder below refs/heads that holds a branch named with slashes ("release/2.x"), from a
// symbolic ref file such as HEAD. Only folders inside refs/heads: the file is the repository's.
std::optional<QString> nestedBranchFolder(const QString& symbolicRefFile, const QString& refPrefix,
                                          const QString& headsDir) {
    const std::optional<QString> line = firstLine(symbolicRefFile);
    const QLatin1String marker("ref:");
    if (!line || !line->startsWith(marker))
        return std::nullopt;
    const QString ref = line->mid(marker.size()).trimmed();
    if (!ref.startsWith(refPrefix))
        return std::nullopt;
    const QString branch = ref.mid(refPrefix.size());
    const qsizetype slash = branch.lastIndexOf(u'/');
    if (slash <= 0)
        return std::nullopt;
    const QString folder = QDir::cleanPath(headsDir + u'/' + branch.left(slash));
    if (!folder.startsWith(headsDir + u'/'))
        return std::nullopt;
    return folder;
}

} // namespace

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
    connect(&m_settings, &AppSettings::trackedRepositoriesChanged, this, [this] {
        m_refusedPaths.clear();
        updateWatches();
    });
    updateWatches();
}

RepositoryWatcher::~RepositoryWatcher() = default;

QStringList RepositoryWatcher::watchPaths(const QString& repositoryPath) {
    const std::optional<GitFolders> folders = gitFolders(QDir::cleanPath(repositoryPath));
    if (!folders)
        return {};
    const QString headsDir = folders->commonDir + QStringLiteral("/refs/heads");
    QStringList candidates{headsDir};
    // The default branch may live in a subfolder of refs/heads; its file changes there.
    for (const auto& [file, prefix] :
         {std::pair{folders->gitDir + QStringLiteral("/HEAD"), QStringLiteral("refs/heads/")},
          std::pair{folders->commonDir + QStringLiteral("/refs/remotes/origin/HEAD"),
                    QStringLiteral("refs/remotes/origin/")}}) {
        if (const std::optional<QString> nested = nestedBranchFolder(file, prefix, headsDir))
            candidates.append(*nested);
    }
    candidates.append(folders->commonDir + QStringLiteral("/packed-refs"));
    candidates.append(folders->gitDir + QStringLiteral("/logs/HEAD"));

    QStringList paths;
    for (const QString& path : candidates) {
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

    const QStringList watchedList = watchedPaths();
    const QSet<QString> watched(watchedList.cbegin(), watchedList.cend());
    QStringList stale;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            stale.append(path);
    }
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);

    QStringList missing;
    for (const QString& path : wanted) {
        if (!watched.contains(path) && !m_refusedPaths.contains(path))
            missing.append(path);
    }
    if (missing.isEmpty())
        return;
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
    m_quietTimer->start();
}

void RepositoryWatcher::settle() {
    updateWatches();
    QStringList changed;
    for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
        if (repository.isEnabled && m_changed.contains(repository.path) &&
            !changed.contains(repository.path))
            changed.append(repository.path);
    }
    m_changed.clear();
    // Changes only in repositories no longer tracked need no refresh.
    if (!changed.isEmpty())
        Q_EMIT repositoriesChanged(changed);
}
