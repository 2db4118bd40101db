#include "tray/TrayPresenter.h"

#include <QTest>

Q_DECLARE_METATYPE(TrayState::Tint)

using Tint = TrayState::Tint;

class TrayPresenterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateTable_data();
    void stateTable();
};

void TrayPresenterTest::stateTable_data() {
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<bool>("isRefreshing");
    QTest::addColumn<bool>("hasCommittedToday");
    QTest::addColumn<bool>("showStreak");
    QTest::addColumn<bool>("nothingTracked");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<Tint>("tint");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("description");

    const QString sync = QStringLiteral("arrow.triangle.2.circlepath");
    const QString flame = QStringLiteral("flame");
    const QString filled = QStringLiteral("flame.fill");
    const QString syncing = QStringLiteral("Tallowick\nSyncing");
    const QString name = QStringLiteral("Tallowick");

    QTest::newRow("at launch") << qint64(0) << true << false << true << false << sync
                               << Tint::Foreground << qint64(0) << syncing << "Syncing";
    QTest::newRow("refreshing hides a long streak")
        << qint64(120) << true << true << true << false << sync << Tint::Foreground << qint64(0)
        << syncing << "Syncing";
    QTest::newRow("no streak") << qint64(0) << false << false << true << false << flame
                               << Tint::Foreground << qint64(0)
                               << "Tallowick\nNo streak, no commit yet today" << name;
    QTest::newRow("committed today")
        << qint64(7) << false << true << true << false << filled << Tint::Orange << qint64(7)
        << "Tallowick\n7-day streak, committed today" << name;
    QTest::newRow("at risk") << qint64(7) << false << false << true << false << flame
                             << Tint::Foreground << qint64(7)
                             << "Tallowick\n7-day streak, no commit yet today" << name;
    QTest::newRow("one day") << qint64(1) << false << true << true << false << filled
                             << Tint::Orange << qint64(1)
                             << "Tallowick\n1-day streak, committed today" << name;
    QTest::newRow("negative streak is shown as none")
        << qint64(-3) << false << false << true << false << flame << Tint::Foreground << qint64(0)
        << "Tallowick\nNo streak, no commit yet today" << name;
    // The switch hides the number only; the tooltip, shown on request, keeps the figures.
    QTest::newRow("number switched off, committed")
        << qint64(7) << false << true << false << false << filled << Tint::Orange << qint64(0)
        << "Tallowick\n7-day streak, committed today" << name;
    QTest::newRow("number switched off, at risk")
        << qint64(30) << false << false << false << false << flame << Tint::Foreground << qint64(0)
        << "Tallowick\n30-day streak, no commit yet today" << name;
    // A first start: no figures of nothing, but what to do about it.
    QTest::newRow("nothing tracked yet")
        << qint64(0) << false << false << true << true << flame << Tint::Foreground << qint64(0)
        << "Tallowick\nNo repositories tracked yet" << name;
    QTest::newRow("nothing tracked, while syncing")
        << qint64(0) << true << false << true << true << sync << Tint::Foreground << qint64(0)
        << syncing << "Syncing";
}

void TrayPresenterTest::stateTable() {
    QFETCH(qint64, streak);
    QFETCH(bool, isRefreshing);
    QFETCH(bool, hasCommittedToday);
    QFETCH(bool, showStreak);
    QFETCH(bool, nothingTracked);

    const TrayState state =
        TrayPresenter::present(streak, isRefreshing, hasCommittedToday, showStreak, nothingTracked);
    QTEST(state.symbol, "symbol");
    QTEST(state.tint, "tint");
    QTEST(state.number, "number");
    QTEST(state.toolTip, "toolTip");
    QTEST(state.accessibleDescription, "description");
}

QTEST_MAIN(TrayPresenterTest)
#include "tst_traypresenter.moc"
