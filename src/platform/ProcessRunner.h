#pragma once

#include "platform/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <chrono>

// A flag any thread can raise to stop the runs that watch it. It stays raised: a run started
// after cancel() stops at once, so a queue of waiting work drains quickly.
class CancelSignal {
public:
    CancelSignal();

    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void cancel();
    bool isCancelled() const;
    // Readable once cancelled; for poll().
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

struct ProcessResult {
    enum class Status {
        Finished,  // ran to its end; the exit status is not looked at
        Failed,    // could not be started or run; error holds the system's message
        TimedOut,  // killed with its process group after the time limit
        Cancelled, // killed with its process group on request
    };

    Status status = Status::Finished;
    // The whole standard output, or empty text when it is not valid UTF-8.
    QString output;
    QString error;

    bool finished() const { return status == Status::Finished; }
};

// Runs one program at a time, synchronously, without a shell: standard output is collected
// while the child runs, standard error goes to /dev/null, standard input is inherited. The
// child leads its own process group, so a time-out or a cancel also kills what it started.
// The calling thread blocks; call it from a worker thread.
class ProcessRunner {
public:
    ProcessRunner(QString program, std::chrono::milliseconds timeout,
                  const CancelSignal* cancel = nullptr);

    ProcessResult run(const QStringList& arguments, const QString& workingDirectory) const;

    // Strict UTF-8: a single invalid or truncated sequence gives empty text.
    static QString decodeUtf8(const QByteArray& bytes);

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
    const CancelSignal* m_cancel;
};
