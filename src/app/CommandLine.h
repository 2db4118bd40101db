#pragma once

#include <QStringList>

// Parses the arguments and runs the command they name; answers the exit status.
// Usage errors exit with 2 (QCommandLineParser::process() would exit with 1).
namespace CommandLine {

int run(const QStringList& arguments);

} // namespace CommandLine
