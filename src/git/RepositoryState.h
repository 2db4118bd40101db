#pragma once

#include "platform/BlockingCall.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class CancelSignal;

// What decides a repository's answer besides its objects, which never change under a name: the
// files that name its branch and the branch's tip (HEAD, the branch's ref, main and master,
// packed-refs, the remote's HEAD, shallow) and which folders it is. Read from the files git
// keeps, never by running git, in microseconds; where two states are equal, git would answer as
// it did. Reading touches the repository's file system: never on the GUI thread.
class RepositoryState {
public:
    // A tracked folder and its git folder as git named it; with none, the one its `.git` names.
    struct Location {
        QString path;
        QString gitDirectory;
    };

    // None when the git folder is not there (or the folder names none).
    static std::optional<RepositoryState> read(const Location& location);

    // The git folder the state was read from.
    const QString& gitDirectory() const { return m_gitDirectory; }

    friend bool operator==(const RepositoryState&, const RepositoryState&) = default;

private:
    QString m_gitDirectory;
    QByteArray m_digest;
};

// Reads states as BlockingCalls, each read within a deadline: one that misses it (a mount that
// does not answer), or whose wait is cancelled, reads as none at once and is given up with its
// thread, which serves again once its call returns. A folder whose last read is still stranded
// is not read again until that read returns: it reads as none at once. For the executor's jobs.
class RepositoryStateReader {
public:
    explicit RepositoryStateReader(std::chrono::milliseconds deadline,
                                   const CancelSignal* cancel = nullptr);

    RepositoryStateReader(const RepositoryStateReader&) = delete;
    RepositoryStateReader& operator=(const RepositoryStateReader&) = delete;

    std::optional<RepositoryState> read(const RepositoryState::Location& location);

    // The same in steps, so that the caller can work while it reads: start() begins a read,
    // waitFor() waits for it up to wait, finish() takes its state, waiting until its deadline
    // at most (counted from start()).
    void start(const RepositoryState::Location& location);
    bool waitFor(std::chrono::milliseconds wait);
    std::optional<RepositoryState> finish();

private:
    using Answer = std::optional<RepositoryState>;

    std::chrono::milliseconds m_deadline;
    const CancelSignal* m_cancel;
    std::chrono::steady_clock::time_point m_started;
    std::shared_ptr<Answer> m_answer;
    BlockingCall m_call;
};
