#include "CapturedLog.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "HangingMount.h"
#include "TestEnvironment.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/BlockingCall.h"
#include "platform/DefaultsStore.h"
#include "streak/StreakManager.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// A tracked repository on a mount that stops answering, beside a healthy one, through the
// timer's refreshes as the tray makes them.
class HungRepositoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    void ticksLeaveAStrandedRepositoryAlone();
};

void HungRepositoryTest::ticksLeaveAStrandedRepositoryAlone() {
    QTemporaryDir dir;
    const FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    const QDateTime yesterday(clock.today().addDays(-1), QTime(12, 0), clock.timeZone());
    GitRepository healthy(dir.filePath(QStringLiteral("healthy")));
    QVERIFY(healthy.init() && healthy.commitAt(yesterday));
    GitRepository remote(dir.filePath(QStringLiteral("source/remote")));
    QVERIFY(remote.init() && remote.commitAt(yesterday.addDays(-1)));
    std::optional<HangingMount> mount(std::in_place, dir.filePath(QStringLiteral("source")));
    if (!mount->isAvailable())
        QSKIP(qPrintable(mount->problem()));
    const QString hung = mount->path() + QStringLiteral("/remote");

    DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    AppSettings settings(store);
    GitService git(clock);
    git.setResponseTimeout(1s);
    StreakManager manager(git, settings, nullptr, clock);
    settings.addRepository(healthy.path(), false);
    settings.addRepository(hung, false);
    QCoro::waitFor(manager.refresh());
    QCOMPARE(manager.repositoryStats().size(), 2);
    CapturedLog log;

    // The first tick finds the state unread, and git no answer.
    mount->hang();
    QCoro::waitFor(manager.refreshOnTimer());
    QVERIFY(log.lines().filter(QStringLiteral("Error processing repo ") + hung).size() > 0);
    const int stranded = BlockingCall::strandedCount();
    QVERIFY(stranded > 0);
    QVERIFY(BlockingCall::isStranded(hung));
    // The healthy repository's read may take a fresh thread of the pool, kept for the next.
    QCoro::waitFor(manager.refreshOnTimer());
    const int threads = threadCount();

    // Every further tick leaves it alone while its last call is stranded: no further question
    // (each would strand one more thread for a time-out), the healthy one's figures as they are.
    for (int tick = 0; tick < 20; ++tick)
        QCoro::waitFor(manager.refreshOnTimer());
    QCOMPARE(BlockingCall::strandedCount(), stranded);
    QVERIFY2(threadCount() <= threads,
             qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threads)));
    QCOMPARE(manager.currentStreak(), 1);

    // Once its calls return, the next tick asks again.
    mount->release();
    QTRY_COMPARE(BlockingCall::strandedCount(), 0);
    log.clear();
    QCoro::waitFor(manager.refreshOnTimer());
    QVERIFY2(log.lines().filter(hung).isEmpty(), qPrintable(log.lines().join(u'\n')));
    mount.reset();
}

QTEST_GUILESS_MAIN(HungRepositoryTest)
#include "tst_hungrepository.moc"
