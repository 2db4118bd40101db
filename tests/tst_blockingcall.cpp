/*
 * Checks that work which may block forever can be given up without holding its caller or other
 * work back. The tests use a gate that a job waits on, so each test decides when a stuck call
 * returns. The first tests drive single calls directly, and the later ones queue jobs whose
 * callbacks fill in an outcome. Those outcomes are polled with the QTRY macros, which run the
 * event loop between checks. Stranded calls are counted for the whole process, so a test that
 * strands one opens its gate before it ends.
 */
#include "platform/BlockingCall.h"
#include "platform/CancelSignal.h"
#include "platform/DeadlineWorkers.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds the jobs that wait on it until it opens: a call stuck in the kernel.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate makes a wait that begins after opening return at once, and sends a
        // spurious wakeup back to sleep.
        m_opened.wait(lock, [&] { return m_isOpen; });
    }
    void open() {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its check and its sleep.
        const std::lock_guard guard(m_mutex);
        m_isOpen = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_isOpen = false;
};

// What the callbacks of one job reported. An empty result means that no answer has arrived. The
// callbacks hold a reference to it, so it must outlive their last possible run.
struct Outcome {
    std::optional<int> result;
    bool isLate = false;
    bool isOverdue = false;
};

// Runs a job that answers value, after the gate opens when one is given.
void runJob(DeadlineWorkers& workers, Outcome& outcome, int value,
            std::shared_ptr<Gate> gate = nullptr) {
    workers.run<int>(
        QStringLiteral("key %1").arg(value),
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

// Qt Test runs the slots in the order declared and calls each one with the rows of its _data
// namesake.
class BlockingCallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsReuseTheirThreads();
    void aGivenUpCallIsStrandedUntilItReturns_data();
    void aGivenUpCallIsStrandedUntilItReturns();
    void strandedThreadsHaveOneCap();
    void everyJobAnswers();
    void aStuckJobHoldsBackNoOther_data();
    void aStuckJobHoldsBackNoOther();
    void destructionLeavesAStuckJobBehind();
};

void BlockingCallTest::callsReuseTheirThreads() {
    std::set<pid_t> threads;
    for (int i = 0; i < 100; ++i) {
        // The work shares ownership of what it writes to, so the value stays valid however long
        // the work runs.
        auto thread = std::make_shared<std::atomic<pid_t>>(0);
        const BlockingCall call(QStringLiteral("key"), [thread] { *thread = ::gettid(); });
        QVERIFY(call.waitFor(1h));
        QVERIFY(call.hasReturned());
        threads.insert(*thread);
    }
    // A thread for each call would be a hundred.
    QVERIFY2(threads.size() < 10, qPrintable(QString::number(threads.size())));
    // The work must not have run on the test's own thread.
    QVERIFY(!threads.contains(::gettid()));
}

void BlockingCallTest::aGivenUpCallIsStrandedUntilItReturns_data() {
    QTest::addColumn<bool>("isCancelled");
    QTest::newRow("its deadline passed") << false;
    QTest::newRow("its wait was cancelled") << true;
}

void BlockingCallTest::aGivenUpCallIsStrandedUntilItReturns() {
    QFETCH(bool, isCancelled);
    const QString key = QStringLiteral("/mnt/hung/repository");
    const auto gate = std::make_shared<Gate>();
    const auto hasReturned = std::make_shared<std::atomic<bool>>(false);
    // The optional lets the test destroy the call at a chosen point, while its work is still
    // blocked.
    std::optional<BlockingCall> call(
        std::in_place, key, [gate] { gate->wait(); }, [hasReturned] { *hasReturned = true; });
    QVERIFY(call->isStarted());
    CancelSignal cancel;
    if (isCancelled) {
        cancel.cancel();
        // However far off the deadline, a cancelled wait ends at once.
        QVERIFY(!call->waitFor(1h, &cancel));
    } else {
        QVERIFY(!call->waitFor(20ms));
    }
    // A failed wait alone strands nothing; destroying the call while its work still runs does.
    QVERIFY(!BlockingCall::isStranded(key));
    call.reset();
    QVERIFY(BlockingCall::isStranded(key));
    QCOMPARE(BlockingCall::strandedCount(), 1);
    // Keys match whole: a stranded path does not mark its parent directory.
    QVERIFY(!BlockingCall::isStranded(QStringLiteral("/mnt/hung")));

    gate->open();
    QTRY_VERIFY(*hasReturned);
    QTRY_VERIFY(!BlockingCall::isStranded(key));
    QCOMPARE(BlockingCall::strandedCount(), 0);
}

void BlockingCallTest::strandedThreadsHaveOneCap() {
    const auto gate = std::make_shared<Gate>();
    // A failing check returns from the test early, and this still releases the blocked threads.
    // Opening the gate twice is harmless.
    const auto cleanUp = qScopeGuard([&] { gate->open(); });
    const auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < BlockingCall::strandedLimit; ++i) {
        // Each call is destroyed at the end of its iteration without a wait, which strands it.
        BlockingCall call(QStringLiteral("stuck %1").arg(i), [gate, ran] {
            ++*ran;
            gate->wait();
        });
        QVERIFY(call.isStarted());
    }
    QTRY_COMPARE(ran->load(), BlockingCall::strandedLimit);
    QCOMPARE(BlockingCall::strandedCount(), BlockingCall::strandedLimit);

    // The next call is refused, and its work never runs.
    BlockingCall refused(QStringLiteral("one more"), [ran] { ++*ran; });
    QVERIFY(!refused.isStarted());
    // A refused call must report failure without using up the hour.
    QVERIFY(!refused.waitFor(1h));

    // A queue of jobs waits for the cap instead, and runs once the stranded calls return.
    DeadlineWorkers workers(2, 1h);
    Outcome held;
    runJob(workers, held, 7);
    QCOMPARE(workers.pendingCount(), 1);

    gate->open();
    QTRY_COMPARE(BlockingCall::strandedCount(), 0);
    QTRY_COMPARE(held.result, std::optional(7));
    const BlockingCall after(QStringLiteral("after"), [ran] { ++*ran; });
    QVERIFY(after.waitFor(1h));
    // One run for each stranded call plus this last one; had the refused work run too, the count
    // would be one higher.
    QCOMPARE(ran->load(), BlockingCall::strandedLimit + 1);
}

