/*
 * Waits on a thread of its own for the descriptor to report an error or hang-up, then queues
 * closed() to the object's thread. The destructor ends the wait with a byte through a second pipe
 * and joins the thread, which uses the object until then.
 */
#include "cli/ClosedOutputWatcher.h"

#include <QMetaObject>
#include <QPointer>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

ClosedOutputWatcher::ClosedOutputWatcher(int fd, QObject* parent)
    : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_wakeRead.reset(ends[0]);
    m_wakeWrite.reset(ends[1]);
    m_thread = std::thread([this, fd, wake = m_wakeRead.get()] {
        // No events asked for: poll() reports only the error and hang-up it always reports.
        pollfd watched[2] = {{fd, 0, 0}, {wake, POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0 && errno == EINTR) {
        }
        // The wake end is checked first: a watcher being destroyed emits nothing, even if the
        // output closed at the same moment.
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLHUP)) == 0)
            return;
        QMetaObject::invokeMethod(this, &ClosedOutputWatcher::closed, Qt::QueuedConnection);
    });
}

ClosedOutputWatcher::~ClosedOutputWatcher() {
    if (!m_thread.joinable())
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite.get(), &byte, 1);
    m_thread.join();
}
