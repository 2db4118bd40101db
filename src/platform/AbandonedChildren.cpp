/*
 * Keeps a process-wide, mutex-guarded list of killed children that had not exited yet. add()
 * records a pid, and reapExited() polls each one without blocking and drops those that are gone.
 */
#include "platform/AbandonedChildren.h"

#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <sys/wait.h>

namespace {

struct Table {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

// Never destroyed: a thread left behind in a spawn may still add to it while the process ends.
Table& table() {
    static Table* const instance = new Table;
    return *instance;
}

} // namespace

void AbandonedChildren::add(pid_t pid) {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    t.pids.push_back(pid);
    qCWarning(lcProcess).nospace() << "child " << pid << " did not exit when killed (a call in the "
                                   << "kernel that does not return); it is left to exit later";
}

int AbandonedChildren::reapExited() {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    if (t.pids.empty())
        return 0;
    const auto reaped = [](pid_t pid) {
        pid_t r;
        do {
            r = ::waitpid(pid, nullptr, WNOHANG);
        } while (r < 0 && errno == EINTR);
        // Zero means the child is still running, so its pid stays listed. Any other result drops
        // it, including an error such as ECHILD, where there is no such child to wait for.
        if (r == 0)
            return false;
        qCInfo(lcProcess).nospace() << "child " << pid << " has exited at last and is reaped";
        return true;
    };
    t.pids.erase(std::remove_if(t.pids.begin(), t.pids.end(), reaped), t.pids.end());
    return int(t.pids.size());
}
