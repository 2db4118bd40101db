/*
 * Works out from the files on disk alone which git folder and common folder belong to a
 * repository, and where its symbolic refs lead. of() settles the git folder and passes it to
 * ofGitDir(), which adds the common folder; the ref functions take such folders as arguments.
 * firstLine() does the reading for them, so a file it refuses ends a lookup with no answer.
 * Nothing is kept between calls.
 */
#include "git/GitFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A `.git` file or a `commondir` file holds one short line; anything longer is not git's.
constexpr qint64 pointerFileLimit = 4096;

// Leaves an absolute path where it points and joins a relative one to base: "../.git/modules/sub"
// against /r/sub gives /r/.git/modules/sub.
QString resolved(const QString& base, const QString& path) {
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

} // namespace

std::optional<QString> GitFolders::firstLine(const QString& path) {
    // Only a regular file: a FIFO or a device planted in a repository is never read.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file yields an empty string rather than none, so callers test the text as well.
    const QByteArray bytes = file.read(pointerFileLimit);
    const qsizetype end = bytes.indexOf('\n');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end)).trimmed();
}

std::optional<GitFolders> GitFolders::of(const QString& repositoryPath) {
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
        // A bare repository is its own git folder.
        gitDir = repositoryPath;
    } else {
        return std::nullopt;
    }
    // A `.git` file can outlive the folder it names, so the target is checked too.
    if (!QFileInfo(gitDir).isDir())
        return std::nullopt;
    return ofGitDir(gitDir);
}

GitFolders GitFolders::ofGitDir(const QString& gitDir) {
    // Without a usable `commondir` both folders are the same. With "../.." in /r/.git/worktrees/w,
    // the common folder is /r/.git.
    QString commonDir = gitDir;
    const QString commonFile = gitDir + QStringLiteral("/commondir");
    if (QFileInfo(commonFile).isFile()) {
        const std::optional<QString> line = firstLine(commonFile);
        if (line && !line->isEmpty())
            commonDir = resolved(gitDir, *line);
    }
    return GitFolders{QDir::cleanPath(gitDir), QDir::cleanPath(commonDir)};
}

std::optional<QString> GitFolders::nestedBranchFolder(const QString& symbolicRefFile,
                                                      const QString& refPrefix,
                                                      const QString& headsDir) {
    const std::optional<QString> line = firstLine(symbolicRefFile);
    const QLatin1String marker("ref:");
    if (!line || !line->startsWith(marker))
        return std::nullopt;
    const QString ref = line->mid(marker.size()).trimmed();
    if (!ref.startsWith(refPrefix))
        return std::nullopt;
    const QString branch = ref.mid(refPrefix.size());
    // "a/b/c" gives the folder "a/b"; a name without a slash gives -1 and needs no folder.
    const qsizetype slash = branch.lastIndexOf(u'/');
    if (slash <= 0)
        return std::nullopt;
    // Cleaned before the comparison, so that ".." cannot slip past it. headsDir must be clean
    // already, or no folder matches.
    const QString folder = QDir::cleanPath(headsDir + u'/' + branch.left(slash));
    if (!folder.startsWith(headsDir + u'/'))
        return std::nullopt;
    return folder;
}

std::optional<QString> GitFolders::symbolicRefFile(const QString& text, const QString& commonDir) {
    const QLatin1String marker("ref:");
    if (!text.startsWith(marker))
        return std::nullopt;
    const QString ref = text.mid(marker.size()).trimmed();
    const QString refsDir = commonDir + QStringLiteral("/refs/");
    // "refs/../config" has the right prefix but cleans to a path outside refs/, hence both tests
    // below.
    const QString file = QDir::cleanPath(commonDir + u'/' + ref);
    if (!ref.startsWith(QLatin1StringView("refs/")) || !file.startsWith(refsDir))
        return std::nullopt;
    return file;
}

QStringList GitFolders::symbolicRefTargets(const QString& refFile, const QString& commonDir) {
    QStringList files;
    QString file = refFile;
    while (files.size() < symbolicRefDepth) {
        const std::optional<QString> line = firstLine(file);
        const std::optional<QString> next = line ? symbolicRefFile(*line, commonDir) : std::nullopt;
        if (!next)
            break;
        // Added before it is read, so the last entry may not exist. A ref that names itself fills
        // the list and stops there.
        files.append(*next);
        file = *next;
    }
    return files;
}
