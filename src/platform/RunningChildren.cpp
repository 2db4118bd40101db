#include "platform/RunningChildren.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Lock-free atomics, because a signal handler reads them. One git child runs at a time; the
// spare slots serve tests that run several runners at once.
constexpr int slotCount = 64;
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::array<std::atomic<pid_t>, slotCount> g_slots{};
std::atomic<bool> g_ending{false};
std::atomic<int> g_spawning{0};

// How long the end of the process waits for its killed children. One stuck in the kernel on a
// mount that no longer answers does not die of SIGKILL until its call returns: it is not waited
// for, and once this process is gone, its new parent reaps it.
constexpr long reapWaitNs = 500'000'000;

// Room for the children found in /proc beside the recorded ones.
constexpr int killedCapacity = 256;

long nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

// Appends to killed the children of every thread of this process, from
// /proc/self/task/*/children, with raw system calls only (no allocation), and kills each.
int killListedChildren(pid_t* killed, int count, int capacity) {
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return count;
    alignas(8) char entries[4096];
    for (;;) {
        const long size = ::syscall(SYS_getdents64, tasks, entries, sizeof entries);
        if (size <= 0)
            break;
        for (long offset = 0; offset < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char path[64] = "/proc/self/task/";
            int length = 16;
            for (const char* c = entry->d_name; *c && length < 48; ++c)
                path[length++] = *c;
            const char tail[] = "/children";
            for (const char c : tail)
                path[length++] = c;
            const int list = ::open(path, O_RDONLY | O_CLOEXEC);
            if (list < 0)
                continue;
            char text[4096];
            const ssize_t read = ::read(list, text, sizeof text - 1);
            ::close(list);
            pid_t pid = 0;
            for (ssize_t i = 0; i <= read; ++i) {
                if (i < read && text[i] >= '0' && text[i] <= '9') {
                    pid = pid * 10 + (text[i] - '0');
                    continue;
                }
                if (pid > 0 && count < capacity) {
                    // Its group where it leads one, so that what it started goes too.
                    if (::kill(-pid, SIGKILL) != 0)
                        ::kill(pid, SIGKILL);
                    killed[count++] = pid;
                }
                pid = 0;
            }
        }
    }
    ::close(tasks);
    return count;
}

} // namespace

bool RunningChildren::beginSpawn() {
    ++g_spawning;
    if (!g_ending.load())
        return true;
    --g_spawning;
    return false;
}

void RunningChildren::endSpawn() {
    --g_spawning;
}

bool RunningChildren::contains(pid_t pid) {
    for (const std::atomic<pid_t>& slot : g_slots) {
        if (slot.load() == pid)
            return true;
    }
    return false;
}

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
    const long deadline = nowNs() + reapWaitNs;
    // A spawn under way adds its child, which add() then kills; one stuck in the kernel (its
    // child entering a folder that does not answer) is found in /proc below.
    while (g_spawning.load() > 0 && nowNs() < deadline) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    std::array<pid_t, slotCount + killedCapacity> killed{};
    int count = 0;
    for (std::atomic<pid_t>& slot : g_slots) {
        const pid_t pid = slot.exchange(0);
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            killed[count++] = pid;
        }
    }
    count = killListedChildren(killed.data(), count, int(killed.size()));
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
