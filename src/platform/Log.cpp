/*
 * Routes Qt's messages through one handler that escapes them and drops severity and context.
 */
#include "platform/Log.h"

#include "platform/PrintableText.h"
#include "platform/StandardError.h"

Q_LOGGING_CATEGORY(lcClock, "tallowick.clock", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "tallowick.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProcess, "tallowick.process", QtInfoMsg)

namespace {

void writeMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    // The line end is added after the escaping, which would turn it into a visible \n.
    writeStandardError(Log::format(message) + u'\n');
}

} // namespace

void Log::install() {
    qInstallMessageHandler(writeMessage);
}

QString Log::format(const QString& message) {
    return printableText(message);
}
