/*
 * Picks between a normal exit and _exit by the count of unreturned blocking calls.
 */
#include "platform/ProcessEnd.h"

#include "platform/BlockingCall.h"
#include "platform/RunningChildren.h"

#include <cstdio>

#include <unistd.h>

int ProcessEnd::end(int status) {
    if (BlockingCall::unreturnedCount() == 0)
        return status;
    RunningChildren::killAndReapAll();
    // _exit flushes no stdio buffers, so this must come before the descriptors close.
    std::fflush(nullptr);
    ::close_range(3, ~0U, 0);
    ::_exit(status);
}
