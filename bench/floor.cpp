// The least a status refresh can cost: the same git processes, one after another, each output
// read and thrown away. Only what decides the next step is looked at, as in the real program:
// the refs that name the branch, and in the log each commit's dates, id and parents, from which
// a copy of the program's stop rule (src/git/CommitWalk.cpp) decides when to end the log.
//
// Usage: tallowick_bench_floor [-v] [--blocking] [--flush] REPOSITORY...
// The output is read as the program's process runner reads it (a non-blocking pipe drained at a
// steady pace until the child's pidfd says it exited), and git gets the program's GIT_FLUSH=0,
// so it writes in blocks. --blocking reads with plain blocking reads instead, woken by every
// write git makes. --flush gives the children GIT_FLUSH=1, so git writes once per commit, as
// it does on a pipe by default.
// With -v, one line per repository on standard error: path, branch, the bytes and the lines the
// logs gave before they were ended, and the number of logs, to check that the commands found
// what they should.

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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Takes the output as it is read; false ends the child.
using Sink = std::function<bool(const char* data, size_t size)>;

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
size_t readBlocking(int fd, const Sink& sink) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<size_t>(n);
            if (!sink(buffer, static_cast<size_t>(n)))
                break;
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
size_t readPaced(int fd, pid_t pid, const Sink& sink) {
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
    bool stopped = false;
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
                if (!sink(buffer.data(), static_cast<size_t>(n))) {
                    stopped = true;
                    break;
                }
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
        if (stopped)
            break;
    }
    if (!reaped) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return total;
}

// Runs git in dir and hands its output to sink until its end or until sink has enough.
// Answers the number of bytes read, or nothing when git could not be started. The child is
// started as the program starts it: in a process group of its own, no other descriptor open.
std::optional<size_t> runGit(const char* dir, const std::vector<std::string>& args,
                             const Sink& sink) {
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
        return readPaced(readEnd.get(), pid, sink);
    const size_t total = readBlocking(readEnd.get(), sink);
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return total;
}

std::optional<size_t> runGit(const char* dir, const std::vector<std::string>& args,
                             std::string& output) {
    return runGit(dir, args, [&](const char* data, size_t size) {
        output.append(data, size);
        return true;
    });
}

// The refs that name the branch and the git directory, as the program asks for them: the
// remote HEAD's target, main, master (each printed where it exists), then the git directory.
const std::vector<std::string> repositoryQuestion{
    "rev-parse",
    "--symbolic-full-name",
    "--glob=refs/remotes/origin/HEA[D]",
    "--glob=refs/heads/mai[n]",
    "--glob=refs/heads/maste[r]",
    "--absolute-git-dir",
};

// The revision the log is given, chosen as the program chooses: a local branch by its full ref.
std::string branchFrom(std::vector<std::string> refs) {
    const auto takeLast = [&](const char* ref) {
        if (refs.empty() || refs.back() != ref)
            return false;
        refs.pop_back();
        return true;
    };
    const bool master = takeLast("refs/heads/master");
    const bool main = takeLast("refs/heads/main");
    if (!refs.empty() && refs.front() != "refs/remotes/origin/HEAD") {
        std::string_view name = refs.front();
        for (const std::string_view prefix :
             {"refs/remotes/origin/", "refs/heads/", "refs/tags/", "refs/remotes/", "refs/"}) {
            if (name.starts_with(prefix) && name.size() > prefix.size()) {
                name.remove_prefix(prefix.size());
                break;
            }
        }
        return "refs/heads/" + std::string(name);
    }
    if (main)
        return "refs/heads/main";
    if (master)
        return "refs/heads/master";
    return "HEAD";
}

// 2026-12-12T00:00:00+09:00, in the local zone.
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

// The program's stop rule for the log (CommitWalk::read and nextPass), without the counting: a
// path ends after `run` commits in a row whose two dates lie more than `margin` before the
// window; the pass ends when no path is left, or when `run` commits of ended paths come in a
// row while paths wait behind them, and the next pass starts at those.
class StopRule {
public:
    static constexpr std::int64_t margin = 7 * 86'400;
    static constexpr int run = 100;
    static constexpr int passes = 8;

    explicit StopRule(std::int64_t since)
        : m_oldBefore(since - margin) {}

