/*
 * Compares the line that WaybarReport::json builds with the expected bytes for three cases of
 * streak and commit.
 */
#include "cli/WaybarReport.h"

#include <QTest>

class WaybarReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void line_data();
    void line();
};

void WaybarReportTest::line_data() {
    QTest::addColumn<qint64>("current");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<bool>("showIcon");
    QTest::addColumn<QByteArray>("expected");
    // The whole line is compared, so key order counts. Inside the raw strings \n is a backslash
    // and an n, as JSON escapes it; the ordinary literal at the end is the real newline.
    QTest::newRow("committed today")
        << qint64(12) << true << true
        << QByteArray(R"({"alt":"committed","class":"committed","text":"🔥 12",)"
                      R"("tooltip":"Longest: 40 days\nThis week: 1 commits\nRepos: 3 tracked\n)"
                      R"(Today: Committed!"})"
                      "\n");
    QTest::newRow("streak at risk, no icon")
        << qint64(1) << false << false
        << QByteArray(R"({"alt":"at-risk","class":"at-risk","text":"1",)"
                      R"("tooltip":"Longest: 40 days\nThis week: 1 commits\nRepos: 3 tracked\n)"
                      R"(Today: No commits yet"})"
                      "\n");
    // A streak of 0 has its own class, none, and is not at risk.
    QTest::newRow("no streak")
        << qint64(0) << false << true
        << QByteArray(R"({"alt":"none","class":"none","text":"🔥 0",)"
                      R"("tooltip":"Longest: 40 days\nThis week: 1 commits\nRepos: 3 tracked\n)"
                      R"(Today: No commits yet"})"
                      "\n");
}

void WaybarReportTest::line() {
    QFETCH(qint64, current);
    QFETCH(bool, committed);
    QFETCH(bool, showIcon);
    QFETCH(QByteArray, expected);
    // Filled by position: 40 is the longest streak, 1 the week's commits and 3 the repositories.
    const WaybarReport::Figures figures{current, 40, 1, 3, committed};
    QCOMPARE(WaybarReport::json(figures, showIcon), expected);
}

QTEST_GUILESS_MAIN(WaybarReportTest)
#include "tst_waybarreport.moc"
