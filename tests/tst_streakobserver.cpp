/*
 * Checks when StreakObserver announces a new tray state and what that state holds. One
 * StreakManager, its settings and a git repository with three commits are built once and shared by
 * the tests, while each test makes its own observer around a fake quiet period. A test attaches a
 * spy to stateChanged, causes changes through the manager or the settings, then advances the fake
 * period by hand to see whether a redraw is due. Because the settings are shared, init() puts them
 * back before each test.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeQuietPeriod.h"
#include "GitRepository.h"
#include "TestEnvironment.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "streak/StreakManager.h"
#include "tray/StreakObserver.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

Q_DECLARE_METATYPE(TrayState)

class StreakObserverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void changesWithinTheQuietPeriodGiveOneRedraw();
    void aRefreshEndsInARedrawOfItsFigures();
    void trackingTheFirstRepositoryRedraws();

private:
    // The observer's quiet period is a fake the test steps; `quiet` stays valid while the
    // observer lives.
    std::unique_ptr<StreakObserver> makeObserver(FakeQuietPeriod*& quiet);

    // The log stays out of the test's output.
    std::optional<CapturedLog> m_log;
    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the manager goes before the git service, the
    // settings, the store and the clock it was built on. Keep that order when adding one.
    FakeClock m_clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    std::unique_ptr<DefaultsStore> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<GitService> m_git;
    std::unique_ptr<StreakManager> m_manager;
    QList<TrackedRepository> m_tracked;
};

constexpr std::chrono::milliseconds quietPeriod(StreakObserver::debounceMs);

void StreakObserverTest::initTestCase() {
    m_log.emplace();
    TestEnvironment::isolate();
    // The spies keep the signal's argument as a QVariant, from which the tests read the TrayState
    // back.
    qRegisterMetaType<TrayState>();
    m_store = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
    m_settings = std::make_unique<AppSettings>(*m_store);
    m_git = std::make_unique<GitService>(m_clock);
    m_manager = std::make_unique<StreakManager>(*m_git, *m_settings, nullptr, m_clock);

    // Three days running, today included.
    GitRepository repo(m_dir.filePath(QStringLiteral("repo")));
    QVERIFY(repo.init());
    // Commits at 09:00 on 16, 17 and 18 December, before the clock's noon, give the streak of 3
    // that the later tests expect.
    for (int daysAgo : {2, 1, 0}) {
        const QDate day = m_clock.today().addDays(-daysAgo);
        QVERIFY(repo.commitAt(QDateTime(day, QTime(9, 0), m_clock.timeZone())));
    }
    m_tracked = {TrackedRepository::create(repo.path(), false)};
    m_settings->setTrackedRepositories(m_tracked);
    // Runs an event loop until the coroutine ends, so the figures are in place before the first
    // test starts.
    QCoro::waitFor(m_manager->refresh());
    QCOMPARE(m_manager->currentStreak(), 3);
}

// Undoes what tests leave behind: one hides the streak, another switches the repository off.
void StreakObserverTest::init() {
    m_settings->setShowStreakInMenuBar(true);
    m_settings->setTrackedRepositories(m_tracked);
}

std::unique_ptr<StreakObserver> StreakObserverTest::makeObserver(FakeQuietPeriod*& quiet) {
    auto fake = std::make_unique<FakeQuietPeriod>();
    // The pointer has to be taken before the move, since the observer owns the fake afterwards.
    quiet = fake.get();
    return std::make_unique<StreakObserver>(*m_manager, *m_settings, std::move(fake));
}

// The redraw comes a quiet period after the last change, not the first, and shows the values
// of that moment.
void StreakObserverTest::changesWithinTheQuietPeriodGiveOneRedraw() {
    FakeQuietPeriod* quiet = nullptr;
    const auto observer = makeObserver(quiet);
    QSignalSpy redraws(observer.get(), &StreakObserver::stateChanged);

    // Emitted by hand with the figures unchanged: the notice alone must start the quiet period.
    Q_EMIT m_manager->currentStreakChanged();
    quiet->advance(quietPeriod * 3 / 4);
    Q_EMIT m_manager->hasCommittedTodayChanged();
    // One and a half periods have now passed since the first change, but just three quarters since
    // the second, so nothing is due yet.
    quiet->advance(quietPeriod * 3 / 4);
    m_settings->setShowStreakInMenuBar(false);
    quiet->advance(quietPeriod - std::chrono::milliseconds(1));
    QCOMPARE(redraws.count(), 0);

    quiet->advance(std::chrono::milliseconds(1));
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(redraws.first().first().value<TrayState>(),
             TrayPresenter::present(3, false, true, false));
    quiet->advance(quietPeriod * 10);
    QCOMPARE(redraws.count(), 1);
}

// A refresh slower than the quiet period shows the syncing symbol on its way, and its end the
// figures it found.
void StreakObserverTest::aRefreshEndsInARedrawOfItsFigures() {
    FakeQuietPeriod* quiet = nullptr;
    const auto observer = makeObserver(quiet);
    QSignalSpy redraws(observer.get(), &StreakObserver::stateChanged);

    // The task is kept instead of awaited, so the observer can be looked at in the middle of the
    // refresh.
    auto refresh = m_manager->refresh();
    QTRY_VERIFY(m_manager->isRefreshing());
    quiet->advance(quietPeriod);
    QCOMPARE(redraws.count(), 1);
    QCOMPARE(redraws.last().first().value<TrayState>(),
             TrayPresenter::present(3, true, true, true));

    QCoro::waitFor(refresh);
    // The end of the refresh is itself a change that has to wait out a quiet period, hence still
    // one redraw here.
    QCOMPARE(redraws.count(), 1);
    quiet->advance(quietPeriod);
    QCOMPARE(redraws.count(), 2);
    QCOMPARE(redraws.last().first().value<TrayState>(),
             TrayPresenter::present(3, false, true, true));
}

// The first start's tooltip says nothing is tracked; the first repository (or the last one
// switched off) changes that without waiting for a refresh.
void StreakObserverTest::trackingTheFirstRepositoryRedraws() {
    QList<TrackedRepository> switchedOff = m_tracked;
    for (TrackedRepository& repository : switchedOff)
        repository.isEnabled = false;
    // Done before the observer exists, so its very first state already has no enabled repository.
    m_settings->setTrackedRepositories(switchedOff);
    FakeQuietPeriod* quiet = nullptr;
    const auto observer = makeObserver(quiet);
    QVERIFY(observer->currentState().toolTip.endsWith(u"No repositories tracked yet"));

    QSignalSpy redraws(observer.get(), &StreakObserver::stateChanged);
    m_settings->setTrackedRepositories(m_tracked);
    quiet->advance(quietPeriod);
    QCOMPARE(redraws.count(), 1);
    QVERIFY(!redraws.last().first().value<TrayState>().toolTip.contains(u"tracked"));
}

QTEST_GUILESS_MAIN(StreakObserverTest)
#include "tst_streakobserver.moc"
