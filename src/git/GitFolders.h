#pragma once

#include <QString>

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
    static std::optional<QString> nestedBranchFolder(const QString& symbolicRefFile,
                                                     const QString& refPrefix,
                                                     const QString& headsDir);
};
