#pragma once

#include "platform/BlockingCall.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QTimer;

// Runs blocking jobs (calls into a file system that may never answer: a network mount whose
// server went away) as BlockingCalls, a few at a time, each with a deadline, and hands their
// results to this object's thread. A job that misses its deadline is given up (its thread is
// stranded until its call returns) and the next job takes its place, so that one call stuck in
// the kernel holds back no other. While the process's cap of stranded threads is reached, jobs
// wait. Nothing is ever waited for at destruction.
class DeadlineWorkers : public QObject {
    Q_OBJECT

public:
    DeadlineWorkers(int concurrency, std::chrono::milliseconds deadline, QObject* parent = nullptr);
    ~DeadlineWorkers() override;

    // Runs work on a thread of the pool; it may touch only what it holds. key names what it
    // touches (BlockingCall::isStranded). done gets the result on this object's thread,
    // isLate when the job had been given up; overdue runs there when the job misses its
    // deadline.
    template <typename T>
    void run(QString key, std::function<T()> work, std::function<void(T, bool isLate)> done,
             std::function<void()> overdue) {
        auto result = std::make_shared<std::optional<T>>();
        submit(
            std::move(key), [work = std::move(work), result] { result->emplace(work()); },
            [done = std::move(done), result](bool isLate) { done(std::move(**result), isLate); },
            std::move(overdue));
    }

    // Jobs waiting or running within their deadline.
    qsizetype pendingCount() const { return qsizetype(m_jobs.size()) - m_strandedCount; }
    // Jobs of this object given up whose call has not returned.
    int strandedCount() const { return m_strandedCount; }

private:
    struct Link;
    struct Job {
        QString key;
        std::function<void()> work;
        std::function<void(bool)> done;
        std::function<void()> overdue;
        BlockingCall call;
        QDeadlineTimer deadline;
        bool isRunning = false;
        bool isOverdue = false;
    };

    void submit(QString key, std::function<void()> work, std::function<void(bool)> done,
                std::function<void()> overdue);
    void dispatch();
    void finish(quint64 id);
    void giveUpOverdue();
    void armDeadlineTimer();

    const std::chrono::milliseconds m_deadline;
    const int m_concurrency;
    std::shared_ptr<Link> m_link;
    std::deque<quint64> m_queue;
    std::unordered_map<quint64, Job> m_jobs;
    quint64 m_nextId = 1;
    int m_runningCount = 0;
    int m_strandedCount = 0;
    QTimer* m_deadlineTimer;
};