    bool read(std::string_view line) {
        const auto field = [&]() {
            const size_t space = line.find(' ');
            const std::string_view value = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            return value;
        };
        const std::optional<std::int64_t> author = number(field());
        const std::optional<std::int64_t> committer = number(field());
        field(); // the author's day, which only the counting reads
        const std::optional<Id> id = parseId(field());
        if (!author || !committer || !id)
            return true;
        int runSoFar = 0;
        if (const auto queued = m_pending.find(*id); queued != m_pending.end()) {
            runSoFar = queued->second;
            if (runSoFar < run)
                --m_live;
            m_pending.erase(queued);
        }
        m_printed.insert(digest(*id));
        const bool old = *author < m_oldBefore && *committer < m_oldBefore;
        const int parentsRun = old ? runSoFar + 1 : 0;
        while (!line.empty()) {
            if (const std::optional<Id> parent = parseId(field()))
                queue(*parent, parentsRun);
        }
        m_endedInARow = runSoFar >= run ? m_endedInARow + 1 : 0;
        const bool more = m_live > 0 && m_endedInARow < run;
        m_waitingBehind = !more && m_live > 0;
        return more;
    }

    std::vector<std::string> nextPass() {
        std::vector<std::string> starts;
        if (!m_waitingBehind || ++m_pass > passes)
            return starts;
        std::unordered_map<Id, int, IdHash> live;
        for (const auto& [id, runSoFar] : m_pending) {
            if (runSoFar >= run)
                continue;
            live.emplace(id, runSoFar);
            std::string hex;
            for (size_t i = 0; i < id.size; ++i) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[id.bytes[i] >> 4];
                hex += digits[id.bytes[i] & 15];
            }
            starts.push_back(hex);
        }
        m_pending = std::move(live);
        m_printed.clear();
        m_endedInARow = 0;
        m_waitingBehind = false;
        return starts;
    }

private:
    struct Id {
        std::array<std::uint8_t, 32> bytes{};
        std::uint8_t size = 0;
        bool operator==(const Id&) const = default;
    };
    struct IdHash {
        size_t operator()(const Id& id) const { return digest(id); }
    };

    static std::optional<std::int64_t> number(std::string_view text) {
        if (text.empty() || text.size() > 18)
            return std::nullopt;
        std::int64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }

    static std::optional<Id> parseId(std::string_view hex) {
        if (hex.size() != 40 && hex.size() != 64)
            return std::nullopt;
        static const std::array<std::int8_t, 256> values = [] {
            std::array<std::int8_t, 256> table{};
            table.fill(-1);
            for (int c = '0'; c <= '9'; ++c)
                table[size_t(c)] = std::int8_t(c - '0');
            for (int c = 'a'; c <= 'f'; ++c)
                table[size_t(c)] = std::int8_t(c - 'a' + 10);
            return table;
        }();
        Id id;
        id.size = std::uint8_t(hex.size() / 2);
        int invalid = 0;
        for (size_t i = 0; i < id.size; ++i) {
            const std::int8_t high = values[static_cast<unsigned char>(hex[2 * i])];
            const std::int8_t low = values[static_cast<unsigned char>(hex[2 * i + 1])];
            invalid |= high | low;
            id.bytes[i] = std::uint8_t(high << 4 | low);
        }
        if (invalid < 0)
            return std::nullopt;
        return id;
    }

    static std::uint64_t digest(const Id& id) {
        std::uint64_t value = id.size;
        for (size_t at = 0; at < id.size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, id.bytes.data() + at, sizeof word);
            value = (value ^ word) * 0x9E3779B97F4A7C15ULL;
            value ^= value >> 29;
        }
        return value;
    }

    // The printed commits by a 64-bit digest of their ids, in one flat table, as the program
    // keeps them.
    class PrintedSet {
    public:
        bool contains(std::uint64_t key) const {
            if (key == 0)
                return m_hasZero;
            if (m_slots.empty())
                return false;
            for (size_t i = slot(key);; i = (i + 1) & (m_slots.size() - 1)) {
                if (m_slots[i] == key)
                    return true;
                if (m_slots[i] == 0)
                    return false;
            }
        }
        void insert(std::uint64_t key) {
            if (key == 0) {
                m_hasZero = true;
                return;
            }
            if (2 * (m_size + 1) > m_slots.size()) {
                std::vector<std::uint64_t> old(std::max<size_t>(1024, 2 * m_slots.size()), 0);
                std::swap(old, m_slots);
                m_size = 0;
                for (const std::uint64_t kept : old) {
                    if (kept != 0)
                        insert(kept);
                }
            }
            size_t i = slot(key);
            for (; m_slots[i] != 0; i = (i + 1) & (m_slots.size() - 1)) {
                if (m_slots[i] == key)
                    return;
            }
            m_slots[i] = key;
            ++m_size;
        }
        void clear() {
            m_slots.clear();
            m_size = 0;
            m_hasZero = false;
        }

    private:
        size_t slot(std::uint64_t key) const {
            return size_t(key ^ key >> 32) & (m_slots.size() - 1);
        }
        std::vector<std::uint64_t> m_slots;
        size_t m_size = 0;
        bool m_hasZero = false;
    };

    void queue(const Id& parent, int runSoFar) {
        if (m_printed.contains(digest(parent)))
            return;
        auto [entry, added] = m_pending.try_emplace(parent, INT_MAX);
        if (runSoFar >= entry->second)
            return;
        if (entry->second >= run && runSoFar < run)
            ++m_live;
        entry->second = runSoFar;
    }

    const std::int64_t m_oldBefore;
    std::unordered_map<Id, int, IdHash> m_pending;
    PrintedSet m_printed;
    int m_live = 0;
    int m_endedInARow = 0;
    bool m_waitingBehind = false;
    int m_pass = 1;
};

