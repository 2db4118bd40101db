#include "platform/DeadlineWorkers.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds capRetry{1000};

} // namespace

// How a pool thread reaches this object, for as long as it lives.
struct DeadlineWorkers::Link {
    std::mutex mutex;
    DeadlineWorkers* owner = nullptr;
};

DeadlineWorkers::DeadlineWorkers(int concurrency, std::chrono::milliseconds deadline,
                                 QObject* parent)
    : QObject(parent)
    , m_deadline(deadline)
    , m_concurrency(std::max(1, concurrency))
    , m_link(std::make_shared<Link>())
    , m_deadlineTimer(new QTimer(this)) {
    m_link->owner = this;
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &DeadlineWorkers::giveUpOverdue);
}

DeadlineWorkers::~DeadlineWorkers() {
    const std::lock_guard guard(m_link->mutex);
    m_link->owner = nullptr;
    // The jobs' calls are given up with them: a thread still inside one is stranded until it
    // returns, and reaches nothing of ours then.
}

void DeadlineWorkers::submit(QString key, std::function<void()> work,
                             std::function<void(bool)> done, std::function<void()> overdue) {
    const quint64 id = m_nextId++;
    Job job;
    job.key = std::move(key);
    job.work = std::move(work);
    job.done = std::move(done);
    job.overdue = std::move(overdue);
    m_jobs.emplace(id, std::move(job));
    m_queue.push_back(id);
    dispatch();
}

void DeadlineWorkers::dispatch() {
    while (!m_queue.empty() && m_runningCount < m_concurrency) {
        const quint64 id = m_queue.front();
        Job& job = m_jobs.at(id);
        auto finished = [link = m_link, id] {
            const std::lock_guard guard(link->mutex);
            if (DeadlineWorkers* owner = link->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, id] { owner->finish(id); }, Qt::QueuedConnection);
        };
        BlockingCall call(job.key, job.work, std::move(finished));
        // The process's threads in calls that do not return are at their cap: wait for one.
        if (!call.isStarted())
            break;
        m_queue.pop_front();
        job.work = nullptr;
        job.call = std::move(call);
        job.deadline = QDeadlineTimer(m_deadline);
        job.isRunning = true;
        ++m_runningCount;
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
    else
        --m_runningCount;
    dispatch();
    job.done(job.isOverdue);
}

void DeadlineWorkers::giveUpOverdue() {
    QList<std::function<void()>> overdue;
    for (auto& [id, job] : m_jobs) {
        if (!job.isRunning || job.isOverdue || !job.deadline.hasExpired())
            continue;
        // It ends after its call returns; what it gives back then arrives as late.
        job.call.giveUp();
        job.isOverdue = true;
        --m_runningCount;
        ++m_strandedCount;
        overdue.append(job.overdue);
    }
    dispatch();
    for (const std::function<void()>& call : overdue) {
        if (call)
            call();
    }
}

void DeadlineWorkers::armDeadlineTimer() {
    std::optional<qint64> soonest;
    for (const auto& [id, job] : m_jobs) {
        if (!job.isRunning || job.isOverdue)
            continue;
        const qint64 remaining = job.deadline.remainingTime();
        soonest = soonest ? std::min(*soonest, remaining) : remaining;
    }
    // Jobs held back by the cap look again now and then.
    if (!soonest && !m_queue.empty())
        soonest = std::min(m_deadline, capRetry).count();
    if (soonest)
        m_deadlineTimer->start(int(std::clamp<qint64>(*soonest, 0, INT_MAX)));
    else
        m_deadlineTimer->stop();
}
