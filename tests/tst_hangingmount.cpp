/*
 * Checks that file calls into a hanging mount block until it is released or destroyed. Each test
 * puts a mount over a fresh source folder, has a detached thread stat HEAD through it, and polls
 * until the kernel shows that thread waiting in FUSE. Only then does it free the mount and expect
 * the call to finish.
 */
#include "HangingMount.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Where a thread sleeps in the kernel: a call stuck in FUSE waits in request_wait_answer.
QByteArray waitChannel(pid_t thread) {
    QFile file(QStringLiteral("/proc/self/task/%1/wchan").arg(thread));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A stat through the mount, on a thread of its own, as a frozen caller makes it. Detached: a
// failing test must not wait for it; the mount's destructor releases it.
class StuckCaller {
public:
    explicit StuckCaller(const QString& path) {
        // The lambda holds its own reference to the state, so the thread can still write there
        // after the StuckCaller is gone. m_state is declared below, but its initializer runs
        // before this body.
        std::thread([state = m_state, file = QFile::encodeName(path)] {
            state->id = gettid();
            struct stat st {};
            state->size = ::stat(file.constData(), &st) == 0 ? st.st_size : -1;
            // Set last, so whoever sees it true also finds the final size: 21 for HEAD, -1 if the
            // stat failed.
            state->done = true;
        }).detach();
    }

    bool isWaitingInFuse() const {
        // The id is 0 until the thread has started, and 0 names no task to look up.
        return m_state->id && waitChannel(m_state->id) == "request_wait_answer";
    }
    bool isDone() const { return m_state->done; }
    qint64 size() const { return m_state->size; }

private:
    struct State {
        std::atomic<pid_t> id = 0;
        std::atomic<qint64> size = -1;
        std::atomic<bool> done = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

class HangingMountTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void callsWaitUntilReleased_data();
    void callsWaitUntilReleased();
    void destroyedWhileHungFreesItsCallers();

private:
    std::optional<QTemporaryDir> m_source;
};

void HangingMountTest::init() {
    // Runs before every test and data row; emplace deletes the previous folder and makes a new
    // one.
    m_source.emplace();
    QFile file(m_source->filePath(QStringLiteral("HEAD")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("ref: refs/heads/main\n"), 21);
}

void HangingMountTest::callsWaitUntilReleased_data() {
    QTest::addColumn<HangingMount::Start>("start");
    QTest::addColumn<bool>("hangLater");
    QTest::newRow("hung at start") << HangingMount::Start::Hung << false;
    QTest::newRow("hung after start") << HangingMount::Start::Answering << true;
}

void HangingMountTest::callsWaitUntilReleased() {
    QFETCH(HangingMount::Start, start);
    QFETCH(bool, hangLater);
    HangingMount mount(m_source->path(), start);
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    const QString head = mount.path() + QStringLiteral("/HEAD");
    if (hangLater) {
        // Shows that the mount answers before it is told to hang.
        QCOMPARE(QFileInfo(head).size(), 21);
        mount.hang();
    }

    StuckCaller caller(head);
    QTRY_VERIFY(caller.isWaitingInFuse());
    QVERIFY(!caller.isDone());
    mount.release();
    QTRY_VERIFY(caller.isDone());
    QCOMPARE(caller.size(), 21);
}

void HangingMountTest::destroyedWhileHungFreesItsCallers() {
    std::optional<HangingMount> mount(std::in_place, m_source->path(), HangingMount::Start::Hung);
    if (!mount->isAvailable())
        QSKIP(qPrintable(mount->problem()));
    const QString mountPoint = mount->path();
    StuckCaller caller(mountPoint + QStringLiteral("/HEAD"));
    QTRY_VERIFY(caller.isWaitingInFuse());

    // Runs the destructor with the call still stuck. The path was copied above because the mount
    // can't be asked for it afterwards.
    mount.reset();
    QTRY_VERIFY(caller.isDone());
    // Unmounted, or its temporary folder would have been left in place.
    QVERIFY(!QFileInfo::exists(mountPoint));
}

QTEST_GUILESS_MAIN(HangingMountTest)
#include "tst_hangingmount.moc"
