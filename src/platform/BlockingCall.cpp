/*
 * Runs work that may block for ever on detached pool threads, while the caller waits on an eventfd
 * it can abandon. The caller and the thread share one State, so either may let go first. The
 * constructor queues the State, serve() runs it and signals the return, and giveUp() marks it
 * stranded if that has not happened yet. The counts, the queue and the two flags change under the
 * pool's mutex.
 */
#include "platform/BlockingCall.h"

#include "platform/CancelSignal.h"
#include "platform/UniqueFd.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>

namespace {

// Idle threads kept for the next calls; one more that becomes idle ends.
constexpr int keptIdleThreads = 4;

// Rounded up, so that 0.4 ms left waits 1 ms instead of polling with zero and ending early. A
// deadline in the past gives 0, which looks once without waiting.
int pollTimeout(std::chrono::steady_clock::time_point deadline) {
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return int(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

} // namespace

struct BlockingCall::State {
    QString key;
    std::function<void()> work;
    std::function<void()> finished;
    // Never read, so once written it stays readable and later waits on the same call also succeed.
    UniqueFd returned{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // Under the pool's mutex.
    bool hasReturned = false;
    bool isStranded = false;
};

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<BlockingCall::State>> queue;
    int idle = 0;
    int unreturned = 0;
    int stranded = 0;
    // How many stranded calls each key has. An entry goes when its count reaches zero, since
    // isStranded() tests just for the key's presence.
    QHash<QString, int> strandedKeys;

    void serve();
};

// Never destroyed: a stranded thread may return into it while the process ends.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

void Pool::serve() {
    std::unique_lock lock(mutex);
    ++idle;
    for (;;) {
        wake.wait(lock, [&] { return !queue.empty(); });
        --idle;
        std::shared_ptr<BlockingCall::State> call = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        // The mutex is released while the work runs. Taking the function out of the State destroys
        // it, with what it captured, on this thread before the call is marked as returned.
        std::exchange(call->work, nullptr)();
        lock.lock();
        call->hasReturned = true;
        --unreturned;
        if (std::exchange(call->isStranded, false)) {
            --stranded;
            if (const auto found = strandedKeys.find(call->key); found != strandedKeys.end()) {
                if (--*found == 0)
                    strandedKeys.erase(found);
            }
        }
        // Idle again before the caller hears of the return, so that its next call finds this
        // thread rather than starting one.
        const bool isKept = idle < keptIdleThreads;
        if (isKept)
            ++idle;
        lock.unlock();
        ::eventfd_write(call->returned.get(), 1);
        if (const std::function<void()> finished = std::exchange(call->finished, nullptr))
            finished();
        // Lets go of the State before waiting again; otherwise an idle thread would keep its
        // descriptor open until the next call.
        call.reset();
        if (!isKept)
            return;
        lock.lock();
    }
}

} // namespace

int BlockingCall::strandedCount() {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    return p.stranded;
}

int BlockingCall::unreturnedCount() {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    return p.unreturned;
}

bool BlockingCall::isStranded(const QString& key) {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    return p.strandedKeys.contains(key);
}

BlockingCall::BlockingCall(QString key, std::function<void()> work,
                           std::function<void()> finished) {
    auto state = std::make_shared<State>();
    if (!state->returned)
        return;
    state->key = std::move(key);
    state->work = std::move(work);
    state->finished = std::move(finished);
    Pool& p = pool();
    bool needsThread = false;
    {
        const std::lock_guard lock(p.mutex);
        // Just stranded calls count towards the limit, not those still awaited. Returning here
        // leaves m_state empty, which is how a refusal shows.
        if (p.stranded >= strandedLimit)
            return;
        // Every call starts at once: one that waits behind another might wait for ever.
        needsThread = p.idle <= qsizetype(p.queue.size());
        p.queue.push_back(state);
        ++p.unreturned;
    }
    if (needsThread) {
        std::thread thread([] { pool().serve(); });
        ::pthread_setname_np(thread.native_handle(), "tallowick-call");
        // Detached after the naming, because native_handle() no longer refers to the thread once
        // it is detached.
        thread.detach();
    } else {
        p.wake.notify_one();
    }
    m_state = std::move(state);
}

BlockingCall::~BlockingCall() {
    giveUp();
}

BlockingCall::BlockingCall(BlockingCall&& other) noexcept
    : m_state(std::move(other.m_state)) {}

BlockingCall& BlockingCall::operator=(BlockingCall&& other) noexcept {
    // Without this test, assigning a call to itself would give it up.
    if (this != &other) {
        giveUp();
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool BlockingCall::hasReturned() const {
    if (!m_state)
        return false;
    const std::lock_guard lock(pool().mutex);
    return m_state->hasReturned;
}

int BlockingCall::returnedFd() const {
    return m_state ? m_state->returned.get() : -1;
}

bool BlockingCall::waitUntil(std::chrono::steady_clock::time_point deadline,
                             const CancelSignal* cancel) const {
    if (!m_state)
        return false;
    for (;;) {
        std::array<pollfd, 2> fds{};
        fds[0] = {m_state->returned.get(), POLLIN, 0};
        nfds_t count = 1;
        if (cancel)
            fds[count++] = {cancel->fd(), POLLIN, 0};
        const int ready = ::poll(fds.data(), count, pollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // The call's own descriptor is looked at first, so a return that coincides with a cancel
        // still counts as a return. A time-out, a cancel or a poll error falls through to false.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // What the work wrote is seen from here on.
            const std::lock_guard lock(pool().mutex);
            return true;
        }
        return false;
    }
}

void BlockingCall::giveUp() {
    // Emptying m_state makes a second giveUp(), or the destructor after it, do nothing. The work
    // itself is not interrupted; serve() takes the call off the stranded counts when it returns.
    const std::shared_ptr<State> state = std::move(m_state);
    if (!state)
        return;
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    if (state->hasReturned || state->isStranded)
        return;
    state->isStranded = true;
    ++p.stranded;
    ++p.strandedKeys[state->key];
}
