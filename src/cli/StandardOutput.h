#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to standard output and flushes them. A write that fails (a full disk,
// /dev/full, a reader that went away) is said in one line on standard error and answered with
// false, so that the command can exit with a failure. Call it only when no child runs: from then
// on SIGPIPE is ignored, so that a closed pipe is an error to report rather than a silent death.
bool writeStandardOutput(const QByteArray& bytes);
