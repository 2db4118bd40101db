#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>

#include <sys/types.h>

class CancelSignal;

// Finds git repositories below a folder with blocking file-system calls; one object per walk.
//
// A folder holding a ".git" entry (directory or file; links followed, a dangling one does not
// count) is a repository and is not searched further. Hidden entries and the build and package
// folders are never entered; entries are visited in byte order of their names, each folder
// before its subfolders. Links to folders are followed, but a folder already entered (same
// device and inode) is not entered again, which ends link cycles and keeps one repository from
// being reported under two paths. An entry's path is its parent's text, "/" (unless the parent
// ends with one) and its name; the starting path is kept exactly as given. A folder whose name
// is not valid UTF-8 cannot be named by a path of text: it is skipped with a log line.
class RepositoryWalk {
public:
    explicit RepositoryWalk(int maxDepth, const CancelSignal* cancel = nullptr);

    QStringList run(const QString& path);

private:
    void visit(const QString& path, const QByteArray& nativePath, int depth);

    int m_maxDepth;
    const CancelSignal* m_cancel;
    QStringList m_found;
    std::set<std::pair<dev_t, ino_t>> m_entered;
};
