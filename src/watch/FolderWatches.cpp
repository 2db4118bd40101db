/*
 * Turns a non-blocking inotify descriptor into Qt signals. When the descriptor becomes readable,
 * the notifier calls readPending(), which drains the queue, decodes the raw records and emits them
 * as one batch. add() is static and works on the descriptor passed in, so a worker thread needs
 * nothing else of this object. Without a valid descriptor the notifier stays off, and remove() and
 * readPending() do nothing.
 */
#include "watch/FolderWatches.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What git does to the files that matter: writes a lock file and renames it over the old one,
// appends to a log, makes and removes folders; and what happens to a watched folder itself.
constexpr quint32 watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderWatches::FolderWatches(QObject* parent)
    : QObject(parent)
    , m_descriptor(std::make_shared<const UniqueFd>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))) {
    if (!m_descriptor->isValid())
        return;
    m_notifier.setSocket(m_descriptor->get());
    m_notifier.setEnabled(true);
    connect(&m_notifier, &QSocketNotifier::activated, this, &FolderWatches::readPending);
}

FolderWatches::~FolderWatches() = default;

std::variant<int, FolderWatches::Refusal> FolderWatches::add(const UniqueFd& descriptor,
                                                             const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int watch = ::inotify_add_watch(descriptor.get(), path.constData(), watchMask);
    if (watch >= 0)
        return watch;
    switch (errno) {
    case ENOENT:
        return Refusal::Missing;
    case ENOSPC:
        return Refusal::Limit;
    default:
        return Refusal::Other;
    }
}

void FolderWatches::remove(int watch) {
    if (m_descriptor->isValid())
        ::inotify_rm_watch(m_descriptor->get(), watch);
}

void FolderWatches::readPending() {
    if (!m_descriptor->isValid())
        return;
    QList<Event> events;
    bool isOverflowed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_descriptor->get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking, so an empty queue ends the loop with an error (EAGAIN)
        // instead of holding up the thread.
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            // A record is a header plus a padded name, so lengths vary: a 16-byte header with len
            // 16 moves the offset by 32. Moving on before the overflow check lets that branch
            // simply continue.
            offset += ssize_t(sizeof event) + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                isOverflowed = true;
                continue;
            }
            Event decoded;
            decoded.watch = event.wd;
            // The name is padded with zeros to its length.
            if (event.len > 0)
                decoded.name = QFile::decodeName(QByteArray(name, qstrnlen(name, event.len)));
            decoded.isWatchGone = event.mask & IN_IGNORED;
            decoded.isAboutFolder =
                decoded.isWatchGone || (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT));
            events.append(decoded);
        }
    }
    // Both signals wait until the queue is drained, so a slot may call readPending() again without
    // disturbing this loop.
    if (isOverflowed)
        Q_EMIT overflowed();
    if (!events.isEmpty())
        Q_EMIT eventsRead(events);
}
