/*
 * Both lookups fall through in steps, config() to home() and home() to the password database, and
 * an empty string travels back up when the last step finds nothing.
 */
#include "platform/UserDirectories.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

QString homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    for (;;) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: 16384 bytes become 32768 and so on, until a buffer
        // of 1 MiB or more has failed too.
        if (error != ERANGE || buffer.size() >= (1 << 20))
            break;
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir)
        return {};
    // pw_dir points into buffer, so the text is converted before buffer goes away.
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString UserDirectories::home() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? homeFromPasswordDatabase() : home;
}

QString UserDirectories::config() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.startsWith(u'/'))
        return config;
    const QString home = UserDirectories::home();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}
