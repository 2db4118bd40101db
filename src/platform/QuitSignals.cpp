/*
 * Turns a Unix signal into a Qt signal through a non-blocking pipe: the handler writes a byte, the
 * socket notifier wakes the event loop, and the connected lambda drains the pipe and emits. The
 * write end and the previous actions sit in globals, since a signal handler is handed no object.
 * The destructor restores those actions before it clears the descriptor.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr std::array quitSignals = {SIGINT, SIGTERM};

// The handler's only way out: a byte into the pipe the notifier reads.
volatile sig_atomic_t g_writeFd = -1;
std::array<struct sigaction, quitSignals.size()> g_previous;

void noteSignal(int) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read.reset(ends[0]);
    m_write.reset(ends[1]);
    g_writeFd = m_write.get();
    m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Emptied before emitting, so signals that piled up are reported once.
        while (::read(m_read.get(), bytes, sizeof bytes) > 0) {
        }
        Q_EMIT received();
    });
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        ::sigaction(quitSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals() {
    if (!m_write)
        return;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        ::sigaction(quitSignals[i], &g_previous[i], nullptr);
    g_writeFd = -1;
}
