#include "platform/CancelSignal.h"

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>

CancelSignal::CancelSignal()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelSignal::cancel() {
    const std::uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable: the flag stays raised.
    [[maybe_unused]] const auto written = ::write(m_fd.get(), &one, sizeof one);
}

bool CancelSignal::isCancelled() const {
    pollfd fd{m_fd.get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}
