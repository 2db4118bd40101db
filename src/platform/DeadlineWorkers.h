#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

class QTimer;

// Runs blocking jobs (calls into a file system that may never answer: a network mount whose
// server went away) on a few threads of its own, each job with a deadline. A job that misses it
// is given up with its thread and a fresh thread takes the thread's place, so that one call
// stuck in the kernel holds back no other job. A given-up thread is never waited for: it ends by
// itself once its call returns, or with the process. At destruction idle threads are joined; one
// still busy after a short grace is left to end the same way.
class DeadlineWorkers : public QObject {
    Q_OBJECT

public:
    // Threads given up and still inside their call, beyond which no fresh thread is started
    // until one of them returns.
    static constexpr int maximumStranded = 32;

    DeadlineWorkers(int threadCount, std::chrono::milliseconds deadline, QObject* parent = nullptr);
    ~DeadlineWorkers() override;

    // Runs work on a worker thread; it may touch only what it holds. done gets the result on
    // this object's thread, isLate when the job had been given up; overdue runs there when the
    // job misses its deadline.
    template <typename T>
    void run(std::function<T()> work, std::function<void(T, bool isLate)> done,
             std::function<void()> overdue) {
        auto result = std::make_shared<std::optional<T>>();
        submit([work = std::move(work), result] { result->emplace(work()); },
               [done = std::move(done), result](bool isLate) { done(std::move(**result), isLate); },
               std::move(overdue));
    }

    // Jobs waiting or running within their deadline.
    qsizetype pendingCount() const { return qsizetype(m_jobs.size()) - m_strandedCount; }
    // Jobs given up whose call has not returned.
    int strandedCount() const { return m_strandedCount; }

private:
    struct Mailbox;
    struct Link;
    struct Worker;
    struct Job {
        std::function<void()> work;
        std::function<void(bool)> done;
        std::function<void()> overdue;
        Worker* worker = nullptr;
        QDeadlineTimer deadline;
        bool isOverdue = false;
    };

    static void serve(std::shared_ptr<Mailbox> mailbox, std::shared_ptr<Link> link);
    void submit(std::function<void()> work, std::function<void(bool)> done,
                std::function<void()> overdue);
    void dispatch();
    void finish(quint64 id);
    void giveUpOverdue();
    void armDeadlineTimer();

    const std::chrono::milliseconds m_deadline;
    const int m_threadCount;
    std::shared_ptr<Link> m_link;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::deque<quint64> m_queue;
    std::unordered_map<quint64, Job> m_jobs;
    quint64 m_nextId = 1;
    int m_strandedCount = 0;
    QTimer* m_deadlineTimer;
};
