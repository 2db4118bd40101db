#pragma once

#include <QStringList>

// Parses the arguments and runs the command they name; answers the exit status.
// Usage errors exit with 2 (QCommandLineParser::process() would exit with 1).
namespace CommandLine {

int run(const QStringList& arguments);
// The same from main's arguments; one that is not valid UTF-8 is refused as a usage error.
int run(int argc, char* argv[]);

} // namespace CommandLine
