/*
 * Cuts the last component out of a path purely as text, without touching the file system.
 */
#include "models/PathNames.h"

QString lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // For "/a/b/" end is 4 and start is 3, giving "b". Without a slash lastIndexOf() gives -1, so
    // start is 0.
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.mid(start, end - start);
}
