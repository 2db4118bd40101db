#pragma once

#include <sys/types.h>

// Children that were killed but have not exited. A process stuck in the kernel on a mount that
// no longer answers does not die of SIGKILL until its call returns, so nobody waits for it: each
// new run reaps the ones that have exited since, and none stays a zombie once it ends. An
// unreaped child keeps its pid, so a pid here never names another process.
namespace AbandonedChildren {

void add(pid_t pid);
// Reaps those that have exited; answers how many are left.
int reapExited();

} // namespace AbandonedChildren
