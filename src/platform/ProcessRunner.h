#pragma once

#include "platform/CancelSignal.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

struct ProcessResult {
    enum class Status {
        Finished,  // ran to its end; exitCode tells how
        Failed,    // could not be started or run; error holds the message
        TimedOut,  // killed with its process group after the time limit
        Cancelled, // killed with its process group on request
        Stopped,   // killed with its process group once the reader had read enough
    };

    Status status = Status::Finished;
    // When finished: the child's exit status, or -1 when a signal ended it.
    int exitCode = 0;
    QString error;

    bool finished() const { return status == Status::Finished; }
    bool succeeded() const { return finished() && exitCode == 0; }
};

// Runs one program at a time, synchronously, without a shell: standard output is handed on line
// by line while the child runs, standard error goes to /dev/null, standard input is inherited.
// The child leads its own process group, so a time-out or a cancel also kills what it started,
// and the group is recorded in RunningChildren while it runs. The calling thread blocks; call it
// from a worker thread.
//
// The time limit holds whatever the child does, its start included: the spawn is a
// BlockingCall keyed by the working directory (posix_spawn waits while the child enters it), so
// a child that waits in the kernel on a mount that no longer answers (not even SIGKILL ends it
// then) is killed and left behind (AbandonedChildren), its spawn given up, never waited for.
class ProcessRunner {
public:
    // Longer lines fail the run: nothing the runner holds grows with the child's output.
    static constexpr qsizetype maxLineLength = 64 * 1024;

    // One line of output without its line feed; a last line without one is handed on too. The
    // view is valid during the call only.
    using LineHandler = std::function<void(QByteArrayView line)>;
    // As LineHandler, answering whether to read on: false ends the run (Status::Stopped).
    using LineReader = std::function<bool(QByteArrayView line)>;

    // How long a killed child is given to exit before it is left behind.
    static constexpr std::chrono::milliseconds killGrace{500};

    // environment: "NAME=value" entries for the child; none passes this process's environment.
    ProcessRunner(QString program, std::chrono::milliseconds timeout,
                  const CancelSignal* cancel = nullptr,
                  std::optional<QByteArrayList> environment = std::nullopt);

    ProcessResult run(const QStringList& arguments, const QString& workingDirectory,
                      const LineHandler& onLine) const;
    ProcessResult runWhile(const QStringList& arguments, const QString& workingDirectory,
                           const LineReader& onLine) const;

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
    const CancelSignal* m_cancel;
    std::optional<QByteArrayList> m_environment;
};
