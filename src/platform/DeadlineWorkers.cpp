#include "platform/DeadlineWorkers.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Long enough for a job on a sound file system to end; short, as the GUI thread waits.
constexpr auto exitGrace = 200ms;

} // namespace

// What a worker thread shares with this object: one job at a time, and whether to stop.
struct DeadlineWorkers::Mailbox {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> work;
    quint64 id = 0;
    bool hasWork = false;
    bool isStopped = false;
    bool hasExited = false;
};

// How a thread reaches this object, for as long as it lives.
struct DeadlineWorkers::Link {
    std::mutex mutex;
    DeadlineWorkers* owner = nullptr;
};

struct DeadlineWorkers::Worker {
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::thread thread;
    quint64 running = 0;
};

DeadlineWorkers::DeadlineWorkers(int threadCount, std::chrono::milliseconds deadline,
                                 QObject* parent)
    : QObject(parent)
    , m_deadline(deadline)
    , m_threadCount(std::max(1, threadCount))
    , m_link(std::make_shared<Link>())
    , m_deadlineTimer(new QTimer(this)) {
    m_link->owner = this;
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &DeadlineWorkers::giveUpOverdue);
}

DeadlineWorkers::~DeadlineWorkers() {
    {
        const std::lock_guard guard(m_link->mutex);
        m_link->owner = nullptr;
    }
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        const std::lock_guard guard(worker->mailbox->mutex);
        worker->mailbox->isStopped = true;
        worker->mailbox->wake.notify_all();
    }
    const auto graceEnd = std::chrono::steady_clock::now() + exitGrace;
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        Mailbox& mailbox = *worker->mailbox;
        bool hasExited = false;
        {
            std::unique_lock lock(mailbox.mutex);
            hasExited = mailbox.wake.wait_until(lock, graceEnd, [&] { return mailbox.hasExited; });
        }
        if (hasExited)
            worker->thread.join();
        else
            worker->thread.detach();
    }
}

void DeadlineWorkers::serve(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<Link> link) {
    for (;;) {
        std::function<void()> work;
        quint64 id = 0;
        {
            std::unique_lock lock(mailbox->mutex);
            mailbox->wake.wait(lock, [&] { return mailbox->hasWork || mailbox->isStopped; });
            if (mailbox->isStopped) {
                mailbox->hasExited = true;
                mailbox->wake.notify_all();
                return;
            }
            work = std::exchange(mailbox->work, nullptr);
            id = mailbox->id;
            mailbox->hasWork = false;
        }
        work();
        work = nullptr;
        {
            const std::lock_guard guard(link->mutex);
            if (DeadlineWorkers* owner = link->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, id] { owner->finish(id); }, Qt::QueuedConnection);
        }
    }
}

void DeadlineWorkers::submit(std::function<void()> work, std::function<void(bool)> done,
                             std::function<void()> overdue) {
    const quint64 id = m_nextId++;
    Job job;
    job.work = std::move(work);
    job.done = std::move(done);
    job.overdue = std::move(overdue);
    m_jobs.emplace(id, std::move(job));
    m_queue.push_back(id);
    dispatch();
}

void DeadlineWorkers::dispatch() {
    while (!m_queue.empty()) {
        auto idle = std::find_if(m_workers.begin(), m_workers.end(),
                                 [](const std::unique_ptr<Worker>& w) { return w->running == 0; });
        if (idle == m_workers.end()) {
            if (int(m_workers.size()) >= m_threadCount || m_strandedCount >= maximumStranded)
                break;
            auto worker = std::make_unique<Worker>();
            worker->thread = std::thread(&DeadlineWorkers::serve, worker->mailbox, m_link);
            m_workers.push_back(std::move(worker));
            idle = std::prev(m_workers.end());
        }
        const quint64 id = m_queue.front();
        m_queue.pop_front();
        Job& job = m_jobs.at(id);
        Worker& worker = **idle;
        job.worker = &worker;
        job.deadline = QDeadlineTimer(m_deadline);
        worker.running = id;
        {
            const std::lock_guard guard(worker.mailbox->mutex);
            worker.mailbox->work = std::move(job.work);
            worker.mailbox->id = id;
            worker.mailbox->hasWork = true;
        }
        worker.mailbox->wake.notify_all();
    }
    armDeadlineTimer();
}

void DeadlineWorkers::finish(quint64 id) {
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    Job job = std::move(found->second);
    m_jobs.erase(found);
    if (job.isOverdue)
        --m_strandedCount;
    else if (job.worker)
        job.worker->running = 0;
    dispatch();
    job.done(job.isOverdue);
}

void DeadlineWorkers::giveUpOverdue() {
    QList<std::function<void()>> overdue;
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        Worker& worker = **it;
        if (worker.running == 0 || !m_jobs.at(worker.running).deadline.hasExpired()) {
            ++it;
            continue;
        }
        Job& job = m_jobs.at(worker.running);
        job.isOverdue = true;
        job.worker = nullptr;
        overdue.append(job.overdue);
        ++m_strandedCount;
        // It ends after its call returns; what it gives back then arrives as late.
        {
            const std::lock_guard guard(worker.mailbox->mutex);
            worker.mailbox->isStopped = true;
        }
        worker.mailbox->wake.notify_all();
        worker.thread.detach();
        it = m_workers.erase(it);
    }
    dispatch();
    for (const std::function<void()>& call : overdue) {
        if (call)
            call();
    }
}

void DeadlineWorkers::armDeadlineTimer() {
    std::optional<qint64> soonest;
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        if (worker->running == 0)
            continue;
        const qint64 remaining = m_jobs.at(worker->running).deadline.remainingTime();
        soonest = soonest ? std::min(*soonest, remaining) : remaining;
    }
    if (soonest)
        m_deadlineTimer->start(int(std::clamp<qint64>(*soonest, 0, INT_MAX)));
    else
        m_deadlineTimer->stop();
}
