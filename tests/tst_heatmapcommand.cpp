/*
 * Runs the built program as a child process and checks its exit code and what it writes to each
 * stream. One repository, made once before the tests, holds commits from 300, 2, 1, 1 and 0 days
 * ago, and the expected totals and streaks follow from these. run() fixes the environment, so that
 * the caller's terminal settings don't change the results, and hands back both streams, which the
 * tests pick apart as text, XML or JSON.
 */
#include "GitRepository.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace {

struct Run {
    // Stays -1 when the program crashed or did not finish, so it can't pass for the 0 or 2 the
    // tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The heat map and the status-bar line from the real executable, its output in a pipe as a
// status bar or a script reads it.
class HeatmapCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heatmapInAPipe();
    void heatmapFitsColumns();
    void svgInAPipe();
    void waybarLine_data();
    void waybarLine();
    void usageErrors_data();
    void usageErrors();

private:
    Run run(const QStringList& arguments, const QString& columns = QString()) const;

    QTemporaryDir m_dir;
    QString m_repository;
};

void HeatmapCommandTest::initTestCase() {
    TestEnvironment::isolate();
    const QTimeZone tz("Asia/Tokyo");
    // Today by the Tokyo calendar, the zone run() gives the child too. With the machine's own zone
    // the two could disagree on the date, and every commit would slide by a day.
    const QDate today = QDateTime::currentDateTime().toTimeZone(tz).date();
    GitRepository repo(m_dir.filePath(QStringLiteral("proj")));
    QVERIFY(repo.init());
    // Five commits on four days, as yesterday has two. Today and the two days before make a streak
    // of 3; the commit 300 days back is inside the year but stands alone.
    for (int daysAgo : {300, 2, 1, 1, 0})
        QVERIFY(repo.commitAt(QDateTime(today.addDays(-daysAgo), QTime(9, 0), tz)));
    m_repository = repo.path();
}

