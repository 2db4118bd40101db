/*
 * Writes by byte count, not up to a terminator, so embedded nulls survive.
 */
#include "platform/StandardError.h"

#include <cstdio>

void writeStandardError(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
