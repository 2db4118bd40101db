/*
 * Tests the command line in two ways: most cases call CommandLine::run inside the test process
 * with a fixed clock and captured output, the rest start the built executable. Both go through a
 * per-test temporary folder that holds the configuration folder and the repositories a case needs.
 * A case fixes the clock first, then makes repositories whose commits are placed relative to that
 * clock's day, writes settings if it wants them, and finally runs a command and checks exit
 * status, output and errors. Cases that start the executable take the day from the machine's
 * clock, or hand the program a fake one through a preloaded library.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "ProcessProbe.h"
#include "TestEnvironment.h"
#include "cli/CommandEnvironment.h"
#include "cli/CommandLine.h"
#include "models/RestDays.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Run {
    // Stays at -1 when the command never ran, timed out or died from a signal, so a comparison
    // with a real status then fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // What the log said meanwhile, a line each.
    QStringList log;
};

// The real executable's clock, pinned by the preloaded library that the end-to-end tests use.
constexpr auto fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

} // namespace

// The commands run in this process, as main runs them, with a pinned clock and output and
// errors captured; the real executable where only it shows the behaviour (main's choices,
// signals, the process's own standard output, arguments as bytes, TZ).
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        TestEnvironment::isolate();
        // No running tray answers for these commands.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Qt Test calls this before each test function and before each data row, so a row never sees
    // the settings or repositories of the one before.
    void init();
    void cleanup();

    void jsonFigures_data();
    void jsonFigures();
    void plainFigures();
    void exitStatus_data();
    void exitStatus();
    void helpNamesTheProgram_data();
    void helpNamesTheProgram();
    void authorChoosesWhoseCommitsCount_data();
    void authorChoosesWhoseCommitsCount();
    void restDaysOption_data();
    void restDaysOption();
    void storedSettingsAreReadButNeverWritten_data();
    void storedSettingsAreReadButNeverWritten();
    void withoutRepositoriesExplainsHowToAddOne();
    void gitTimeOutIsReported();
    void unusableSettingsFileIsSaid_data();
    void unusableSettingsFileIsSaid();
    void settingsFolderFollowsTheBaseDirectoryRules();
    void storedFoldersFollowTheRuleOfNamedPaths_data();
    void storedFoldersFollowTheRuleOfNamedPaths();
    void controlCharactersAreShownEscaped();

    // The real executable.
    void programAnswers_data();
    void programAnswers();
    void bareCommandWithoutDesktopPrintsTheFigures();
    void terminatingSignalStopsGitFirst_data();
    void terminatingSignalStopsGitFirst();
    void unknownTimeZoneIsUtc_data();
    void unknownTimeZoneIsUtc();
    void pathsThatAreNotUtf8AreRefused_data();
    void pathsThatAreNotUtf8AreRefused();
    void failedWriteToStandardOutputFails_data();
    void failedWriteToStandardOutputFails();
    void followEndsWithSuccess_data();
    void followEndsWithSuccess();

private:
    using Setup = std::function<void(QProcess&)>;
    using Adjust = std::function<void(CommandEnvironment&)>;
    // In this process, in the working directory (the test's folder when empty).
    Run run(const QStringList& arguments, const QString& workingDirectory = QString(),
            const Adjust& adjust = {});
    // The real executable.
    Run runProgram(const QStringList& arguments, const QString& zone = QStringLiteral("Asia/Tokyo"),
                   const QString& workingDirectory = QString(), const Setup& setup = {}) const;
    // Now, in the zone: the clock the commands run with.
    void pinClock(const char* zone);
    // For runProgram: the program and its git start at `now` whatever the machine's clock
    // says, so that two runs tell the same relative times and a day never turns between a
    // fixture's commits and the run.
    static Setup programClockAt(const QDateTime& now);
    // A settings file tracking the given folders of the test's folder ("!" before a name: not
    // enabled).
    QByteArray trackedSettings(const QStringList& folders) const;
    // The same file is reached both ways: run() hands this path over directly, and the executable
    // is given m_config as XDG_CONFIG_HOME.
    QString settingsFile() const { return m_config + QStringLiteral("/tallowick/defaults.json"); }
    void writeSettings(const QByteArray& bytes) const;
    // A repository with commits on the given local days of the clock's zone (days ago, hour).
    QString repository(const QString& name, const QList<std::pair<int, QTime>>& commits) const;
    // The same for the real executable, in the given zone, by the machine's clock.
    QString repository(const QString& name, const QTimeZone& zone,
                       const QList<std::pair<int, QTime>>& commits) const;
    // The other two overloads end here; they differ in where the zone and today's date come from.
    // The result is an empty string when git could not set up the repository or make a commit.
    QString repository(const QString& name, const QTimeZone& zone, const QDate& today,
                       const QList<std::pair<int, QTime>>& commits) const;
    // A repository whose HEAD is a FIFO: git blocks in its first step there, as on a hung
    // file system.
    QString blockedRepository() const;

    // Replacing the pointer in init() deletes the previous folder with everything in it. By then
    // cleanup() has moved the process out of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_config;
    std::optional<FakeClock> m_clock;
    QString m_previousFolder;
};

void CommandLineTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_config));
    pinClock("Asia/Tokyo");
    // run() changes the working directory of the whole test process and does not change it back,
    // so the starting folder is kept for cleanup().
    m_previousFolder = QDir::currentPath();
}

void CommandLineTest::cleanup() {
    QDir::setCurrent(m_previousFolder);
}

void CommandLineTest::pinClock(const char* zone) {
    // The instant is the machine's present time and just the zone is chosen. Call this before
    // making repositories: the overload without a zone takes both zone and today's date from this
    // clock, and commits made earlier would be placed by the old one.
    m_clock.emplace(QDateTime::currentDateTimeUtc(), QTimeZone(zone));
}

// Builds an environment around the fixture's clock, settings path and two capturing writers, moves
// into the working directory and calls the command directly. If the directory cannot be entered
// the command is not run and exitCode remains -1.
Run CommandLineTest::run(const QStringList& arguments, const QString& workingDirectory,
                         const Adjust& adjust) {
    Run result;
    CommandEnvironment environment;
    environment.clock = &*m_clock;
    environment.settingsPath = settingsFile();
    environment.writeOutput = [&result](const QByteArray& bytes) {
        result.out += bytes;
        return true;
    };
    environment.writeError = [&result](const QString& text) { result.err += text.toUtf8(); };
    // Applied after the defaults, so a test can override any of them: one clears the settings
    // path, another shortens the time git may take.
    if (adjust)
        adjust(environment);
    if (!QDir::setCurrent(workingDirectory.isEmpty() ? m_dir->path() : workingDirectory))
        return result;
    // Created right before the command, so the lines it collects belong to this run and not to the
    // making of the fixture.
    const CapturedLog log;
    // The argument list starts with the program's name, as argv does; the tests pass just what
    // follows it.
    result.exitCode =
        CommandLine::run(QStringList{QStringLiteral("tallowick")} + arguments, environment);
    result.log = log.lines();
    return result;
}

// Returns a step for runProgram's setup argument. It reads TZ from the process environment when it
// is called, so TZ has to be in place by then, which runProgram sees to by calling setup last. The
// moment is copied into the returned function.
CommandLineTest::Setup CommandLineTest::programClockAt(const QDateTime& now) {
    return [now](QProcess& process) {
        QProcessEnvironment env = process.processEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QLatin1String(fakeTimeLibrary));
        // The library reads the moment in the program's zone, which the C library takes for
        // UTC when it does not know it.
        const QTimeZone named(env.value(QStringLiteral("TZ")).toLatin1());
        // For 15:00 in Tokyo with TZ set to Asia/Tokyo the text below becomes "@2027-01-06
        // 15:00:00". With Foo/Bar the zone is invalid, UTC is taken instead, and 00:00:30 UTC is
        // written unchanged. Using the machine's zone here would shift the program's clock by the
        // difference.
        const QTimeZone zone = named.isValid() ? named : QTimeZone::utc();
        env.insert(QStringLiteral("FAKETIME"),
                   u'@' + now.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Timers run on the real monotonic clock.
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // The preloaded library comes before the sanitizer's runtime, which it would refuse.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Options already set are kept and joined with a colon: "a=1" becomes
        // "a=1:verify_asan_link_order=0".
        env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') +
                                                       QStringLiteral("verify_asan_link_order=0"));
        process.setProcessEnvironment(env);
    };
}

// Starts the built executable in a copy of the test's environment with the given zone and the
// test's configuration folder, waits for it and collects both streams. The log member of the
// result stays empty, because the child's log cannot be captured from here.
Run CommandLineTest::runProgram(const QStringList& arguments, const QString& zone,
                                const QString& workingDirectory, const Setup& setup) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    // Without a session bus or a display the child cannot reach the desktop of whoever runs the
    // tests, and the bare command has to take its path for a missing desktop.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? m_dir->path() : workingDirectory);
    process.setProgram(QStringLiteral(TALLOWICK_EXECUTABLE));
    process.setArguments(arguments);
    // Comes last before the start, so it can replace the program, its arguments, its environment
    // or its standard output.
    if (setup)
        setup(process);
    process.start();
    // After two minutes the default Run is returned, whose status of -1 fails the caller's check.
    // Destroying the QProcess then kills the child that is still running.
    if (!process.waitForFinished(120'000))
        return {};
    // exitCode() holds no exit status after death by signal, so that case is mapped to -1 as well.
    // A test that expects 0, 1 or 2 thereby also checks that the program ended by itself.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(),
            process.readAllStandardError(),
            {}};
}

QByteArray CommandLineTest::trackedSettings(const QStringList& folders) const {
    QJsonArray tracked;
    for (const QString& folder : folders) {
        // "!plain" gives the name "plain" with isEnabled false; "plain" gives the same entry
        // enabled.
        const bool enabled = !folder.startsWith(u'!');
        const QString name = enabled ? folder : folder.mid(1);
        tracked.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {"path", m_dir->filePath(name)},
                                   {"name", name},
                                   {"isEnabled", enabled},
                                   {"isAutoDiscovered", false}});
    }
    return QJsonDocument(QJsonObject{{"trackedRepositories", tracked}}).toJson();
}

// Creates the settings folder on the way, so a test that wants no settings must not call this.
// QVERIFY returns from this helper alone: after a failed open the test carries on, with the
// failure recorded. The bytes reach the disk when the QFile is destroyed at the end.
void CommandLineTest::writeSettings(const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString CommandLineTest::repository(const QString& name,
                                    const QList<std::pair<int, QTime>>& commits) const {
    // For commands run in this process: days are counted back from the pinned clock's date in its
    // own zone.
    return repository(name, m_clock->timeZone(), m_clock->today(), commits);
}

QString CommandLineTest::repository(const QString& name, const QTimeZone& zone,
                                    const QList<std::pair<int, QTime>>& commits) const {
    // The date is taken after converting to the zone. At 20:00 UTC on the 5th it is already the
    // 6th in Tokyo, and a commit "0 days ago" has to land on the day the program will call today.
    return repository(name, zone, QDateTime::currentDateTime().toTimeZone(zone).date(), commits);
}

QString CommandLineTest::repository(const QString& name, const QTimeZone& zone, const QDate& today,
                                    const QList<std::pair<int, QTime>>& commits) const {
    GitRepository repo(m_dir->filePath(name));
    if (!repo.init())
        return {};
    QList<QDateTime> times;
    for (const auto& [daysAgo, time] : commits)
        times.append(QDateTime(today.addDays(-daysAgo), time, zone));
    // Callers may list commits in any order, and jsonFigures puts the newest first. Sorting makes
    // each commit newer than its parent, so HEAD is the latest one.
    std::sort(times.begin(), times.end());
    for (const QDateTime& time : times) {
        if (!repo.commitAt(time))
            return {};
    }
    return repo.path();
}

void CommandLineTest::jsonFigures_data() {
    QTest::addColumn<QString>("zone");
    QTest::newRow("east of UTC") << "Asia/Tokyo";
    QTest::newRow("west of UTC") << "America/Los_Angeles";
}

void CommandLineTest::jsonFigures() {
    QFETCH(QString, zone);
    // Replaces the clock from init(), and has to come before the repositories, whose commit times
    // are laid out in this zone.
    pinClock(zone.toLatin1().constData());
    const QTimeZone tz(zone.toLatin1());
    const QTime noon(12, 0);
    // 00:30 and 23:30 lie on other UTC dates than the local day in both zones.
    const QString busy = repository(QStringLiteral("busy"), {{0, noon},
                                                             {1, QTime(0, 30)},
                                                             {1, QTime(23, 30)},
                                                             {3, noon},
                                                             {6, QTime(0, 30)},
                                                             {100, noon}});
    const QString quiet = repository(QStringLiteral("quiet"), {{1, noon}, {9, noon}});
    const QDate today = m_clock->today();

    // The second path takes a detour through its own parent; the row checked at the end must show
    // it in its plain form.
    const Run result = run({QStringLiteral("status"), QStringLiteral("--json"), busy,
                            m_dir->filePath(QStringLiteral("quiet/../quiet"))});
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, result.out.constData());

    // The two repositories together have commits 0, 1, 3, 6, 9 and 100 days ago. Today and
    // yesterday make a run of two, the gap on day 2 ends it, and no longer run exists further
    // back.
    QCOMPARE(json.value("currentStreak").toInteger(), 2);
    QCOMPARE(json.value("longestStreak").toInteger(), 2);
    QCOMPARE(json.value("hasCommittedToday").toBool(), true);
    // Five from "busy" (one today, two yesterday, one each 3 and 6 days ago) and one from "quiet".
    // The week is the last seven days including today, not a calendar week, so the sum does not
    // depend on the weekday the test runs on.
    QCOMPARE(json.value("totalCommitsThisWeek").toInteger(), 6);

    const QJsonArray week = json.value("commitHistory").toArray();
    QCOMPARE(week.size(), 7);
    // Oldest day first: index 0 is six days ago and index 6 is today. Yesterday, at index 5, has
    // the two commits of "busy" at either end of the day plus the noon commit of "quiet". Were
    // days cut by UTC, 00:30 or 23:30 would slip into a neighbouring slot.
    const QList<qint64> expectedWeek{1, 0, 0, 1, 0, 3, 1};
    for (int i = 0; i < 7; ++i) {
        const QJsonObject day = week[i].toObject();
        QCOMPARE(day.value("date").toString(), today.addDays(i - 6).toString(Qt::ISODate));
        QCOMPARE(day.value("commitCount").toInteger(), expectedWeek[i]);
    }

    const QJsonObject year = json.value("yearHistory").toObject();
    // One entry for each day with commits, from both repositories. Days without any are left out,
    // unlike in the week's list, which carries its zeros.
    QCOMPARE(year.size(), 6);
    QCOMPARE(year.value(today.addDays(-1).toString(Qt::ISODate)).toInteger(), 3);
    QCOMPARE(year.value(today.addDays(-100).toString(Qt::ISODate)).toInteger(), 1);
    QCOMPARE(year.value(today.addDays(-9).toString(Qt::ISODate)).toInteger(), 1);

    const QJsonArray rows = json.value("repositoryStats").toArray();
    QCOMPARE(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    QCOMPARE(first.value("path").toString(), busy);
    QCOMPARE(first.value("name").toString(), QStringLiteral("busy"));
    QCOMPARE(first.value("displayName").toString(), QStringLiteral("busy"));
    QCOMPARE(first.value("todayCommits").toInteger(), 1);
    QCOMPARE(first.value("weekCommits").toInteger(), 5);
    // Parsed and compared as an instant, since the text is in UTC: noon in Tokyo is written as
    // 03:00. The check for the final Z keeps a reader from taking it for local time.
    QCOMPARE(QDateTime::fromString(first.value("lastCommitDate").toString(), Qt::ISODateWithMs),
             QDateTime(today, noon, tz));
    QVERIFY(first.value("lastCommitDate").toString().endsWith(u'Z'));
    QCOMPARE(rows[1].toObject().value("path").toString(), quiet);
    QVERIFY(
        QDateTime::fromString(json.value("lastRefresh").toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(result.err.isEmpty());
}

void CommandLineTest::plainFigures() {
    const QString repo = repository(QStringLiteral("proj"), {{0, QTime(9, 0)}, {1, QTime(9, 0)}});
    const Run result = run({QStringLiteral("status"), repo});
    QCOMPARE(result.exitCode, 0);
    const QString text = QString::fromUtf8(result.out);
    // One commit and two commits in the same text cover the singular and the plural form.
    QVERIFY2(text.startsWith(QStringLiteral("Current streak: 2 days\nLongest streak: 2 days\n"
                                            "Today: 1 commit\nThis week: 2 commits\n")),
             qPrintable(text));
    // The text stops after the comma because the time since the last commit follows, and that
    // depends on when the test runs.
    QVERIFY2(text.contains(QStringLiteral("proj  1 today, 2 this week, ")), qPrintable(text));
}

// The statuses in use are 0 for a report or help, 1 when there is nothing to report on, and 2 for
// a command line that cannot be understood. An @ stands for the test's folder, whose name is not
// known until the row runs. An empty inOut or inErr matches any text.
void CommandLineTest::exitStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("inOut");
    QTest::addColumn<QString>("inErr");

    QTest::newRow("help")
        << QStringList{"--help"} << 0
        << "status [--json] [--fresh] [--author EMAIL]... [--rest-days DAYS] [PATH...]"
        << "";
    QTest::newRow("status help") << QStringList{"status", "--help"} << 0 << "--json"
                                 << "";
    QTest::newRow("heatmap help") << QStringList{"heatmap", "--help"} << 0 << "--svg"
                                  << "";
    // Qt's own help option would offer --help-all, which then ran the command.
    QTest::newRow("no help-all") << QStringList{"status", "--help-all"} << 2 << ""
                                 << "Unknown option 'help-all'";
    QTest::newRow("unknown option") << QStringList{"status", "--bogus"} << 2 << ""
                                    << "Unknown option 'bogus'";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                     << "unknown command: frobnicate";
    QTest::newRow("no named path is a repository") << QStringList{"status", "@plain"} << 1 << ""
                                                   << "not a git repository: @plain";
    // One usable path is enough for success: the report covers it, and the other path is still
    // named on standard error.
    QTest::newRow("one of two is a repository")
        << QStringList{"status", "--json", "@repo", "@plain"} << 0 << "\"currentStreak\":1"
        << "not a git repository: @plain";
    QTest::newRow("leading dash after --")
        << QStringList{"status", "--json", "--", "@-dash"} << 0 << "\"name\":\"-dash\""
        << "";
    QTest::newRow("missing folder") << QStringList{"status", "@gone"} << 1 << ""
                                    << "not a git repository: @gone";
    // The folder is a real repository, so the refusal comes from combining it with --follow and
    // not from the path.
    QTest::newRow("follow with a named folder")
        << QStringList{"status", "--waybar", "--follow", "@repo"} << 2 << ""
        << "--follow follows the tracked repositories";
    QTest::newRow("empty author") << QStringList{"status", "--author=", "@repo"} << 2 << ""
                                  << "--author needs an email";
    QTest::newRow("status help names the rest days")
        << QStringList{"status", "--help"} << 0 << "English short weekday names, comma-separated"
        << "";
    // The first day is valid and the second is not; the whole option is then refused and nothing
    // is reported.
    QTest::newRow("no such rest day")
        << QStringList{"status", "--rest-days", "sat,saturday", "@repo"} << 2 << ""
        << "--rest-days: \"saturday\" is no weekday; use mon, tue, wed, thu, fri, sat, sun or none";
    QTest::newRow("rest days without a value")
        << QStringList{"status", "@repo", "--rest-days"} << 2 << ""
        << "Missing value after '--rest-days'";
}

void CommandLineTest::exitStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, inOut);
    QFETCH(QString, inErr);
    // Midnight of today has passed at whatever hour the test runs, so this commit is never in the
    // future and counts for today.
    repository(QStringLiteral("repo"), {{0, QTime(0, 0)}});
    repository(QStringLiteral("-dash"), {{0, QTime(0, 0)}});
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("plain"))));
    for (QString* text : {&inOut, &inErr})
        text->replace(QStringLiteral("@"), m_dir->path() + u'/');
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@"), m_dir->path() + u'/');

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.out).contains(inOut), result.out.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(inErr), result.err.constData());
    QVERIFY(!result.out.contains("help-all"));
    // Someone who pipes the output into another program gets nothing rather than half a report
    // when the command fails.
    if (exitCode != 0)
        QVERIFY(result.out.isEmpty());
    // A usage error is one line that points to the help, not the help itself.
    if (exitCode == 2) {
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.endsWith(" (see --help)\n"), result.err.constData());
    }
}

void CommandLineTest::helpNamesTheProgram_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::newRow("the program") << QStringList{"--help"} << "Usage: tallowick [options] [command]";
    QTest::newRow("status") << QStringList{"status", "--help"}
                            << "Usage: tallowick [options] status [PATH...]";
    QTest::newRow("heatmap") << QStringList{"heatmap", "--help"}
                             << "Usage: tallowick [options] heatmap [PATH...]";
}

// Whatever path started it (the test's own binary here).
void CommandLineTest::helpNamesTheProgram() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    // Compares the first line alone, and in full, so a path in front of the program's name would
    // fail.
    QCOMPARE(QString::fromUtf8(result.out).section(u'\n', 0, 0), usage);
}

// Five commits lie on five successive days, each by the author listed in the test, so each row's
// numbers follow from which days its authors own. With me@x these are yesterday and today, giving
// 2 and 2. An author with a commit just two or three days ago has one in the week and no current
// streak.
void CommandLineTest::authorChoosesWhoseCommitsCount_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<qint64>("week");

    const QByteArray onlyMine = R"({"onlyMyCommits": true, "myEmails": ["a.*@x"]})";
    QTest::newRow("everyone") << QStringList() << QByteArray() << 5ll << 5ll;
    QTest::newRow("one author") << QStringList{"--author", "me@x"} << QByteArray() << 2ll << 2ll;
    QTest::newRow("an author that looks like an option")
        << QStringList{"--author", "--all"} << QByteArray() << 0ll << 1ll;
    QTest::newRow("an author that looks like a pattern")
        << QStringList{"--author=a.*@x"} << QByteArray() << 0ll << 1ll;
    // Adds the commit of two days ago to those of yesterday and today, making an unbroken run of
    // three. If the second option replaced the first, the result would be a streak of 0 and a week
    // of 1.
    QTest::newRow("repeated") << QStringList{"--author", "me@x", "--author", "--all"}
                              << QByteArray() << 3ll << 3ll;
    // git's global user.email is test@example.invalid, the author of the oldest commit.
    QTest::newRow("the stored choice holds for named folders")
        << QStringList() << onlyMine << 0ll << 2ll;
    // The stored addresses own the commits of three and four days ago. They must not be added to
    // those of the option, which would give a week of 4.
    QTest::newRow("--author instead of the stored choice")
        << QStringList{"--author", "me@x"} << onlyMine << 2ll << 2ll;
}

void CommandLineTest::authorChoosesWhoseCommitsCount() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, settings);
    QFETCH(qint64, streak);
    QFETCH(qint64, week);
    const QTimeZone tz = m_clock->timeZone();
    GitRepository repo(m_dir->filePath(QStringLiteral("shared")));
    QVERIFY(repo.init());
    const QDate today = m_clock->today();
    const std::pair<int, const char*> commits[] = {
        {4, ""}, {3, "a.*@x"}, {2, "--all"}, {1, "me@x"}, {0, "me@x"}};
    for (const auto& [daysAgo, email] : commits) {
        repo.setAuthorEmail(QString::fromLatin1(email));
        QVERIFY(repo.commitAt(QDateTime(today.addDays(-daysAgo), QTime(12, 0), tz)));
    }
    if (!settings.isEmpty())
        writeSettings(settings);

    // The options go before the double dash and the path after it, so the value "--all" is read as
    // an author and the path can never be read as an option.
    const Run result = run(QStringList{QStringLiteral("status"), QStringLiteral("--json")} +
                           options + QStringList{QStringLiteral("--"), repo.path()});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("currentStreak").toInteger(), streak);
    QCOMPARE(json.value("totalCommitsThisWeek").toInteger(), week);

    // The heat map counts the same commits: all of them lie within the week.
    const Run heatmap = run(QStringList{QStringLiteral("heatmap")} + options +
                            QStringList{QStringLiteral("--"), repo.path()});
    QCOMPARE(heatmap.exitCode, 0);
    // Picks the first line that mentions active days. If there is none, value(0) is an empty
    // string and the check below fails with the whole output shown.
    const QString totals =
        QString::fromUtf8(heatmap.out).split(u'\n').filter(QStringLiteral(" active day")).value(0);
    QVERIFY2(totals.startsWith(QString::number(week) + QStringLiteral(" commit")),
             heatmap.out.constData());
}

void CommandLineTest::restDaysOption_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("stored"); // none: no key
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");
    QTest::addColumn<QStringList>("inEffect");

    const QStringList none;
    const QStringList weekend{"sat", "sun"};
    // Without rest days the free Saturday and Sunday end the run: today alone makes 1, Thursday
    // and Friday make 2. With both as rest days the gap is bridged and Thursday, Friday and Monday
    // make 3; the rest days themselves add nothing.
    QTest::newRow("none") << none << none << 1ll << 2ll << none;
    QTest::newRow("the weekend") << QStringList{"--rest-days", "sat,sun"} << none << 3ll << 3ll
                                 << weekend;
    QTest::newRow("any case, spaces, a day named twice")
        << QStringList{"--rest-days= SUN ,Sat,sun"} << none << 3ll << 3ll << weekend;
    QTest::newRow("half the weekend is not enough")
        << QStringList{"--rest-days=sun"} << none << 1ll << 2ll << QStringList{"sun"};
    QTest::newRow("the stored ones hold for named folders")
        << none << weekend << 3ll << 3ll << weekend;
    QTest::newRow("none instead of the stored ones")
        << QStringList{"--rest-days", "none"} << weekend << 1ll << 2ll << none;
    QTest::newRow("nothing instead of the stored ones")
        << QStringList{"--rest-days="} << weekend << 1ll << 2ll << none;
    // Thursday and Friday are rest days here and have commits. They still count, or the streak
    // would be 1 instead of 3. The stored Monday must not be merged in, as the list in effect
    // shows.
    QTest::newRow("other ones instead of the stored ones")
        << QStringList{"--rest-days", "wed,thu,fri,sat,sun"} << QStringList{"mon"} << 3ll << 3ll
        << QStringList{"wed", "thu", "fri", "sat", "sun"};
}

// Monday 4 January 2027, commits today and on Thursday and Friday: the weekend between breaks
// the streak unless both its days are rest days.
void CommandLineTest::restDaysOption() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, stored);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QFETCH(QStringList, inEffect);
    // Weekdays decide the outcome, so the date is fixed instead of taken from the machine. It has
    // to be set before the repository is made: 3 and 4 days before this Monday are Friday 1
    // January and Thursday 31 December.
    m_clock.emplace(FakeClock::at("2027-01-04T12:00:00", "Asia/Tokyo"));
    const QString repo = repository(QStringLiteral("repo"),
                                    {{0, QTime(12, 0)}, {3, QTime(12, 0)}, {4, QTime(12, 0)}});
    if (!stored.isEmpty())
        writeSettings(
            QJsonDocument(QJsonObject{{"restDays", QJsonArray::fromStringList(stored)}}).toJson());

    const Run result = run(QStringList{QStringLiteral("status"), QStringLiteral("--json")} +
                           options + QStringList{QStringLiteral("--"), repo});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("currentStreak").toInteger(), current);
    QCOMPARE(json.value("longestStreak").toInteger(), longest);
    // The report gives the days in a settled form: " SUN ,Sat,sun" comes back as sat, sun, in
    // lower case, in week order and without the repeated day.
    QCOMPARE(json.value("restDays").toArray(), QJsonArray::fromStringList(inEffect));
}

void CommandLineTest::storedSettingsAreReadButNeverWritten_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("fromSettings");
    // What standard error says about the file; empty: nothing at all.
    QTest::addColumn<QString>("warning");
    // The stored name differs from the folder's by its capital letter, so the row shows that the
    // name came from the settings and not from the path.
    QTest::newRow("tracked repository")
        << QByteArray(R"({"trackedRepositories": [{"id": "8F0E8B9A-2C55-4C1E-9E1B-0B6C7D5A4F11",)"
                      R"( "path": "@tracked", "name": "Tracked", "isEnabled": true,)"
                      R"( "isAutoDiscovered": false}], "watchedFolders": [{"id":)"
                      R"( "9F0E8B9A-2C55-4C1E-9E1B-0B6C7D5A4F11", "path": "@watched",)"
                      R"( "name": "watched", "isEnabled": true, "maxDepth": 5}]})")
        << true << "";
    // The text lacks its closing brace, so it is no JSON at all and the file as a whole is
    // dropped.
    QTest::newRow("corrupt file falls back to the current folder")
        << QByteArray(R"({"trackedRepositories": [{"id": 3}], "refreshInterval": "x")") << false
        << "defaults.json does not hold a JSON object; its settings are not used";
    // Here the JSON is well formed and the values have the wrong types; the message speaks of some
    // settings, not of the whole file.
    QTest::newRow("wrong types")
        << QByteArray(R"({"trackedRepositories": {}, "notifyOnStreakRisk": 1})") << false
        << "some settings in @config/tallowick/defaults.json cannot be used";
}

void CommandLineTest::storedSettingsAreReadButNeverWritten() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, fromSettings);
    QFETCH(QString, warning);
    warning.replace(QStringLiteral("@"), m_dir->path() + u'/');
    repository(QStringLiteral("tracked"), {{0, QTime(0, 0)}, {1, QTime(0, 0)}});
    const QString here = repository(QStringLiteral("here"), {{0, QTime(0, 0)}});
    // A repository in the watched folder that discovery would find and add.
    repository(QStringLiteral("watched/new"), {{0, QTime(0, 0)}});
    settings.replace("@", (m_dir->path() + u'/').toUtf8());
    writeSettings(settings);
    // Taken after the file is written. Comparing the time as well as the bytes catches a program
    // that writes the same content back.
    const QDateTime modified = QFileInfo(settingsFile()).lastModified();

    const Run result = run({QStringLiteral("status"), QStringLiteral("--json")}, here);

    QCOMPARE(result.exitCode, 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(result.out).object().value("repositoryStats").toArray();
    // A second row would mean that the repository below the watched folder had been searched for
    // and added.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toObject().value("name").toString(),
             fromSettings ? QStringLiteral("Tracked") : QStringLiteral("here"));
    if (warning.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), result.err.constData());
    } else {
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(QString::fromUtf8(result.err).contains(warning), result.err.constData());
    }
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), settings);
    QCOMPARE(QFileInfo(settingsFile()).lastModified(), modified);
    // Nothing may be left beside the file either, such as a backup or a lock.
    QCOMPARE(QDir(QFileInfo(settingsFile()).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("defaults.json")});
}

void CommandLineTest::withoutRepositoriesExplainsHowToAddOne() {
    // The test's folder, used as the working directory here, is not a repository, and no settings
    // exist; there is nothing to fall back on.
    const Run result = run({QStringLiteral("status")});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.contains("tallowick status PATH"), result.err.constData());
    // Nothing is created either.
    QVERIFY(!QFileInfo::exists(m_config + QStringLiteral("/tallowick")));
}

void CommandLineTest::programAnswers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("inOut");
    QTest::addColumn<QString>("inErr");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tallowick 1.0.0\n"
                             << "";
    QTest::newRow("status") << QStringList{"status", "--json", "@repo"} << 0
                            << "\"currentStreak\":1"
                            << "";
    QTest::newRow("usage error") << QStringList{"status", "--bogus"} << 2 << ""
                                 << "Unknown option 'bogus'";
    QTest::newRow("nothing to report on") << QStringList{"status", "@plain"} << 1 << ""
                                          << "not a git repository: @plain";
}

// main's exit statuses and names, and its standard output and error.
void CommandLineTest::programAnswers() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, inOut);
    QFETCH(QString, inErr);
    // The executable runs on the machine's clock here, so the commit is placed by that clock, in
    // the zone runProgram uses by default.
    repository(QStringLiteral("repo"), QTimeZone("Asia/Tokyo"), {{0, QTime(12, 0)}});
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("plain"))));
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@"), m_dir->path() + u'/');
    inErr.replace(QStringLiteral("@"), m_dir->path() + u'/');

    const Run result = runProgram(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.out).contains(inOut), result.out.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(inErr), result.err.constData());
}

// As over ssh: no tray to start, so the figures instead, with one line saying why.
void CommandLineTest::bareCommandWithoutDesktopPrintsTheFigures() {
    if (!QFileInfo::exists(QLatin1String(fakeTimeLibrary)))
        QSKIP("libfaketime is not installed (faketime)");
    const QTimeZone tokyo("Asia/Tokyo");
    // Both runs read the whole report, the last commit's relative time too.
    const QDateTime now(QDate(2027, 1, 6), QTime(15, 0), tokyo);
    // The commit's day comes from the fixed moment and not from the machine's clock, so it is
    // today for the program and the streak is 1.
    const QString repo = repository(QStringLiteral("here"), tokyo, now.date(), {{0, QTime(9, 0)}});
    // The repository is the working directory and no argument is given: the report has to come
    // from the current folder.
    const Run bare = runProgram({}, QStringLiteral("Asia/Tokyo"), repo, programClockAt(now));
    QCOMPARE(bare.exitCode, 0);
    QCOMPARE(bare.err.count('\n'), 1);
    QVERIFY2(bare.err.contains("the tray needs a desktop session"), bare.err.constData());
    const Run status = runProgram({QStringLiteral("status")}, QStringLiteral("Asia/Tokyo"), repo,
                                  programClockAt(now));
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(bare.out.startsWith("Current streak: 1 day"), bare.out.constData());
    // The two outputs must agree byte for byte. The time since the last commit is part of them,
    // which is why both runs start from the same moment.
    QCOMPARE(bare.out, status.out);
}

// Opening a FIFO for reading blocks until someone opens it for writing, and nobody does, so git
// hangs until it is killed. The result is empty if the repository or the FIFO could not be made,
// which callers have to check.
QString CommandLineTest::blockedRepository() const {
    GitRepository repo(m_dir->filePath(QStringLiteral("blocked")));
    if (!repo.init())
        return {};
    const QByteArray head = QFile::encodeName(repo.path() + QStringLiteral("/.git/HEAD"));
    if (!QFile::remove(QString::fromLocal8Bit(head)) || ::mkfifo(head.constData(), 0600) != 0)
        return {};
    return repo.path();
}

void CommandLineTest::terminatingSignalStopsGitFirst_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// git leads a process group of its own, which neither Ctrl-C nor our death reaches.
void CommandLineTest::terminatingSignalStopsGitFirst() {
    QFETCH(int, signalNumber);
    const QString blocked = blockedRepository();
    QVERIFY(!blocked.isEmpty());
    // What the program leaves behind comes to us, whichever part of it started the child.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The setting belongs to the whole test process and would otherwise carry over into later
    // tests; the guard resets it on failing checks too.
    const auto noSubreaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(TALLOWICK_EXECUTABLE), {QStringLiteral("status"), blocked});
    QVERIFY(process.waitForStarted());
    QList<qint64> children;
    // The list is fetched again on each try until the program has started a child. That child
    // cannot finish before it is seen, because it hangs on the FIFO.
    QTRY_VERIFY_WITH_TIMEOUT(!(children = ProcessProbe::childrenOf(process.processId())).isEmpty(),
                             30'000);
    const qint64 git = children.first();

    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30'000));
    // Looked at as soon as the program is gone: git has to be dead by then. The result is stored
    // first so that a surviving git can be killed before the check fails and returns.
    const bool gitDead = ProcessProbe::isDead(git);
    if (!gitDead)
        ::kill(pid_t(git), SIGKILL);
    QVERIFY(gitDead);
    QStringList leftBehind;
    // Processes orphaned by the program have become children of this one. Any still alive is
    // recorded by its command line, whose arguments /proc separates with NUL bytes, then killed
    // and reaped so that it does not outlive the test.
    for (const qint64 child : ProcessProbe::childrenOf(QCoreApplication::applicationPid())) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
        if (!ProcessProbe::isDead(child) && commandLine.open(QIODevice::ReadOnly))
            leftBehind.append(QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' ')));
        ::kill(pid_t(child), SIGKILL);
        ::waitpid(pid_t(child), nullptr, 0);
    }
    QVERIFY2(leftBehind.isEmpty(), qPrintable(leftBehind.join(u' ')));
    // After death by signal QProcess gives the signal's number as the exit code. The program must
    // therefore end by the signal itself, so its parent can tell that it was interrupted; a plain
    // exit with some status would fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signalNumber);
}

void CommandLineTest::gitTimeOutIsReported() {
    const QString blocked = blockedRepository();
    QVERIFY(!blocked.isEmpty());
    // One second replaces the usual limit to keep the test short. The same figure must turn up in
    // the message below.
    const Run result =
        run({QStringLiteral("status"), blocked}, QString(),
            [](CommandEnvironment& environment) { environment.responseTimeout = 1s; });
    const QString log = result.log.join(u'\n');
    QVERIFY2(log.contains(QStringLiteral("Error processing repo ") + blocked +
                          QStringLiteral(": not responding: git gave no answer in 1 s")),
             qPrintable(log));
    // A repository that does not answer is still a repository; calling it none would send the user
    // after the wrong cause.
    QVERIFY2(!result.err.contains("not a git repository"), result.err.constData());
}

void CommandLineTest::unusableSettingsFileIsSaid_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    // A FIFO blocked the open for ever; /dev/zero read until memory ran out.
    QTest::newRow("FIFO") << "fifo"
                          << "is not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "is not a regular file";
    QTest::newRow("too large") << "large"
                               << "is larger than 64 MiB";
    // The text for the error is taken from the C library at run time instead of being spelled out,
    // as its wording is not the test's concern.
    QTest::newRow("cannot be read")
        << "blocked"
        << QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

// Puts something unusable where the settings file belongs, according to the kind, then expects the
// report to go on without settings. A program that simply opened the path would hang on the FIFO
// row instead of failing.
void CommandLineTest::unusableSettingsFileIsSaid() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    const QString here = repository(QStringLiteral("here"), {{0, QTime(0, 0)}});
    const QString folder = m_config + QStringLiteral("/tallowick");
    const QByteArray file = QFile::encodeName(settingsFile());
    if (kind == QLatin1String("blocked")) {
        // A file where the folder should be: the open fails, even for root.
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(file.constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QCOMPARE(::symlink("/dev/zero", file.constData()), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(settingsFile()));
    } else if (kind == QLatin1String("large")) {
        writeSettings("{}");
        // Grows the two-byte file to 67,108,865 bytes, one more than 64 MiB and so the smallest
        // size that is refused. The added part is a hole, which takes next to no disk space on
        // common file systems.
        QCOMPARE(::truncate(file.constData(), 64 * 1024 * 1024 + 1), 0);
    }

    const Run result = run({QStringLiteral("status"), QStringLiteral("--json")}, here);

    // Said in one line; the current folder is reported as without settings.
    QCOMPARE(result.exitCode, 0);
    // The whole of standard error is compared, so a second warning about the same file would fail
    // as well.
    QCOMPARE(result.err, QStringLiteral("tallowick: the settings file %1 %2; its settings are not "
                                        "used\n")
                             .arg(settingsFile(), problem)
                             .toUtf8());
    const QJsonArray rows =
        QJsonDocument::fromJson(result.out).object().value("repositoryStats").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toObject().value("name").toString(), QStringLiteral("here"));
}

void CommandLineTest::settingsFolderFollowsTheBaseDirectoryRules() {
    const QString here = repository(QStringLiteral("here"), {{0, QTime(0, 0)}});
    repository(QStringLiteral("tracked"), {{0, QTime(0, 0)}});
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/tallowick")));
    QFile inHome(home + QStringLiteral("/.config/tallowick/defaults.json"));
    QVERIFY(inHome.open(QIODevice::WriteOnly));
    inHome.write(trackedSettings({QStringLiteral("tracked")}));
    // Closing writes out the buffered bytes; the command run below would otherwise find an empty
    // file.
    inHome.close();
    // A relative XDG_CONFIG_HOME is ignored: the home's .config holds the settings.
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", previousHome);
        qputenv("XDG_CONFIG_HOME", previousConfig);
    });
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", "relative");
    // run() normally names the settings file itself. Clearing the path makes the command work it
    // out from HOME and XDG_CONFIG_HOME, the two variables changed above.
    const Run result =
        run({QStringLiteral("status"), QStringLiteral("--json")}, here,
            [](CommandEnvironment& environment) { environment.settingsPath.clear(); });
    QCOMPARE(result.exitCode, 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(result.out).object().value("repositoryStats").toArray();
    QCOMPARE(rows.size(), 1);
    // The name "here" would mean that no settings were found and the current folder was used
    // instead.
    QCOMPARE(rows[0].toObject().value("name").toString(), QStringLiteral("tracked"));
}

void CommandLineTest::storedFoldersFollowTheRuleOfNamedPaths_data() {
    QTest::addColumn<QStringList>("tracked");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("errors");

    const QString here = QStringLiteral("here");
    QTest::newRow("one of two is a repository")
        << QStringList{"repo", "plain"} << here << 0 << QStringList{"repo"}
        << QStringList{"not a git repository: @plain"};
    // Both folders are named in the errors, in the order they are stored. The working directory is
    // a repository, yet it is not used as a substitute: folders were tracked, even if none of them
    // works.
    QTest::newRow("none is a repository")
        << QStringList{"plain", "gone"} << here << 1 << QStringList()
        << QStringList{"not a git repository: @plain", "not a git repository: @gone"};
    QTest::newRow("a disabled folder is not looked at")
        << QStringList{"repo", "!plain"} << here << 0 << QStringList{"repo"} << QStringList();
    // With every tracked folder disabled the program behaves as if none were stored and turns to
    // the current folder.
    QTest::newRow("only disabled folders: the current folder")
        << QStringList{"!repo"} << here << 0 << QStringList{"here"} << QStringList();
    QTest::newRow("only disabled folders, outside a repository")
        << QStringList{"!repo"} << "plain" << 1 << QStringList()
        << QStringList{"tallowick status PATH"};
}

void CommandLineTest::storedFoldersFollowTheRuleOfNamedPaths() {
    QFETCH(QStringList, tracked);
    QFETCH(QString, workingDirectory);
    QFETCH(int, exitCode);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, errors);
    repository(QStringLiteral("here"), {{0, QTime(0, 0)}});
    repository(QStringLiteral("repo"), {{0, QTime(0, 0)}});
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("plain"))));
    writeSettings(trackedSettings(tracked));

    const Run result = run({QStringLiteral("status"), QStringLiteral("--json")},
                           m_dir->filePath(workingDirectory));

    QCOMPARE(result.exitCode, exitCode);
    QStringList names;
    for (const QJsonValue row :
         QJsonDocument::fromJson(result.out).object().value("repositoryStats").toArray())
        names.append(row.toObject().value("name").toString());
    // The order of the rows is not under test, so the names are sorted; the expected lists have to
    // be in sorted order too.
    names.sort();
    QCOMPARE(names, rows);
    if (exitCode != 0)
        QVERIFY(result.out.isEmpty());
    const QStringList lines = QString::fromUtf8(result.err).split(u'\n', Qt::SkipEmptyParts);
    // Checked before the loop, which reads lines by the index of the expected errors and would run
    // past the end if one were missing.
    QCOMPARE(lines.size(), errors.size());
    for (qsizetype i = 0; i < errors.size(); ++i) {
        const QString expected = errors[i].replace(QStringLiteral("@"), m_dir->path() + u'/');
        QVERIFY2(lines[i].contains(expected), qPrintable(lines[i]));
    }
}

void CommandLineTest::unknownTimeZoneIsUtc_data() {
    QTest::addColumn<QString>("zone");
    QTest::newRow("unknown name") << "Foo/Bar";
    QTest::newRow("removed zone") << "US/Pacific-New";
    QTest::newRow("trailing space") << "Asia/Tokyo ";
}

void CommandLineTest::unknownTimeZoneIsUtc() {
    QFETCH(QString, zone);
    if (!QFileInfo::exists(QLatin1String(fakeTimeLibrary)))
        QSKIP("libfaketime is not installed (faketime)");
    // Half a minute after midnight UTC. In a zone west of UTC, as the removed one was, it would
    // still be 5 January, so a program that worked in such a zone would end the week on the wrong
    // day.
    const QDateTime now(QDate(2027, 1, 6), QTime(0, 0, 30), QTimeZone::utc());
    const QString repo = repository(QStringLiteral("repo"), QTimeZone::utc(), now.date(),
                                    {{1, QTime(12, 0)}, {0, QTime(0, 0)}});
    const Run result = runProgram({QStringLiteral("status"), QStringLiteral("--json"), repo}, zone,
                                  QString(), programClockAt(now));

    // Every figure was zero and every date empty; UTC is what git and the C library take.
    QCOMPARE(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("currentStreak").toInteger(), 2);
    const QJsonArray week = json.value("commitHistory").toArray();
    QCOMPARE(week.size(), 7);
    QCOMPARE(week[6].toObject().value("date").toString(), now.date().toString(Qt::ISODate));
    // The whole of standard error again: the message comes once, with the name as given, trailing
    // space included.
    QCOMPARE(result.err,
             QStringLiteral("Unknown time zone \"%1\" in TZ; using UTC\n").arg(zone).toUtf8());
}

void CommandLineTest::pathsThatAreNotUtf8AreRefused_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // $1 is the test's folder; \377 is a byte that never occurs in UTF-8. Text read such a
    // path as U+FFFD and called it "not a git repository".
    QTest::newRow("named path")
        << R"sh(exec "$0" status "$1/bad$(printf '\377')")sh" << 2
        << R"(cannot use "@bad\xff": it is not valid UTF-8, so Tallowick cannot represent this path)";
    // A folder the program merely starts in is not a mistake in the command line, so the status is
    // 1 here and 2 for a named path.
    QTest::newRow("current folder")
        << R"sh(cd "$1/bad$(printf '\377')" && exec "$0" status)sh" << 1
        << R"(the current folder "@bad\xff" is not valid UTF-8, so Tallowick cannot represent )"
           R"(its path)";
    QTest::newRow("relative path below the current folder")
        << R"sh(cd "$1/bad$(printf '\377')" && exec "$0" status --json . /)sh" << 1
        << R"(the current folder "@bad\xff" is not valid UTF-8)";
}

void CommandLineTest::pathsThatAreNotUtf8AreRefused() {
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The name is put together as bytes, because the last one has no counterpart in a QString and
    // could not be passed through one.
    const QByteArray bad = QFile::encodeName(m_dir->path()) + "/bad\xff";
    QCOMPARE(::mkdir(bad.constData(), 0700), 0);
    // QTemporaryDir cannot name it to remove it.
    const auto removeBad = qScopeGuard([&bad] { ::rmdir(bad.constData()); });

    const Run result =
        runProgram({}, QStringLiteral("Asia/Tokyo"), QString(), [&](QProcess& process) {
            process.setProgram(QStringLiteral("/bin/sh"));
            // QProcess takes its arguments as QStrings, so the shell builds the stray byte with
            // printf. After -c and the script come the values of $0, the executable, and $1, the
            // test's folder. Each script uses exec, so the status seen here is the program's own.
            process.setArguments({QStringLiteral("-c"), script,
                                  QStringLiteral(TALLOWICK_EXECUTABLE), m_dir->path()});
        });
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.count('\n'), 1);
    error.replace(QStringLiteral("@"), m_dir->path() + u'/');
    QVERIFY2(QString::fromUtf8(result.err).contains(error), result.err.constData());
}

void CommandLineTest::controlCharactersAreShownEscaped() {
    // Clears the screen, sets the terminal's title and starts a row of its own.
    const QString name = QStringLiteral("x\x1b[2J\x1b]0;owned\x07\nfake  9 today\u0085");
    const QString repo = repository(name, {{0, QTime(0, 0)}});
    const QString plain = m_dir->filePath(QStringLiteral("plain\x1b[2J"));
    QVERIFY(QDir().mkpath(plain));

    const Run result = run({QStringLiteral("status"), repo, plain});

    QCOMPARE(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    // Each control character has to appear as visible text, the line break included, so the
    // made-up row stays part of the name and the real counts follow it.
    QVERIFY2(out.contains(QStringLiteral("\nx\\x1b[2J\\x1b]0;owned\\x07\\nfake  9 today\\u0085  1 "
                                         "today, 1 this week, ")),
             qPrintable(out));
    QCOMPARE(
        QString::fromUtf8(result.err),
        QStringLiteral("tallowick: not a git repository: %1/plain\\x1b[2J\n").arg(m_dir->path()));
    for (const QByteArray& stream : {result.out, result.err}) {
        // The cast keeps bytes above 0x7f, which are negative where char is signed, from failing
        // the comparison.
        for (const char c : stream)
            QVERIFY2(c == '\n' || uchar(c) >= 0x20, stream.constData());
        // U+0085 is a control character too, but its UTF-8 bytes, 0xc2 and 0x85, both pass the
        // loop above and need a check of their own.
        QVERIFY(!stream.contains("\xc2\x85"));
    }
}

void CommandLineTest::failedWriteToStandardOutputFails_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("closedPipe");
    QTest::newRow("status to /dev/full") << QStringList{"status", "@repo"} << false;
    QTest::newRow("status to a closed pipe") << QStringList{"status", "--json", "@repo"} << true;
    QTest::newRow("help to /dev/full") << QStringList{"--help"} << false;
}

void CommandLineTest::failedWriteToStandardOutputFails() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, closedPipe);
    const QString repo =
        repository(QStringLiteral("repo"), QTimeZone("Asia/Tokyo"), {{0, QTime(0, 0)}});
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@repo"), repo);

    int ends[2];
    // Close-on-exec keeps both descriptors out of the program. With the read end closed before the
    // start, the program's first write finds no reader, whatever the timing.
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const Run result =
        runProgram(arguments, QStringLiteral("Asia/Tokyo"), QString(), [&](QProcess& process) {
            if (!closedPipe) {
                // Each write to this device fails as if the disk were full, while opening it
                // succeeds.
                process.setStandardOutputFile(QStringLiteral("/dev/full"));
                return;
            }
            // Standard output is a pipe nobody reads any more.
            const int writeEnd = ends[1];
            // Runs in the child between fork and exec. The copy made by dup2 does not inherit
            // close-on-exec, so it survives as standard output while the pipe's own descriptors
            // are closed.
            process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        });
    ::close(ends[1]);

    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process.
    // runProgram would report that as -1, so a status of 1 shows that the program noticed the
    // failure and ended by itself.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.startsWith("tallowick: cannot write to standard output: "),
             result.err.constData());
}

void CommandLineTest::followEndsWithSuccess_data() {
    QTest::addColumn<int>("signalNumber");
    // 0: the reader closes the pipe instead.
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    // With no signal sent, the program has to find out by itself that its reader has gone.
    QTest::newRow("closed pipe") << 0;
}

// A status bar stops the line it follows, or goes away; neither is a failure.
void CommandLineTest::followEndsWithSuccess() {
    QFETCH(int, signalNumber);
    QVERIFY(!repository(QStringLiteral("repo"), QTimeZone("Asia/Tokyo"), {{0, QTime(12, 0)}})
                 .isEmpty());
    writeSettings(trackedSettings({QStringLiteral("repo")}));
    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const int writeEnd = ends[1];
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Tokyo"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir->path());
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    process.start(
        QStringLiteral(TALLOWICK_EXECUTABLE),
        {QStringLiteral("status"), QStringLiteral("--waybar"), QStringLiteral("--follow")});
    // Once the child has its copy, this process closes its own write end. While that stayed open,
    // the loop below would never see the end of the pipe if the program died before printing a
    // line.
    QVERIFY(process.waitForStarted());
    ::close(writeEnd);
    // Closes the read end unless the test already has, and stops the program if a check failed
    // while it was still following. Following has no end of its own, so it would otherwise run on.
    const auto cleanUp = qScopeGuard([&] {
        if (ends[0] >= 0)
            ::close(ends[0]);
        process.kill();
        process.waitForFinished();
    });

    // The first line, then quiet.
    QByteArray line;
    char c = 0;
    // Reads byte by byte to stop right at the line's end. The loop also ends when the pipe is
    // closed or the read fails, and the check after it then shows what had arrived.
    while (!line.endsWith('\n') && ::read(ends[0], &c, 1) == 1)
        line.append(c);
    QVERIFY2(line.startsWith("{\"alt\":\"committed\""), line.constData());

    // The first line has been read, so the program is known to be up and following before it is
    // told to stop.
    if (signalNumber != 0) {
        ::kill(pid_t(process.processId()), signalNumber);
    } else {
        ::close(ends[0]);
        // Marks the descriptor as closed; the guard would otherwise close the same number again,
        // which might belong to another file by then.
        ends[0] = -1;
    }
    QVERIFY(process.waitForFinished(30'000));
    // The opposite of an interrupted status run, which has to die by the signal: here the same
    // SIGINT and SIGTERM must lead to an ordinary exit with status 0.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
