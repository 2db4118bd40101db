// Runs a command and prints the peak resident memory of that process alone, without the
// processes it starts.
//
// Usage: tallowick_bench_peakrss COMMAND [ARG...]
// Prints "own_kb N" and "with_children_kb N" on standard output; the command's own standard
// output goes to /dev/null, its standard error is passed through. Exits with the command's status.
//
// The kernel keeps a process's peak (VmHWM in /proc/PID/status) only while its memory exists,
// and the peak that wait4() reports includes every descendant it waited for (the git children).
// So the command runs traced with PTRACE_O_TRACEEXIT: it stops on its way out, after its last
// allocation but before its memory is released, and VmHWM is read at that stop.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

std::optional<long> peakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return std::nullopt;
}

[[noreturn]] void runTraced(char* argv[]) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "tallowick_bench_peakrss: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "tallowick_bench_peakrss: %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0)
        runTraced(argv + 1);

    // The first stop is the one after exec.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "tallowick_bench_peakrss: %s did not start\n", argv[1]);
        return 127;
    }
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) != 0) {
        std::perror("ptrace");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return 1;
    }
    int signal = 0;
    std::optional<long> own;
    struct rusage usage {};
    for (;;) {
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        pid_t waited;
        while ((waited = ::wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        if (waited < 0) {
            std::perror("wait4");
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT)
            own = peakResidentKb(pid);
        else if (event == 0)
            signal = WSTOPSIG(status); // deliver what the process was sent
        // A further exec (a launcher script) keeps the pid; the new program is measured.
    }
    if (!own) {
        std::fprintf(stderr, "tallowick_bench_peakrss: no reading at exit\n");
        return 1;
    }
    std::printf("own_kb %ld\nwith_children_kb %ld\n", *own, usage.ru_maxrss);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