void BlockingCallTest::everyJobAnswers() {
    DeadlineWorkers workers(3, 1h);
    std::array<Outcome, 20> outcomes;
    for (int i = 0; i < int(outcomes.size()); ++i)
        runJob(workers, outcomes[i], i * i);
    // All 20 still count as pending, even if some work is done, because the event loop that brings
    // answers in first runs in the next check.
    QCOMPARE(workers.pendingCount(), qsizetype(outcomes.size()));
    QTRY_COMPARE(workers.pendingCount(), 0);
    for (int i = 0; i < int(outcomes.size()); ++i) {
        // Each job answers its own square, so outcome 4 must hold 16 and a mixed-up answer would
        // show.
        QCOMPARE(outcomes[i].result, std::optional(i * i));
        QVERIFY(!outcomes[i].isLate && !outcomes[i].isOverdue);
    }
}

void BlockingCallTest::aStuckJobHoldsBackNoOther_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<bool>("isGivenUp");
    // With two threads and an hour's deadline, the stuck job simply stays pending. With one thread
    // and 50 ms, the next job can run only after the stuck one is given up.
    QTest::newRow("another thread takes the next job") << 2 << 3'600'000 << false;
    QTest::newRow("a fresh thread replaces one given up") << 1 << 50 << true;
}

void BlockingCallTest::aStuckJobHoldsBackNoOther() {
    QFETCH(int, threads);
    QFETCH(int, deadlineMs);
    QFETCH(bool, isGivenUp);
    DeadlineWorkers workers(threads, std::chrono::milliseconds(deadlineMs));
    const auto gate = std::make_shared<Gate>();
    Outcome stuck;
    Outcome next;
    // The stuck job is queued first, so in the single-thread row it takes the only thread.
    runJob(workers, stuck, 1, gate);
    runJob(workers, next, 2);

    QTRY_COMPARE(next.result, std::optional(2));
    // Time spent queued behind the stuck job must not count against this job's own deadline.
    QVERIFY(!next.isLate);
    QVERIFY(!stuck.result);
    QCOMPARE(stuck.isOverdue, isGivenUp);
    QCOMPARE(workers.strandedCount(), isGivenUp ? 1 : 0);
    // Giving a job up moves it from the pending count to the stranded one.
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

void BlockingCallTest::destructionLeavesAStuckJobBehind() {
    const auto gate = std::make_shared<Gate>();
    const auto hasReturned = std::make_shared<std::atomic<bool>>(false);
    Outcome stuck;
    std::optional<DeadlineWorkers> workers(std::in_place, 2, 1h);
    workers->run<int>(
        QStringLiteral("stuck"),
        [gate, hasReturned] {
            gate->wait();
            *hasReturned = true;
            return 1;
        },
        [&stuck](int result, bool) { stuck.result = result; }, [] {});
    Outcome idle;
    runJob(*workers, idle, 2);
    // Now one thread is idle and the other blocked, so destruction meets both cases.
    QTRY_COMPARE(idle.result, std::optional(2));

    QElapsedTimer destruction;
    destruction.start();
    workers.reset();
    // A generous bound: the thread in the kernel is not waited for.
    QVERIFY2(destruction.elapsed() < 5'000, qPrintable(QString::number(destruction.elapsed())));

    // Once its call returns, it ends without reaching the object that is gone.
    gate->open();
    QTRY_VERIFY(*hasReturned);
    // Delivers whatever is already posted to this thread, so an answer that got out would show in
    // the check below.
    QCoreApplication::processEvents();
    QVERIFY(!stuck.result);
}

// Supplies an application object without a GUI, whose event loop the polling needs. The moc output
// is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(BlockingCallTest)
#include "tst_blockingcall.moc"
