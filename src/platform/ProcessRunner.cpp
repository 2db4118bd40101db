#include "platform/ProcessRunner.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>

extern char** environ;

namespace {

QString systemMessage(int error) {
    char buffer[256];
    // GNU strerror_r: returns the message, in buffer or static storage.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

ProcessResult failure(ProcessResult::Status status, QString error = {}) {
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
        : m_pid(pid) {}
    ~Child() { killAndReap(); }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // True once the child has exited and is reaped.
    bool tryReap() {
        if (m_pid <= 0)
            return true;
        pid_t r;
        do {
            r = ::waitpid(m_pid, nullptr, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0)
            return false;
        m_pid = -1;
        return true;
    }

    void killAndReap() {
        if (m_pid <= 0)
            return;
        // The unreaped child keeps its pid, and with it the group id, from being reused.
        ::kill(-m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid;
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

int pollTimeout(std::chrono::steady_clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

} // namespace

CancelSignal::CancelSignal()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelSignal::cancel() {
    const std::uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable: the flag stays raised.
    [[maybe_unused]] const auto written = ::write(m_fd.get(), &one, sizeof one);
}

bool CancelSignal::isCancelled() const {
    pollfd fd{m_fd.get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

ProcessRunner::ProcessRunner(QString program, std::chrono::milliseconds timeout,
                             const CancelSignal* cancel)
    : m_program(std::move(program))
    , m_timeout(timeout)
    , m_cancel(cancel) {}

QString ProcessRunner::decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

ProcessResult ProcessRunner::run(const QStringList& arguments,
                                 const QString& workingDirectory) const {
    using Status = ProcessResult::Status;
    if (m_cancel && m_cancel->isCancelled())
        return failure(Status::Cancelled);

    const auto deadline = std::chrono::steady_clock::now() + m_timeout;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failure(Status::Failed, systemMessage(errno));
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(arguments.size() + 1);
    argumentBytes.push_back(program);
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    argv.reserve(argumentBytes.size() + 1);
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return failure(Status::Failed, systemMessage(ENOMEM));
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
        return failure(Status::Failed, systemMessage(rc));

    pid_t pid = -1;
    rc = posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.data(),
                     environ);
    if (rc != 0)
        return failure(Status::Failed, systemMessage(rc));
    Child child(pid);
    writeEnd.reset();

    // Tells when the child has exited; without one, the output alone drives the loop.
    const UniqueFd exitFd(::pidfd_open(pid, 0));
    // git flushes its output after every commit, a few bytes at a time. A reader woken by each
    // write costs a wake-up per line on both sides. Read at a steady pace instead, the lines pile
    // up in the pipe, a write into a pipe that is not empty wakes nobody, and one read takes them
    // all; the child's exit still ends the wait at once. Output that fills the buffer between two
    // reads is read as it comes, so a fast writer is not held up.
    const bool paced = exitFd && ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) == 0;
    constexpr std::chrono::milliseconds readInterval{2};
    constexpr std::chrono::milliseconds exitPollInterval{10};
    constexpr int maxReadsPerWake = 16;

    QByteArray output;
    std::array<char, 65536> buffer;
    bool endOfOutput = false;
    bool exited = false;
    bool streaming = false;
    for (;;) {
        if (endOfOutput && child.tryReap())
            break;
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) {
            child.killAndReap();
            return failure(Status::TimedOut);
        }

        // After the child's exit, whatever still holds the pipe open decides when output ends.
        const bool waitForOutput = !endOfOutput && (!paced || exited || streaming);
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        int timeout = pollTimeout(remaining);
        if (waitForOutput) {
            fds[count++] = {readEnd.get(), POLLIN, 0};
        } else if (exitFd) {
            fds[count++] = {exitFd.get(), POLLIN, 0};
            if (!endOfOutput)
                timeout = std::min(timeout, pollTimeout(readInterval));
        } else {
            timeout = std::min(timeout, pollTimeout(exitPollInterval));
        }
        const nfds_t cancelIndex = count;
        if (m_cancel)
            fds[count++] = {m_cancel->fd(), POLLIN, 0};

        const int ready = ::poll(fds.data(), count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            child.killAndReap();
            return failure(Status::Failed, systemMessage(error));
        }
        if (m_cancel && (fds[cancelIndex].revents & POLLIN)) {
            child.killAndReap();
            return failure(Status::Cancelled);
        }
        if (endOfOutput)
            continue;
        if (!waitForOutput && fds[0].revents != 0)
            exited = true;
        if (waitForOutput && fds[0].revents == 0)
            continue;

        // A paced reader takes what the pipe holds, in a bounded number of reads so that a
        // writer faster than the reader cannot keep the loop from its time limit and cancel.
        qsizetype taken = 0;
        for (int reads = 0; reads < maxReadsPerWake; ++reads) {
            const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
            if (n > 0) {
                output.append(buffer.data(), n);
                taken += n;
                if (paced && (exited || size_t(n) == buffer.size()))
                    continue;
            } else if (n == 0) {
                endOfOutput = true;
                readEnd.reset();
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN) {
                const int error = errno;
                child.killAndReap();
                return failure(Status::Failed, systemMessage(error));
            }
            break;
        }
        streaming = taken >= qsizetype(buffer.size());
    }

    ProcessResult result;
    result.output = decodeUtf8(output);
    return result;
}
