#include "platform/SystemError.h"

#include <cstring>

QString systemMessage(int error) {
    char buffer[256];
    // GNU strerror_r: returns the message, in buffer or static storage.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}
