/*
 * Exercises DeadlineWorkers with jobs that finish at once and with jobs held on a closed gate,
 * which stands in for a blocking call. Each job's callbacks write into a local record, and the
 * tests compare that record with the pending and stranded counts. The QTRY macros run the event
 * loop while they poll, so answers can arrive during those waits. A held job is released by the
 * test itself, after the checks on its stuck state.
 */
#include "platform/DeadlineWorkers.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Holds the jobs that wait on it until it opens: a call stuck in the kernel.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate ignores spurious wakeups and returns at once if the gate is already open.
        // Nothing closes it again.
        m_opened.wait(lock, [&] { return m_isOpen; });
    }
    void open() {
        const std::lock_guard guard(m_mutex);
        m_isOpen = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_isOpen = false;
};

struct Outcome {
    // Empty until the job answers, which keeps "no answer yet" apart from any value.
    std::optional<int> result;
    bool isLate = false;
    bool isOverdue = false;
};

// Runs a job that answers value, after the gate opens when one is given.
void runJob(DeadlineWorkers& workers, Outcome& outcome, int value,
            std::shared_ptr<Gate> gate = nullptr) {
    // The callbacks hold outcome by reference, so it must outlive their last call. The job shares
    // ownership of the gate instead, as it may still be waiting on another thread.
    workers.run<int>(
        [value, gate] {
            if (gate)
                gate->wait();
            return value;
        },
        [&outcome](int result, bool isLate) {
            outcome.result = result;
            outcome.isLate = isLate;
        },
        [&outcome] { outcome.isOverdue = true; });
}

} // namespace

class DeadlineWorkersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyJobAnswers();
    void aStuckJobHoldsBackNoOther_data();
    void aStuckJobHoldsBackNoOther();
    void destructionLeavesAStuckJobBehind();
};

void DeadlineWorkersTest::everyJobAnswers() {
    DeadlineWorkers workers(3, 1h);
    std::array<Outcome, 20> outcomes;
    // Squares differ for every index, so an answer delivered to the wrong record shows up: job 3
    // must yield 9.
    for (int i = 0; i < int(outcomes.size()); ++i)
        runJob(workers, outcomes[i], i * i);
    QCOMPARE(workers.pendingCount(), qsizetype(outcomes.size()));
    QTRY_COMPARE(workers.pendingCount(), 0);
    for (int i = 0; i < int(outcomes.size()); ++i) {
        QCOMPARE(outcomes[i].result, std::optional(i * i));
        QVERIFY(!outcomes[i].isLate && !outcomes[i].isOverdue);
    }
}

void DeadlineWorkersTest::aStuckJobHoldsBackNoOther_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<bool>("isGivenUp");
    // With an hour's deadline the stuck job stays pending and the second thread serves the next
    // one. With one thread and 50 ms, the next job can run only after the first is given up.
    QTest::newRow("another thread takes the next job") << 2 << 3'600'000 << false;
    QTest::newRow("a fresh thread replaces one given up") << 1 << 50 << true;
}

void DeadlineWorkersTest::aStuckJobHoldsBackNoOther() {
    QFETCH(int, threads);
    QFETCH(int, deadlineMs);
    QFETCH(bool, isGivenUp);
    DeadlineWorkers workers(threads, std::chrono::milliseconds(deadlineMs));
    const auto gate = std::make_shared<Gate>();
    Outcome stuck;
    Outcome next;
    runJob(workers, stuck, 1, gate);
    runJob(workers, next, 2);

    QTRY_COMPARE(next.result, std::optional(2));
    QVERIFY(!next.isLate);
    QVERIFY(!stuck.result);
    // In the one-thread row, the answer to next implies that the stuck job was already given up:
    // it moves from pending (0) to stranded (1).
    QCOMPARE(stuck.isOverdue, isGivenUp);
    QCOMPARE(workers.strandedCount(), isGivenUp ? 1 : 0);
    QCOMPARE(workers.pendingCount(), isGivenUp ? 0 : 1);

    // The stuck call returns after all: its answer still arrives, marked late if given up.
    gate->open();
    QTRY_COMPARE(stuck.result, std::optional(1));
    QCOMPARE(stuck.isLate, isGivenUp);
    QCOMPARE(workers.strandedCount(), 0);
    QCOMPARE(workers.pendingCount(), 0);
    // And the threads still take work.
    Outcome after;
    runJob(workers, after, 3);
    QTRY_COMPARE(after.result, std::optional(3));
}

void DeadlineWorkersTest::destructionLeavesAStuckJobBehind() {
    const auto gate = std::make_shared<Gate>();
    // Shared with the job, because its thread can outlive the workers object.
    const auto hasReturned = std::make_shared<std::atomic<bool>>(false);
    Outcome stuck;
    std::optional<DeadlineWorkers> workers(std::in_place, 2, 1h);
    workers->run<int>(
        [gate, hasReturned] {
            gate->wait();
            *hasReturned = true;
            return 1;
        },
        [&stuck](int result, bool) { stuck.result = result; }, [] {});
    Outcome idle;
    runJob(*workers, idle, 2);
    QTRY_COMPARE(idle.result, std::optional(2));

    QElapsedTimer destruction;
    destruction.start();
    workers.reset();
    // A generous bound: the thread in the kernel is not waited for.
    QVERIFY2(destruction.elapsed() < 5'000, qPrintable(QString::number(destruction.elapsed())));

    // Once its call returns, it ends without reaching the object that is gone.
    gate->open();
    QTRY_VERIFY(*hasReturned);
    // Delivers anything still queued, so a stray answer would show in stuck.
    QCoreApplication::processEvents();
    QVERIFY(!stuck.result);
}

QTEST_GUILESS_MAIN(DeadlineWorkersTest)
#include "tst_deadlineworkers.moc"
