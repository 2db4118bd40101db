// The least a status refresh can cost: the same git processes, one after another, each output
// read to its end and thrown away. Only the branch lookups are looked at, because their answer
// decides the next command, as it does in the real program.
//
// Usage: tallowick_bench_floor [-v] [--blocking] [--no-flush] REPOSITORY...
// The output is read as the program's process runner reads it (a non-blocking pipe drained at a
// steady pace until the child's pidfd says it exited). --blocking reads with plain blocking
// reads instead, woken by every write git makes. --no-flush gives the children GIT_FLUSH=0, so
// git writes in blocks rather than once per commit: what is left is the cost of git itself.
// With -v, one line per repository on standard error: path, branch, and the bytes of the three
// logs, to check that the commands found what they should.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* gitPath = "/usr/bin/git";

enum class Reading { Paced, Blocking };

struct Options {
    Reading reading = Reading::Paced;
    char** environment = environ;
};

Options g_options;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

class FileActions {
public:
    FileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions() {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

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

    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

std::optional<size_t> fail(const char* what, const char* dir, int error) {
    std::fprintf(stderr, "tallowick_bench_floor: %s in %s: %s\n", what, dir, std::strerror(error));
    return std::nullopt;
}

// Reads to the end of output with plain blocking reads, each woken by the child's next write.
size_t readBlocking(int fd, std::string* output) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<size_t>(n);
            if (output)
                output->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return total;
}

int pollTimeout(std::chrono::steady_clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

// The read loop of the program's process runner (src/platform/ProcessRunner.cpp), without its
// cancel signal: a non-blocking pipe read every 2 ms, or at once when the child exits or fills
// the buffer between two reads. Answers the bytes read; the child is reaped on return.
size_t readPaced(int fd, pid_t pid, std::string* output) {
    const Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const bool paced = exitFd.get() >= 0 && ::fcntl(fd, F_SETFL, O_NONBLOCK) == 0;
    constexpr std::chrono::milliseconds readInterval{2};
    constexpr std::chrono::milliseconds exitPollInterval{10};
    constexpr int maxReadsPerWake = 16;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    size_t total = 0;
    std::array<char, 65536> buffer;
    bool endOfOutput = false;
    bool exited = false;
    bool streaming = false;
    bool reaped = false;
    const auto tryReap = [&] {
        pid_t r;
        do {
            r = ::waitpid(pid, nullptr, WNOHANG);
        } while (r < 0 && errno == EINTR);
        reaped = r != 0;
        return reaped;
    };
    for (;;) {
        if (endOfOutput && tryReap())
            break;
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero())
            break;

        const bool waitForOutput = !endOfOutput && (!paced || exited || streaming);
        pollfd pfd{};
        nfds_t count = 0;
        int timeout = pollTimeout(remaining);
        if (waitForOutput) {
            pfd = {fd, POLLIN, 0};
            count = 1;
        } else if (exitFd.get() >= 0) {
            pfd = {exitFd.get(), POLLIN, 0};
            count = 1;
            if (!endOfOutput)
                timeout = std::min(timeout, pollTimeout(readInterval));
        } else {
            timeout = std::min(timeout, pollTimeout(exitPollInterval));
        }
        const int ready = ::poll(&pfd, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (endOfOutput)
            continue;
        if (!waitForOutput && pfd.revents != 0)
            exited = true;
        if (waitForOutput && pfd.revents == 0)
            continue;

        size_t taken = 0;
        for (int reads = 0; reads < maxReadsPerWake; ++reads) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                total += static_cast<size_t>(n);
                taken += static_cast<size_t>(n);
                if (output)
                    output->append(buffer.data(), static_cast<size_t>(n));
                if (paced && (exited || static_cast<size_t>(n) == buffer.size()))
                    continue;
            } else if (n == 0) {
                endOfOutput = true;
            } else if (errno == EINTR) {
                continue;
            }
            break;
        }
        streaming = taken >= buffer.size();
    }
    if (!reaped) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return total;
}

// Runs git in dir and reads its output to the end; keeps the output only when asked to.
// Answers the number of bytes read, or nothing when git could not be started. The child is
// started as the program starts it: in a process group of its own, no other descriptor open.
std::optional<size_t> runGit(const char* dir, const std::vector<std::string>& args,
                             std::string* output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail("pipe", dir, errno);
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return fail("posix_spawn_file_actions_init", dir, ENOMEM);
    int error = posix_spawn_file_actions_addchdir_np(actions.get(), dir);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (error == 0)
        error = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    if (error == 0)
        error = posix_spawnattr_setpgroup(attributes.get(), 0);
    if (error != 0)
        return fail("posix_spawn_file_actions", dir, error);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(gitPath));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, gitPath, actions.get(), attributes.get(), argv.data(),
                                    g_options.environment);
    writeEnd.reset();
    if (spawned != 0)
        return fail("cannot run git", dir, spawned);

    if (g_options.reading == Reading::Paced)
        return readPaced(readEnd.get(), pid, output);
    const size_t total = readBlocking(readEnd.get(), output);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return total;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A lookup that cannot start counts as no answer, as in the real program. The answer is the
