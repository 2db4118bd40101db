#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where a repository folder keeps its git files, read from the files git leaves there and never
// by running git: a `.git` folder, a `.git` file naming the git folder (worktrees, submodules),
// a bare repository, and a `commondir` file. Only regular files are read, a few kilobytes at
// most, so a FIFO or a device planted in a repository is never opened.
struct GitFolders {
    // The worktree's own folder: HEAD and its log.
    QString gitDir;
    // Shared by all worktrees: refs and packed-refs.
    QString commonDir;

    // None for a folder that is no repository.
    static std::optional<GitFolders> of(const QString& repositoryPath);
    // The folders of a git folder found already (by git, say): its common folder from its
    // `commondir` file.
    static GitFolders ofGitDir(const QString& gitDir);

    // The first line of a small regular file, trimmed; none for anything else.
    static std::optional<QString> firstLine(const QString& path);
    // The folder below headsDir (refs/heads) that holds a branch named with slashes
    // ("release/2.x"), from a symbolic ref file such as HEAD whose target starts with refPrefix.
    // Only folders inside headsDir: the file is the repository's.
    // How many symbolic refs git follows one after another before it gives up (a loop).
    static constexpr int symbolicRefDepth = 5;
    // The loose ref files a ref file leads to as a symbolic ref ("ref: refs/heads/team/trunk"),
    // one after another, at most symbolicRefDepth; none once one names a commit or is missing.
    // Only files inside commonDir's refs/: the file is the repository's.
    static QStringList symbolicRefTargets(const QString& refFile, const QString& commonDir);
    // The loose file of the ref a symbolic ref's text names, below commonDir; none for a commit
    // id or a name that would lead out of refs/.
    static std::optional<QString> symbolicRefFile(const QString& text, const QString& commonDir);
    static std::optional<QString> nestedBranchFolder(const QString& symbolicRefFile,
                                                     const QString& refPrefix,
                                                     const QString& headsDir);
};
