#include "app/CommandLine.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    TerminationSignals::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallowick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLOWICK_VERSION));
    return CommandLine::run(QCoreApplication::arguments());
}
