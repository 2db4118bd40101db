// The least a status refresh can cost: the same git processes, one after another, each output
// read to its end and thrown away. Only the branch lookups are looked at, because their answer
// decides the next command, as it does in the real program.
//
// Usage: tallowick_bench_floor [-v] REPOSITORY...
// With -v, one line per repository on standard error: path, branch, and the bytes of the three
// logs, to check that the commands found what they should.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

std::optional<size_t> fail(const char* what, const char* dir, int error) {
    std::fprintf(stderr, "tallowick_bench_floor: %s in %s: %s\n", what, dir, std::strerror(error));
    return std::nullopt;
}

// Runs git in dir and reads its output to the end; keeps the output only when asked to.
// Answers the number of bytes read, or nothing when git could not be started.
std::optional<size_t> runGit(const char* dir, const std::vector<std::string>& args,
                             std::string* output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail("pipe", dir, errno);
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    FileActions actions;
    if (!actions.ok())
        return fail("posix_spawn_file_actions_init", dir, ENOMEM);
    int error = posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addchdir_np(actions.get(), dir);
    if (error != 0)
        return fail("posix_spawn_file_actions", dir, error);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("git"));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, gitPath, actions.get(), nullptr, argv.data(), environ);
    writeEnd.reset();
    if (spawned != 0)
        return fail("cannot run git", dir, spawned);

    size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<size_t>(n);
            if (output)
                output->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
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

// A lookup that cannot start counts as no answer, as in the real program.
std::string defaultBranch(const char* dir) {
    std::string out;
    if (runGit(dir, {"symbolic-ref", "refs/remotes/origin/HEAD", "--short"}, &out)) {
        std::string branch(trimmed(out));
        if (!branch.empty()) {
            const std::string_view prefix = "origin/";
            for (size_t at; (at = branch.find(prefix)) != std::string::npos;)
                branch.erase(at, prefix.size());
            return branch;
        }
    }
    for (const char* name : {"main", "master"}) {
        out.clear();
        if (runGit(dir, {"branch", "--list", name}, &out) && !trimmed(out).empty())
            return name;
    }
    return "HEAD";
}

// 2026-12-12T00:00:00+09:00, in the local zone.
std::string isoWithOffset(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string result(text);
    result.insert(result.size() - 2, ":");
    return result;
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
                  {"log", "--format=%ad", "--date=short",
                   "--since=" + isoWithOffset(startOfDayBefore(now, daysBack)),
                   "--until=" + isoWithOffset(oneDayAfter(now)), "--end-of-options", branch, "--"},
                  nullptr);
}

// The repository check, the seven-day history, the two-year commit list, the newest commit.
// A folder that is no repository, or where git cannot start, is skipped.
bool refresh(const char* dir, Report& report) {
    std::string gitDir;
    if (!runGit(dir, {"rev-parse", "--git-dir"}, &gitDir) || trimmed(gitDir).empty())
        return true;
    const std::optional<size_t> week = logDays(dir, 6, report.branch);
    if (!week)
        return false;
    const std::optional<size_t> twoYears = logDays(dir, 730, report.branch);
    if (!twoYears)
        return false;
    report.branch = defaultBranch(dir);
    const std::optional<size_t> last = runGit(
        dir, {"log", "-1", "--format=%aI", "--end-of-options", report.branch, "--"}, nullptr);
    if (!last)
        return false;
    report.week = *week;
    report.twoYears = *twoYears;
    report.last = *last;
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    const bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
    if (verbose)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-v] REPOSITORY...\n", argv[0]);
        return 2;
    }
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
