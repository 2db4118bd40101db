#pragma once

#include "platform/UniqueFd.h"

// A flag any thread can raise to stop the runs that watch it. It stays raised: a run started
// after cancel() stops at once, so a queue of waiting work drains quickly.
class CancelSignal {
public:
    CancelSignal();

    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void cancel();
    bool isCancelled() const;
    // Readable once cancelled; for poll().
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};
