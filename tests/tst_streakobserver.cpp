#include "CapturedLog.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "TestEnvironment.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "services/GitService.h"
#include "services/StreakManager.h"
#include "tray/StreakObserver.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

Q_DECLARE_METATYPE(TrayState)

class StreakObserverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void changesWithinTheQuietPeriodGiveOneRedraw();
    void aRefreshEndsInARedrawOfItsFigures();
    void trackingTheFirstRepositoryRedraws();

private:
    // The log stays out of the test's output.
    std::optional<CapturedLog> m_log;
    QTemporaryDir m_dir;
    FakeClock m_clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    std::unique_ptr<DefaultsStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<GitService> m_git;
    std::unique_ptr<StreakManager> m_manager;
};

void StreakObserverTest::initTestCase() {
    m_log.emplace();
    TestEnvironment::isolate();
    qRegisterMetaType<TrayState>();
    m_store = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
    m_settings = std::make_unique<AppSettings>(*m_store);
    m_git = std::make_unique<GitService>(m_clock);
    m_manager = std::make_unique<StreakManager>(*m_git, *m_settings, nullptr, m_clock);

    // Three days running, today included.
    GitRepository repo(m_dir.filePath(QStringLiteral("repo")));
    QVERIFY(repo.init());
    for (int daysAgo : {2, 1, 0}) {
        const QDate day = m_clock.today().addDays(-daysAgo);
        QVERIFY(repo.commitAt(QDateTime(day, QTime(9, 0), m_clock.timeZone())));
    }
    m_settings->setTrackedRepositories({TrackedRepository::create(repo.path(), false)});
}

// The redraw comes a quiet period after the last change and shows the values of that moment,
// not those of the first change.
void StreakObserverTest::changesWithinTheQuietPeriodGiveOneRedraw() {
    QCoro::waitFor(m_manager->refresh());
    QCOMPARE(m_manager->currentStreak(), 3);
    m_settings->setShowStreakInMenuBar(true);

    StreakObserver observer(*m_manager, *m_settings);
    QSignalSpy redraws(&observer, &StreakObserver::stateChanged);
    Q_EMIT m_manager->currentStreakChanged();
    QTest::qWait(40);
    Q_EMIT m_manager->hasCommittedTodayChanged();
    QTest::qWait(40);
    QElapsedTimer sinceLast;
    m_settings->setShowStreakInMenuBar(false);
    sinceLast.start();

    QTRY_COMPARE_WITH_TIMEOUT(redraws.count(), 1, 2000);
    QVERIFY2(sinceLast.elapsed() >= StreakObserver::debounceMs - 5,
             qPrintable(QString::number(sinceLast.elapsed())));
    QTest::qWait(StreakObserver::debounceMs + 100);
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(redraws.first().first().value<TrayState>(),
             TrayPresenter::present(3, false, true, false));
    m_settings->setShowStreakInMenuBar(true);
}

void StreakObserverTest::aRefreshEndsInARedrawOfItsFigures() {
    StreakObserver observer(*m_manager, *m_settings);
    QSignalSpy redraws(&observer, &StreakObserver::stateChanged);
    QCoro::waitFor(m_manager->refresh());
    QTRY_VERIFY_WITH_TIMEOUT(!redraws.isEmpty(), 2000);
    QTest::qWait(StreakObserver::debounceMs + 100);
    // A refresh slower than the quiet period also shows the syncing symbol on its way.
    QVERIFY(redraws.count() <= 2);
    QCOMPARE(redraws.last().first().value<TrayState>(),
             TrayPresenter::present(3, false, true, true));
}

// The first start's tooltip says nothing is tracked; the first repository (or the last one
// switched off) changes that without waiting for a refresh.
void StreakObserverTest::trackingTheFirstRepositoryRedraws() {
    const QList<TrackedRepository> tracked = m_settings->trackedRepositories();
    QList<TrackedRepository> switchedOff = tracked;
    for (TrackedRepository& repository : switchedOff)
        repository.isEnabled = false;
    m_settings->setTrackedRepositories(switchedOff);
    StreakObserver observer(*m_manager, *m_settings);
    QVERIFY(observer.currentState().toolTip.endsWith(u"No repositories tracked yet"));

    QSignalSpy redraws(&observer, &StreakObserver::stateChanged);
    m_settings->setTrackedRepositories(tracked);
    QVERIFY(redraws.wait());
    QVERIFY(!redraws.last().first().value<TrayState>().toolTip.contains(u"tracked"));
}

QTEST_GUILESS_MAIN(StreakObserverTest)
#include "tst_streakobserver.moc"