// revision a log is given: a local branch by its full ref, as the program names it.
std::string defaultBranch(const char* dir) {
    std::string out;
    if (runGit(dir, {"symbolic-ref", "refs/remotes/origin/HEAD", "--short"}, &out)) {
        std::string branch(trimmed(out));
        if (!branch.empty()) {
            const std::string_view prefix = "origin/";
            for (size_t at; (at = branch.find(prefix)) != std::string::npos;)
                branch.erase(at, prefix.size());
            return "refs/heads/" + branch;
        }
    }
    for (const char* name : {"main", "master"}) {
        out.clear();
        if (runGit(dir, {"branch", "--list", name}, &out) && !trimmed(out).empty())
            return std::string("refs/heads/") + name;
    }
    return "HEAD";
}

// 2026-12-12T00:00:00+09:00, in the local zone.
std::string isoWithOffset(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    if (length < 2)
        return {};
    // +0900 -> +09:00
    const std::string_view all(text, length);
    return std::string(all.substr(0, length - 2)) + ':' + std::string(all.substr(length - 2));
}

std::time_t startOfDayBefore(std::time_t now, int days) {
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday -= days;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::time_t oneDayAfter(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday += 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

struct Report {
    std::string branch;
    size_t week = 0;
    size_t twoYears = 0;
    size_t last = 0;
};

// The commit days from the start of the day daysBack days ago until this time tomorrow.
std::optional<size_t> logDays(const char* dir, int daysBack, std::string& branch) {
    branch = defaultBranch(dir);
    const std::time_t now = std::time(nullptr);
    return runGit(dir,
                  {"log", "--no-show-signature", "--encoding=UTF-8", "--format=%ad", "--date=short",
                   "--since=" + isoWithOffset(startOfDayBefore(now, daysBack)),
                   "--until=" + isoWithOffset(oneDayAfter(now)), "--end-of-options", branch, "--"},
                  nullptr);
}

// The repository check, the seven-day history, the two-year commit list, the newest commit.
// A folder that is no repository, or where git cannot start, is skipped.
bool refresh(const char* dir, Report& report) {
    std::string gitDir;
    if (!runGit(dir, {"rev-parse", "--absolute-git-dir"}, &gitDir) || trimmed(gitDir).empty())
        return true;
    const std::optional<size_t> week = logDays(dir, 6, report.branch);
    if (!week)
        return false;
    const std::optional<size_t> twoYears = logDays(dir, 730, report.branch);
    if (!twoYears)
        return false;
    report.branch = defaultBranch(dir);
    const std::optional<size_t> last =
        runGit(dir,
               {"log", "--no-show-signature", "--encoding=UTF-8", "-1", "--format=%aI",
                "--end-of-options", report.branch, "--"},
               nullptr);
    if (!last)
        return false;
    report.week = *week;
    report.twoYears = *twoYears;
    report.last = *last;
    return true;
}

// The inherited environment with what the program sets for its children: no transport, no
// prompt, and with noFlush GIT_FLUSH=0.
std::vector<char*> childEnvironment(bool noFlush) {
    static char noProtocol[] = "GIT_ALLOW_PROTOCOL=none";
    static char noPrompt[] = "GIT_TERMINAL_PROMPT=0";
    static char noFlushing[] = "GIT_FLUSH=0";
    const auto is = [](const char* entry, std::string_view name) {
        return std::strncmp(entry, name.data(), name.size()) == 0;
    };
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!is(*entry, "GIT_FLUSH=") && !is(*entry, "GIT_ALLOW_PROTOCOL=") &&
            !is(*entry, "GIT_TERMINAL_PROMPT="))
            environment.push_back(*entry);
    }
    environment.push_back(noProtocol);
    environment.push_back(noPrompt);
    if (noFlush)
        environment.push_back(noFlushing);
    environment.push_back(nullptr);
    return environment;
}

} // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    bool verbose = false;
    bool noFlush = false;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[first], "--blocking") == 0)
            g_options.reading = Reading::Blocking;
        else if (std::strcmp(argv[first], "--no-flush") == 0)
            noFlush = true;
        else
            break;
    }
    if (first >= argc || argv[first][0] == '-') {
        std::fprintf(stderr, "usage: %s [-v] [--blocking] [--no-flush] REPOSITORY...\n", argv[0]);
        return 2;
    }
    std::vector<char*> environment = childEnvironment(noFlush);
    g_options.environment = environment.data();
    tzset();
    for (int i = first; i < argc; ++i) {
        Report report;
        if (!refresh(argv[i], report))
            return 1;
        if (verbose)
            std::fprintf(stderr, "%s\t%s\t%zu\t%zu\t%zu\n", argv[i], report.branch.c_str(),
                         report.week, report.twoYears, report.last);
    }
    return 0;
}
