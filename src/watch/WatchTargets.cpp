#include "watch/WatchTargets.h"

#include "git/GitFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

class TargetList {
public:
    // A folder named twice is watched once, for what both ask.
    void add(const QString& folder, const QStringList& names) {
        for (WatchTarget& target : m_targets) {
            if (target.folder != folder)
                continue;
            if (target.names.isEmpty() || names.isEmpty()) {
                target.names.clear();
            } else {
                target.names.append(names);
                target.names.sort();
                target.names.removeDuplicates();
            }
            return;
        }
        QStringList sorted = names;
        sorted.sort();
        sorted.removeDuplicates();
        m_targets.append(WatchTarget{folder, sorted});
    }

    // The folder, or where it does not exist, its nearest existing ancestor inside boundary for
    // the entry on the way to it; nothing when boundary itself is missing.
    void addOrAncestor(const QString& folder, const QStringList& names, const QString& boundary) {
        const QString inside = boundary.endsWith(u'/') ? boundary : boundary + u'/';
        QString path = folder;
        QStringList wanted = names;
        while (!QFileInfo(path).isDir()) {
            const qsizetype slash = path.lastIndexOf(u'/');
            if (path == boundary || slash < 0)
                return;
            wanted = {path.mid(slash + 1)};
            path = slash == 0 ? QStringLiteral("/") : path.left(slash);
            if (path != boundary && !path.startsWith(inside))
                return;
        }
        add(path, wanted);
    }

    QList<WatchTarget> take() { return std::move(m_targets); }

private:
    QList<WatchTarget> m_targets;
};

} // namespace

QList<WatchTarget> watchTargets(const QString& repositoryPath) {
    const QString path = QDir::cleanPath(repositoryPath);
    TargetList targets;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0 && path != QLatin1String("/"))
        targets.addOrAncestor(slash == 0 ? QStringLiteral("/") : path.left(slash),
                              {path.mid(slash + 1)}, QStringLiteral("/"));

    const std::optional<GitFolders> folders = GitFolders::of(path);
    if (!folders) {
        // What `git init` or a clone makes first, of a repository with a work tree or a bare one.
        if (QFileInfo(path).isDir())
            targets.add(
                path, {QStringLiteral(".git"), QStringLiteral("HEAD"), QStringLiteral("objects")});
        return targets.take();
    }
    const QString& gitDir = folders->gitDir;
    const QString& commonDir = folders->commonDir;
    if (gitDir != path)
        targets.add(path, {QStringLiteral(".git")});
    // A checkout, a commit on a detached HEAD, a branch switched where no log is kept.
    targets.add(gitDir, {QStringLiteral("HEAD")});
    targets.addOrAncestor(gitDir + QStringLiteral("/logs"), {QStringLiteral("HEAD")}, gitDir);
    targets.add(commonDir, {QStringLiteral("packed-refs")});
    const QString headsDir = commonDir + QStringLiteral("/refs/heads");
    targets.addOrAncestor(headsDir, {}, commonDir);
    // The default branch may live in a subfolder of refs/heads; its file changes there.
    for (const auto& [file, prefix] :
         {std::pair{gitDir + QStringLiteral("/HEAD"), QStringLiteral("refs/heads/")},
          std::pair{commonDir + QStringLiteral("/refs/remotes/origin/HEAD"),
                    QStringLiteral("refs/remotes/origin/")}}) {
        if (const std::optional<QString> nested =
                GitFolders::nestedBranchFolder(file, prefix, headsDir))
            targets.addOrAncestor(*nested, {}, headsDir);
    }
    // A branch that is a symbolic ref ("main" naming "team/trunk"): the ref it leads to changes
    // in a folder of its own. (The first ref HEAD or the remote's HEAD names is watched above.)
    for (const QString& file :
         {gitDir + QStringLiteral("/HEAD"), headsDir + QStringLiteral("/main"),
          headsDir + QStringLiteral("/master"),
          commonDir + QStringLiteral("/refs/remotes/origin/HEAD")}) {
        const QStringList chain = GitFolders::symbolicRefTargets(file, commonDir);
        for (qsizetype i = file.startsWith(headsDir) ? 0 : 1; i < chain.size(); ++i) {
            const QFileInfo ref(chain[i]);
            targets.addOrAncestor(ref.path(), {ref.fileName()}, commonDir);
        }
    }
    // `git remote set-head` names the default branch here.
    targets.addOrAncestor(commonDir + QStringLiteral("/refs/remotes/origin"),
                          {QStringLiteral("HEAD")}, commonDir);
    return targets.take();
}