Run HeatmapCommandTest::run(const QStringList& arguments, const QString& columns) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    // A pipe is no terminal, whatever the terminal claims.
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    // Removed so that plain output comes from the pipe and not from a NO_COLOR in the caller's
    // shell. COLUMNS goes too, so that a width is set only by a test that asks for one.
    env.remove(QStringLiteral("NO_COLOR"));
    env.remove(QStringLiteral("COLUMNS"));
    if (!columns.isEmpty())
        env.insert(QStringLiteral("COLUMNS"), columns);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(TALLOWICK_EXECUTABLE), arguments);
    // False on a timeout and also when the program could not start; the empty Run then fails the
    // exit code check. Leaving the scope kills a child still running.
    if (!process.waitForFinished(120'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

void HeatmapCommandTest::heatmapInAPipe() {
    const Run result = run({QStringLiteral("heatmap"), m_repository});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QVERIFY(!result.out.contains('\x1b'));
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
    QCOMPARE(lines.size(), 13); // 12 lines and the final line feed
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // Index 0 holds the month names and 1 to 7 the days from Sunday, so Monday is at 2 and the
    // legend follows at 8.
    QCOMPARE(lines[2].left(4), QStringLiteral("Mon "));
    QVERIFY(lines[8].endsWith(QStringLiteral("Less ·░▒▓█ More")));
    QCOMPARE(lines[9], QStringLiteral("5 commits • 4 active days"));
    QCOMPARE(lines[10], QStringLiteral("Current streak: 3 days"));
    QCOMPARE(lines[11], QStringLiteral("Longest streak: 3 days"));
    // Four days of one or two commits, the lightest green, and the legend's.
    QCOMPARE(QString::fromUtf8(result.out).count(u'░'), 5);
}

// A pipe has no width of its own; COLUMNS gives one.
void HeatmapCommandTest::heatmapFitsColumns() {
    const Run result = run({QStringLiteral("heatmap"), m_repository}, QStringLiteral("30"));
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
    // Header, grid and legend. The weekday names take 4 columns, so 30 leave room for 26 weeks.
    for (const QString& line : lines.mid(0, 9))
        QVERIFY2(line.size() <= 30, qPrintable(line));
    QCOMPARE(lines[9], QStringLiteral("26 of 53 weeks shown"));
    // The totals still cover the year: the commit from 300 days ago lies before the 26 weeks
    // drawn, yet it is counted.
    QCOMPARE(lines[10], QStringLiteral("5 commits • 4 active days"));
}

void HeatmapCommandTest::svgInAPipe() {
    const Run result = run({QStringLiteral("heatmap"), QStringLiteral("--svg"), m_repository});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    // Read by an XML parser: the day squares and what each is titled.
    QXmlStreamReader reader(result.out);
    QStringList titles;
    QString root;
    bool inDays = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (root.isEmpty())
            root = reader.name().toString();
        // Each g switches the flag on or off by its class, so titles in other groups are passed
        // over.
        if (reader.name() == QLatin1String("g"))
            inDays = reader.attributes().value(QLatin1String("class")) == QLatin1String("days");
        else if (inDays && reader.name() == QLatin1String("title"))
            titles.append(reader.readElementText());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(root, QStringLiteral("svg"));
    QCOMPARE(titles.size(), 365);
    QVERIFY2(titles.last().startsWith(QStringLiteral("1 commit on ")), qPrintable(titles.last()));
    // Titles run from oldest to newest: index 364 is today, 363 yesterday with its two commits,
    // 361 the empty day before the streak. Four active days leave 365 - 4 = 361 empty ones.
    QVERIFY(titles[363].startsWith(QStringLiteral("2 commits on ")));
    QVERIFY(titles[362].startsWith(QStringLiteral("1 commit on ")));
    QVERIFY(titles[361].startsWith(QStringLiteral("No commits on ")));
    QCOMPARE(titles.filter(QStringLiteral("No commits on ")).size(), 361);
    QVERIFY(result.out.contains(">5 commits • 4 active days</text>"));
}

void HeatmapCommandTest::waybarLine_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    QTest::newRow("flame") << QStringList{"--waybar"} << QStringLiteral("🔥 3");
    QTest::newRow("no icon") << QStringList{"--waybar", "--no-icon"} << QStringLiteral("3");
}

void HeatmapCommandTest::waybarLine() {
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    const Run result =
        run(QStringList{QStringLiteral("status")} + options + QStringList{m_repository});
    QCOMPARE(result.exitCode, 0);
    // The tooltip's line breaks are escaped inside the JSON, so the one raw line feed is the end
    // of the output.
    QCOMPARE(result.out.count('\n'), 1);
    QVERIFY(result.out.endsWith('\n'));
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("text").toString(), text);
    QCOMPARE(json.value("class").toString(), QStringLiteral("committed"));
    QCOMPARE(json.value("alt").toString(), QStringLiteral("committed"));
    QCOMPARE(json.value("tooltip").toString(),
             QStringLiteral("Longest: 3 days\nThis week: 4 commits\nRepos: 1 tracked\n"
                            "Today: Committed!"));
}

void HeatmapCommandTest::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("inErr");
    QTest::newRow("--json with --waybar")
        << QStringList{"status", "--json", "--waybar"} << "--json and --waybar exclude each other";
    QTest::newRow("--no-icon alone")
        << QStringList{"status", "--no-icon"} << "--no-icon goes with --waybar";
    QTest::newRow("heatmap option") << QStringList{"heatmap", "--json"} << "Unknown option 'json'";
    QTest::newRow("--svg with an option heatmap does not take")
        << QStringList{"heatmap", "--svg", "--json"} << "Unknown option 'json'";
    QTest::newRow("--svg is heatmap's") << QStringList{"status", "--svg"} << "Unknown option 'svg'";
    QTest::newRow("--svg takes no value")
        << QStringList{"heatmap", "--svg=yes"} << "Unexpected value after '--svg'";
}

void HeatmapCommandTest::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, inErr);
    const Run result = run(arguments);
    // A usage error gives 2, with the reason on standard error and nothing on standard output that
    // a script could take for a result.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(QString::fromUtf8(result.err).contains(inErr), result.err.constData());
}

QTEST_GUILESS_MAIN(HeatmapCommandTest)
#include "tst_heatmapcommand.moc"
