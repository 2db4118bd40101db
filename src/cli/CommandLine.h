#pragma once

#include <QStringList>

struct CommandEnvironment;

// Parses the arguments and runs the command they name; answers the exit status.
// Usage errors exit with 2 (QCommandLineParser::process() would exit with 1).
namespace CommandLine {

int run(const QStringList& arguments, CommandEnvironment& environment);
// The same from main's arguments in the process's own environment; an argument that is not
// valid UTF-8 is refused as a usage error.
int run(int argc, char* argv[]);

} // namespace CommandLine
