#include "platform/RunningChildren.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <signal.h>
#include <sys/wait.h>

namespace {

// Lock-free atomics, because a signal handler reads them. One git child runs at a time; the
// spare slots serve tests that run several runners at once.
constexpr int slotCount = 64;
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::array<std::atomic<pid_t>, slotCount> g_slots{};
std::atomic<bool> g_ending{false};

void killAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool RunningChildren::add(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_slots) {
        pid_t expected = 0;
        if (!slot.compare_exchange_strong(expected, pid))
            continue;
        // The sweep may have passed this slot already: then nobody else stops the child.
        if (g_ending.load() && remove(pid))
            ::kill(-pid, SIGKILL);
        return true;
    }
    return false;
}

bool RunningChildren::remove(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_slots) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0))
            return true;
    }
    return false;
}

void RunningChildren::killAndReapAll() {
    const int savedErrno = errno;
    g_ending.store(true);
    for (std::atomic<pid_t>& slot : g_slots) {
        const pid_t pid = slot.exchange(0);
        if (pid > 0)
            killAndReap(pid);
    }
    errno = savedErrno;
}
