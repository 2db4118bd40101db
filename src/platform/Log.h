#pragma once

#include <QLoggingCategory>

// The console log is Qt's logging, one category per subject, so that QT_LOGGING_RULES turns on
// what a bug report needs ("tallowick.git.debug=true"). Information and above are on by default.
// Every message is one line on standard error: control characters in it (from paths and names
// outside) are shown escaped.
Q_DECLARE_LOGGING_CATEGORY(lcClock)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcProcess)

namespace Log {

// Sends Qt's messages, ours and Qt's own, to standard error in that form. main calls it first.
void install();
// The line a message becomes.
QString format(const QString& message);

} // namespace Log
