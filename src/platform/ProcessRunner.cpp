#include "platform/ProcessRunner.h"

#include "platform/AbandonedChildren.h"
#include "platform/BlockingCall.h"
#include "platform/RunningChildren.h"
#include "platform/SystemError.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>

extern char** environ;

namespace {

using Status = ProcessResult::Status;

ProcessResult failure(Status status, QString error = {}) {
    ProcessResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

int pollTimeout(std::chrono::steady_clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

class SpawnFileActions {
public:
    SpawnFileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions() {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }
    bool ok() const { return m_ok; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes() {
        if (m_ok)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &m_attributes; }
    bool ok() const { return m_ok; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

// A null-terminated array of C strings over a list of byte arrays, which it keeps.
class CStringArray {
public:
    explicit CStringArray(QByteArrayList strings)
        : m_strings(std::move(strings)) {
        m_pointers.reserve(size_t(m_strings.size()) + 1);
        for (QByteArray& string : m_strings)
            m_pointers.push_back(string.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    QByteArrayList m_strings;
    std::vector<char*> m_pointers;
};

// Waits up to timeout for the child to exit, without reaping it. With no exit descriptor it
// looks every few milliseconds.
bool awaitExit(pid_t pid, int exitFd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (exitFd >= 0) {
            pollfd fd{exitFd, POLLIN, 0};
            const int ready = ::poll(&fd, 1, pollTimeout(remaining));
            if (ready > 0)
                return true;
            if (ready == 0)
                return false;
            if (errno != EINTR)
                exitFd = -1;
            continue;
        }
        siginfo_t info = {};
        const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || info.si_pid != 0)
            return true;
        if (remaining <= std::chrono::steady_clock::duration::zero())
            return false;
        ::usleep(2000);
    }
}

void reap(pid_t pid) {
    // ECHILD when the process-wide sweep reaped it first.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Kills the child's group and reaps it once it has exited; one that does not exit in time is
// left to AbandonedChildren rather than waited for.
void killAndReap(pid_t pid, int exitFd, bool killIsOurs) {
    if (killIsOurs)
        ::kill(-pid, SIGKILL);
    if (awaitExit(pid, exitFd, ProcessRunner::killGrace))
        reap(pid);
    else
        AbandonedChildren::add(pid);
}

// The spawned child, killed with its group and reaped unless it was reaped already, so no path
// out of a run leaves a zombie or a running process behind.
class Child {
public:
    // recorded: whether the spawn recorded it in RunningChildren.
    Child(pid_t pid, UniqueFd exitFd, bool recorded)
        : m_pid(pid)
        , m_exit(std::move(exitFd))
        , m_recorded(recorded) {}
    ~Child() { killAndReap(); }

    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_exit(std::move(other.m_exit))
        , m_recorded(other.m_recorded) {}
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Readable once the child has exited; invalid where the kernel has no pidfd.
    int exitFd() const { return m_exit.get(); }

    // The exit status once the child has exited (-1 when a signal ended it); it is then reaped.
    std::optional<int> tryReap() {
        if (m_pid <= 0)
            return -1;
        siginfo_t info = {};
        // Looked at, not reaped: the pid stays ours until the table no longer holds it.
        int r;
        do {
            r = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r == 0 && info.si_pid == 0)
            return std::nullopt;
        const int code = r == 0 && info.si_code == CLD_EXITED ? info.si_status : -1;
        forget();
        reap(std::exchange(m_pid, -1));
        return code;
    }

    void killAndReap() {
        if (m_pid <= 0)
            return;
        // The unreaped child keeps its pid, and with it the group id, from being reused.
        const bool ours = forget();
        ::killAndReap(std::exchange(m_pid, -1), m_exit.get(), ours);
    }

private:
    // True when the kill is ours to make; false when the process-wide sweep made it.
    bool forget() { return !std::exchange(m_recorded, false) || RunningChildren::remove(m_pid); }

    pid_t m_pid;
    UniqueFd m_exit;
    bool m_recorded;
};

// A started child with the read end of its standard output.
struct SpawnedChild {
    Child process;
    UniqueFd output;
};

// Everything a spawn reads, and what it answers, shared by the run and the thread that spawns,
// so that whichever is last frees it.
struct SpawnJob {
    SpawnJob(QByteArray program, QByteArray directory, QByteArrayList arguments,
             const std::optional<QByteArrayList>& environment, UniqueFd childOutput)
        : program(std::move(program))
        , directory(std::move(directory))
        , argv(std::move(arguments))
        , childOutput(std::move(childOutput)) {
        if (environment)
            envp.emplace(*environment);
    }

    const QByteArray program;
    const QByteArray directory;
    CStringArray argv;
    std::optional<CStringArray> envp;
    UniqueFd childOutput;

    std::mutex mutex;
    pid_t thread = 0;
    bool done = false;
    bool leftBehind = false;
    int error = 0;
    pid_t pid = -1;
    bool recorded = false;
};

int spawnNow(SpawnJob& job) {
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return ENOMEM;
    // The folder is entered last: a child stuck there holds no descriptor of ours but these
    // three (not the session bus, say, which would keep us on it after we ended).
    int rc = posix_spawn_file_actions_adddup2(actions.get(), job.childOutput.get(), STDOUT_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                              0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (rc == 0)
        rc = posix_spawn_file_actions_addchdir_np(actions.get(), job.directory.constData());
    // A group of its own, so that a kill also reaches whatever the child started.
    if (rc == 0)
        rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    if (rc == 0)
        rc = posix_spawnattr_setpgroup(attributes.get(), 0);
    if (rc != 0)
        return rc;
    return posix_spawn(&job.pid, job.program.constData(), actions.get(), attributes.get(),
                       job.argv.get(), job.envp ? job.envp->get() : environ);
}

void spawnOnThread(const std::shared_ptr<SpawnJob>& job) {
    {
        const std::lock_guard lock(job->mutex);
        job->thread = ::gettid();
    }
    // The end of the process waits for a spawn under way; after it, none begins.
    const bool mayStart = RunningChildren::beginSpawn();
    const int error = mayStart ? spawnNow(*job) : ECANCELED;
    job->childOutput.reset();
    // Recorded at once, so that a child of this thread that is not recorded is one whose spawn
    // has not returned.
    const bool recorded = error == 0 && RunningChildren::add(job->pid);
    if (mayStart)
        RunningChildren::endSpawn();
    bool leftBehind = false;
    {
        const std::lock_guard lock(job->mutex);
        job->error = error;
        if (error != 0)
            job->pid = -1;
        job->recorded = recorded;
        job->done = true;
        leftBehind = job->leftBehind;
    }
    // The run gave up waiting: the child is ours alone to end.
    if (leftBehind && job->pid > 0) {
        const bool killIsOurs = !recorded || RunningChildren::remove(job->pid);
        const UniqueFd exitFd(::pidfd_open(job->pid, 0));
        killAndReap(job->pid, exitFd.get(), killIsOurs);
    }
}

// The children of one thread whose spawn has not returned, from /proc; a thread that waits in
// posix_spawn has one. Those it spawned before are recorded, or were killed already.
std::vector<pid_t> unrecordedChildrenOfThread(pid_t thread) {
    std::vector<pid_t> children;
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    for (pid_t pid; list >> pid;) {
        if (!RunningChildren::contains(pid))
            children.push_back(pid);
    }
    return children;
}

// posix_spawn enters the working folder in the child, and the calling thread waits until the
// child has started the program: on a mount that no longer answers, for ever. So the spawn is
// a BlockingCall, and a run whose time is up gives it up, with the child killed (its death
// waits for the call to return) and reaped by the call once it can be.
// The started child, or what the run ends with instead.
using Spawned = std::variant<SpawnedChild, ProcessResult>;

Spawned spawn(const QString& programPath, const QStringList& arguments,
              const QString& workingDirectory, const std::optional<QByteArrayList>& environment,
              std::chrono::steady_clock::time_point deadline, const CancelSignal* cancel) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failure(Status::Failed, systemMessage(errno));
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const QByteArray program = QFile::encodeName(programPath);
    QByteArrayList argumentBytes{program};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toUtf8());
    auto job =
        std::make_shared<SpawnJob>(program, QFile::encodeName(workingDirectory),
                                   std::move(argumentBytes), environment, std::move(writeEnd));
    BlockingCall call(workingDirectory, [job] { spawnOnThread(job); });
    if (!call.isStarted())
        return failure(Status::Failed, QStringLiteral("too many calls into folders that do not "
                                                      "answer are still waiting"));

    for (;;) {
        std::array<pollfd, 2> fds{};
        fds[0] = {call.returnedFd(), POLLIN, 0};
        nfds_t count = 1;
        if (cancel)
            fds[count++] = {cancel->fd(), POLLIN, 0};
        const int ready =
            ::poll(fds.data(), count, pollTimeout(deadline - std::chrono::steady_clock::now()));
        const int pollError = errno;
        if (ready < 0 && pollError == EINTR)
            continue;
        const bool cancelled = ready > 0 && cancel && (fds[1].revents & POLLIN);
        std::unique_lock lock(job->mutex);
        if (job->done)
            break;
        if (ready > 0 && !cancelled)
            continue;
        job->leftBehind = true;
        if (job->thread > 0) {
            for (const pid_t child : unrecordedChildrenOfThread(job->thread))
                ::kill(child, SIGKILL);
        }
        lock.unlock();
        // Given up with the call: its thread serves again once posix_spawn returns.
        if (ready < 0)
            return failure(Status::Failed, systemMessage(pollError));
        return failure(cancelled ? Status::Cancelled : Status::TimedOut);
    }
    const std::lock_guard lock(job->mutex);
    if (job->error != 0)
        return failure(Status::Failed, systemMessage(job->error));
    Child process(job->pid, UniqueFd(::pidfd_open(job->pid, 0)), job->recorded);
    return SpawnedChild{std::move(process), std::move(readEnd)};
}

// Cuts output into lines as it arrives and hands each on; holds at most one unfinished line.
class LineSplitter {
public:
    enum class Outcome { More, TooLong, Enough };

    explicit LineSplitter(const ProcessRunner::LineReader& onLine)
        : m_onLine(onLine) {}

    Outcome append(const char* data, qsizetype size) {
        const char* const end = data + size;
        while (data < end) {
            const auto* feed =
                static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            if (!feed) {
                m_partial.append(data, end - data);
                return m_partial.size() <= ProcessRunner::maxLineLength ? Outcome::More
                                                                        : Outcome::TooLong;
            }
            bool more = true;
            if (m_partial.isEmpty()) {
                if (feed - data > ProcessRunner::maxLineLength)
                    return Outcome::TooLong;
                more = m_onLine(QByteArrayView(data, feed - data));
            } else {
                m_partial.append(data, feed - data);
                if (m_partial.size() > ProcessRunner::maxLineLength)
                    return Outcome::TooLong;
                more = m_onLine(m_partial);
                m_partial.clear();
            }
            if (!more)
                return Outcome::Enough;
            data = feed + 1;
        }
        return Outcome::More;
    }

    void finish() {
        if (!m_partial.isEmpty())
            m_onLine(m_partial);
        m_partial.clear();
    }

private:
    const ProcessRunner::LineReader& m_onLine;
    QByteArray m_partial;
};

// Reads a spawned child's output until its end and waits for its exit, within a deadline and
// watching a cancel signal.
//
// git flushes its output after every commit, a few bytes at a time. A reader woken by each write
// costs a wake-up per line on both sides. So while the child runs the reader is paced: it reads
// at a steady interval, the lines pile up in the pipe, a write into a pipe that is not empty
// wakes nobody, and one read takes them all; the child's exit still ends the wait at once. Output
// that fills the buffer between two reads is streamed as it comes, so a fast writer is not held
// up.
class OutputReader {
public:
    OutputReader(SpawnedChild& child, std::chrono::steady_clock::time_point deadline,
                 const CancelSignal* cancel, LineSplitter& lines)
        : m_child(child)
        , m_deadline(deadline)
        , m_cancel(cancel)
        , m_lines(lines) {
        const bool paceable = m_child.process.exitFd() >= 0 &&
                              ::fcntl(m_child.output.get(), F_SETFL, O_NONBLOCK) == 0;
        m_state = paceable ? State::Paced : State::Unpaced;
    }

    ProcessResult run() {
        for (;;) {
            if (m_state == State::Reaping) {
                if (const std::optional<int> code = m_child.process.tryReap()) {
                    ProcessResult result;
                    result.exitCode = *code;
                    return result;
                }
            }
            const auto remaining = m_deadline - std::chrono::steady_clock::now();
            if (remaining <= std::chrono::steady_clock::duration::zero())
                return stop(failure(Status::TimedOut));

            const Wait wait = waitFor(remaining);
            std::array<pollfd, 2> fds{};
            nfds_t count = 0;
            if (wait.fd >= 0)
                fds[count++] = {wait.fd, POLLIN, 0};
            const nfds_t cancelIndex = count;
            if (m_cancel)
                fds[count++] = {m_cancel->fd(), POLLIN, 0};

            const int ready = ::poll(fds.data(), count, wait.timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return stop(failure(Status::Failed, systemMessage(errno)));
            }
            if (m_cancel && (fds[cancelIndex].revents & POLLIN))
                return stop(failure(Status::Cancelled));
            const bool woken = wait.fd >= 0 && fds[0].revents != 0;
            if (m_state == State::Reaping)
                continue;
            if (m_state == State::Paced && woken) {
                m_state = State::Draining;
            } else if (wait.fd == m_child.output.get() && !woken) {
                continue;
            }
            if (std::optional<ProcessResult> failed = readAvailable())
                return stop(std::move(*failed));
        }
    }

private:
    enum class State {
        Paced,     // the child runs and writes little: wake at its exit or the read interval
        Streaming, // the last read filled the buffer: wait on the pipe itself
        Unpaced,   // no exit descriptor: wait on the pipe, one read per wake
        Draining,  // the child has exited: read until whatever holds the pipe open closes it
        Reaping,   // the output has ended: wait for the exit
    };
    struct Wait {
        int fd = -1;
        int timeout = 0;
    };

    static constexpr std::chrono::milliseconds readInterval{2};
    static constexpr std::chrono::milliseconds exitPollInterval{10};
    static constexpr int maxReadsPerWake = 16;

    Wait waitFor(std::chrono::steady_clock::duration remaining) const {
        const int timeout = pollTimeout(remaining);
        switch (m_state) {
        case State::Paced:
            return {m_child.process.exitFd(), std::min(timeout, pollTimeout(readInterval))};
        case State::Streaming:
        case State::Unpaced:
        case State::Draining:
            return {m_child.output.get(), timeout};
        case State::Reaping:
            break;
        }
        // After the end of output only the exit is awaited.
        if (m_child.process.exitFd() >= 0)
            return {m_child.process.exitFd(), timeout};
        return {-1, std::min(timeout, pollTimeout(exitPollInterval))};
    }

    // Takes what the pipe holds, in a bounded number of reads, so that a writer faster than the
    // reader cannot keep the loop from its time limit and cancel.
    std::optional<ProcessResult> readAvailable() {
        const bool takeAll = m_state != State::Unpaced;
        qsizetype taken = 0;
        for (int reads = 0; reads < maxReadsPerWake; ++reads) {
            const ssize_t n = ::read(m_child.output.get(), m_buffer.data(), m_buffer.size());
            if (n > 0) {
                switch (m_lines.append(m_buffer.data(), n)) {
                case LineSplitter::Outcome::More:
                    break;
                case LineSplitter::Outcome::TooLong:
                    return failure(Status::Failed,
                                   QStringLiteral("a line of output is longer than %1 KiB")
                                       .arg(ProcessRunner::maxLineLength / 1024));
                case LineSplitter::Outcome::Enough:
                    return failure(Status::Stopped);
                }
                taken += n;
                if (takeAll && (m_state == State::Draining || size_t(n) == m_buffer.size()))
                    continue;
            } else if (n == 0) {
                m_lines.finish();
                m_child.output.reset();
                m_state = State::Reaping;
                return std::nullopt;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN) {
                return failure(Status::Failed, systemMessage(errno));
            }
            break;
        }
        if (m_state == State::Paced || m_state == State::Streaming)
            m_state = taken >= qsizetype(m_buffer.size()) ? State::Streaming : State::Paced;
        return std::nullopt;
    }

    ProcessResult stop(ProcessResult result) {
        m_child.process.killAndReap();
        return result;
    }

    SpawnedChild& m_child;
    const std::chrono::steady_clock::time_point m_deadline;
    const CancelSignal* m_cancel;
    LineSplitter& m_lines;
    State m_state;
    std::array<char, 65536> m_buffer;
};

} // namespace

ProcessRunner::ProcessRunner(QString program, std::chrono::milliseconds timeout,
                             const CancelSignal* cancel, std::optional<QByteArrayList> environment)
    : m_program(std::move(program))
    , m_timeout(timeout)
    , m_cancel(cancel)
    , m_environment(std::move(environment)) {}

ProcessResult ProcessRunner::run(const QStringList& arguments, const QString& workingDirectory,
                                 const LineHandler& onLine) const {
    return runWhile(arguments, workingDirectory, [&](QByteArrayView line) {
        onLine(line);
        return true;
    });
}

ProcessResult ProcessRunner::runWhile(const QStringList& arguments, const QString& workingDirectory,
                                      const LineReader& onLine) const {
    AbandonedChildren::reapExited();
    if (m_cancel && m_cancel->isCancelled())
        return failure(Status::Cancelled);
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;

    Spawned spawned =
        spawn(m_program, arguments, workingDirectory, m_environment, deadline, m_cancel);
    if (auto* ended = std::get_if<ProcessResult>(&spawned))
        return std::move(*ended);
    LineSplitter lines(onLine);
    return OutputReader(std::get<SpawnedChild>(spawned), deadline, m_cancel, lines).run();
}