struct Report {
    std::string branch;
    size_t bytes = 0;
    size_t lines = 0;
    int logs = 0;
};

// The log of the two-year window, as the program runs it, ended where the program ends it.
bool logWindow(const char* dir, Report& report) {
    StopRule rule(startOfDayBefore(std::time(nullptr), 730));
    std::string partial;
    const Sink lines = [&](const char* data, size_t size) {
        const char* const end = data + size;
        while (data < end) {
            const char* feed =
                static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            if (!feed) {
                partial.append(data, size_t(end - data));
                return true;
            }
            ++report.lines;
            bool more;
            if (partial.empty()) {
                more = rule.read(std::string_view(data, size_t(feed - data)));
            } else {
                partial.append(data, size_t(feed - data));
                more = rule.read(partial);
                partial.clear();
            }
            if (!more)
                return false;
            data = feed + 1;
        }
        return true;
    };
    std::vector<std::string> revisions{report.branch};
    for (; !revisions.empty(); revisions = rule.nextPass()) {
        std::vector<std::string> arguments{
            "log",          "--no-show-signature", "--encoding=UTF-8", "--format=%at %ct %ad %H %P",
            "--date=short", "--end-of-options"};
        arguments.insert(arguments.end(), revisions.begin(), revisions.end());
        arguments.push_back("--");
        partial.clear();
        const std::optional<size_t> bytes = runGit(dir, arguments, lines);
        if (!bytes)
            return false;
        report.bytes += *bytes;
        ++report.logs;
    }
    return true;
}

// The repository check with the branch, then the walk of the two-year window. A folder that is
// no repository, or where git cannot start, is skipped.
bool refresh(const char* dir, Report& report) {
    std::string answer;
    if (!runGit(dir, repositoryQuestion, answer))
        return true;
    std::vector<std::string> refs;
    std::string_view rest = answer;
    while (rest.starts_with("refs/")) {
        const size_t feed = rest.find('\n');
        refs.emplace_back(rest.substr(0, feed));
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    }
    if (!rest.starts_with('/'))
        return true;
    report.branch = branchFrom(refs);
    return logWindow(dir, report);
}

// The inherited environment with what the program sets for its children: no transport, no
// prompt, output in blocks (with flush, flushed after every commit instead).
std::vector<char*> childEnvironment(bool flush) {
    static char noProtocol[] = "GIT_ALLOW_PROTOCOL=none";
    static char noPrompt[] = "GIT_TERMINAL_PROMPT=0";
    static char noFlushing[] = "GIT_FLUSH=0";
    static char flushing[] = "GIT_FLUSH=1";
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
    environment.push_back(flush ? flushing : noFlushing);
    environment.push_back(nullptr);
    return environment;
}

} // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    bool verbose = false;
    bool flush = false;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[first], "--blocking") == 0)
            g_options.reading = Reading::Blocking;
        else if (std::strcmp(argv[first], "--flush") == 0)
            flush = true;
        else
            break;
    }
    if (first >= argc || argv[first][0] == '-') {
        std::fprintf(stderr, "usage: %s [-v] [--blocking] [--flush] REPOSITORY...\n", argv[0]);
        return 2;
    }
    std::vector<char*> environment = childEnvironment(flush);
    g_options.environment = environment.data();
    tzset();
    for (int i = first; i < argc; ++i) {
        Report report;
        if (!refresh(argv[i], report))
            return 1;
        if (verbose) {
            std::string_view branch = report.branch;
            if (branch.starts_with("refs/heads/"))
                branch.remove_prefix(11);
            std::fprintf(stderr, "%s\t%.*s\t%zu\t%zu\t%d\n", argv[i], int(branch.size()),
                         branch.data(), report.bytes, report.lines, report.logs);
        }
    }
    return 0;
}
