#include "platform/RunningChildren.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

namespace {

// Lock-free atomics, because a signal handler reads them. One git child runs at a time; the
// spare slots serve tests that run several runners at once.
constexpr int slotCount = 64;
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::array<std::atomic<pid_t>, slotCount> g_slots{};
std::atomic<bool> g_ending{false};

// How long the end of the process waits for its killed children. One stuck in the kernel on a
// mount that no longer answers does not die of SIGKILL until its call returns: it is not waited
// for, and once this process is gone, its new parent reaps it.
constexpr long reapWaitNs = 1'000'000'000;

long nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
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
    std::array<pid_t, slotCount> killed{};
    int count = 0;
    for (std::atomic<pid_t>& slot : g_slots) {
        const pid_t pid = slot.exchange(0);
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            killed[count++] = pid;
        }
    }
    const long deadline = nowNs() + reapWaitNs;
    while (count > 0) {
        for (int i = 0; i < count;) {
            const pid_t r = ::waitpid(killed[i], nullptr, WNOHANG);
            if (r == 0 || (r < 0 && errno == EINTR))
                ++i;
            else
                killed[i] = killed[--count];
        }
        if (count == 0 || nowNs() >= deadline)
            break;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
    errno = savedErrno;
}
