#include "cli/StandardOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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
    std::fprintf(stderr, "tallowick: cannot write to standard output: %s\n",
                 error ? std::strerror(error) : "write error");
    return false;
}

void writeStandardError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
