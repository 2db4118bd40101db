#include "cli/StandardOutput.h"

#include "platform/StandardError.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

bool writeStandardOutput(const QByteArray& bytes) {
    // A child would inherit the ignored signal; by now none is left to start.
    std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    if (written)
        return true;
    const int error = errno;
    writeStandardError(QStringLiteral("tallowick: cannot write to standard output: %1\n")
                           .arg(error ? systemMessage(error) : QStringLiteral("write error")));
    return false;
}
