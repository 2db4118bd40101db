#include "platform/ProcessRunner.h"

#include "platform/Result.h"
#include "platform/RunningChildren.h"
#include "platform/SystemError.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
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

// The spawned child, killed with its group and reaped unless it was reaped already, so no path
// out of a run leaves a zombie or a running process behind.
class Child {
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
        , m_recorded(RunningChildren::add(pid)) {}
    ~Child() { killAndReap(); }

    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
        , m_recorded(other.m_recorded) {}
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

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
        reap();
        return code;
    }

    void killAndReap() {
        if (m_pid <= 0)
            return;
        // The unreaped child keeps its pid, and with it the group id, from being reused.
        if (forget())
            ::kill(-m_pid, SIGKILL);
        reap();
    }

private:
    // True when the kill is ours to make; false when the process-wide sweep made it.
    bool forget() { return !std::exchange(m_recorded, false) || RunningChildren::remove(m_pid); }

    void reap() {
        // ECHILD when the sweep reaped it first.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    pid_t m_pid;
    bool m_recorded;
};

// A started child with the read end of its standard output and, where the kernel has them, a
// descriptor that turns readable at its exit.
struct SpawnedChild {
    Child process;
    UniqueFd output;
    UniqueFd exit;
};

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

Result<SpawnedChild> spawn(const QString& programPath, const QStringList& arguments,
                           const QString& workingDirectory,
                           const std::optional<QByteArrayList>& environment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Error{systemMessage(errno)};
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const QByteArray program = QFile::encodeName(programPath);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    QByteArrayList argumentBytes{program};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toUtf8());
    CStringArray argv(std::move(argumentBytes));
    std::optional<CStringArray> envp;
    if (environment)
        envp.emplace(*environment);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return Error{systemMessage(ENOMEM)};
    int rc = posix_spawn_file_actions_addchdir_np(actions.get(), directory.constData());
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                              0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // A group of its own, so that a kill also reaches whatever the child started.
    if (rc == 0)
        rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    if (rc == 0)
        rc = posix_spawnattr_setpgroup(attributes.get(), 0);
    if (rc != 0)
        return Error{systemMessage(rc)};

    pid_t pid = -1;
    rc = posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.get(),
                     envp ? envp->get() : environ);
    if (rc != 0)
        return Error{systemMessage(rc)};
    Child process(pid);
    writeEnd.reset();
    UniqueFd exitFd(::pidfd_open(pid, 0));
    return SpawnedChild{std::move(process), std::move(readEnd), std::move(exitFd)};
}

// Cuts output into lines as it arrives and hands each on; holds at most one unfinished line.
class LineSplitter {
public:
    explicit LineSplitter(const ProcessRunner::LineHandler& onLine)
        : m_onLine(onLine) {}

    // False once a line is longer than the limit.
    bool append(const char* data, qsizetype size) {
        const char* const end = data + size;
        while (data < end) {
            const auto* feed =
                static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            if (!feed) {
                m_partial.append(data, end - data);
                return m_partial.size() <= ProcessRunner::maxLineLength;
            }
            if (m_partial.isEmpty()) {
                if (feed - data > ProcessRunner::maxLineLength)
                    return false;
                m_onLine(QByteArrayView(data, feed - data));
            } else {
                m_partial.append(data, feed - data);
                if (m_partial.size() > ProcessRunner::maxLineLength)
                    return false;
                m_onLine(m_partial);
                m_partial.clear();
            }
            data = feed + 1;
        }
        return true;
    }

    void finish() {
        if (!m_partial.isEmpty())
            m_onLine(m_partial);
        m_partial.clear();
    }

private:
    const ProcessRunner::LineHandler& m_onLine;
    QByteArray m_partial;
};

int pollTimeout(std::chrono::steady_clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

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
        const bool paceable =
            m_child.exit && ::fcntl(m_child.output.get(), F_SETFL, O_NONBLOCK) == 0;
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
            return {m_child.exit.get(), std::min(timeout, pollTimeout(readInterval))};
        case State::Streaming:
        case State::Unpaced:
        case State::Draining:
            return {m_child.output.get(), timeout};
        case State::Reaping:
            break;
        }
        // After the end of output only the exit is awaited.
        if (m_child.exit)
            return {m_child.exit.get(), timeout};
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
                if (!m_lines.append(m_buffer.data(), n)) {
                    return failure(Status::Failed,
                                   QStringLiteral("a line of output is longer than %1 KiB")
                                       .arg(ProcessRunner::maxLineLength / 1024));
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
    if (m_cancel && m_cancel->isCancelled())
        return failure(Status::Cancelled);
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;

    Result<SpawnedChild> child = spawn(m_program, arguments, workingDirectory, m_environment);
    if (!child)
        return failure(Status::Failed, child.error().message);
    LineSplitter lines(onLine);
    return OutputReader(child.value(), deadline, m_cancel, lines).run();
}
