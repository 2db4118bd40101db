#include "GitRepository.h"
#include "ProcessProbe.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <signal.h>
#include <sys/stat.h>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// Runs the real executable, as a terminal, a status bar or a script would.
class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    void init();

    void jsonFigures_data();
    void jsonFigures();
    void plainFigures();
    void exitStatus_data();
    void exitStatus();
    void authorChoosesWhoseCommitsCount_data();
    void authorChoosesWhoseCommitsCount();
    void storedSettingsAreReadButNeverWritten_data();
    void storedSettingsAreReadButNeverWritten();
    void withoutRepositoriesExplainsHowToAddOne();
    void bareCommandWithoutDesktopPrintsTheFigures();
    void terminatingSignalStopsGitFirst_data();
    void terminatingSignalStopsGitFirst();
    void gitTimeOutIsReported();

private:
    Run run(const QStringList& arguments, const QString& zone = QStringLiteral("Asia/Tokyo"),
            const QString& workingDirectory = QString()) const;
    QString settingsFile() const { return m_config + QStringLiteral("/tallowick/defaults.json"); }
    void writeSettings(const QByteArray& bytes) const;
    // A repository with commits on the given local days of the zone (days ago, hour).
    QString repository(const QString& name, const QTimeZone& zone,
                       const QList<std::pair<int, QTime>>& commits) const;
    // A repository whose HEAD is a FIFO: git blocks in its first step there, as on a hung
    // file system.
    QString blockedRepository() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_config;
};

void CommandLineTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_config));
}

Run CommandLineTest::run(const QStringList& arguments, const QString& zone,
                         const QString& workingDirectory) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? m_dir->path() : workingDirectory);
    process.start(QStringLiteral(TALLOWICK_EXECUTABLE), arguments);
    if (!process.waitForFinished(120'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

void CommandLineTest::writeSettings(const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString CommandLineTest::repository(const QString& name, const QTimeZone& zone,
                                    const QList<std::pair<int, QTime>>& commits) const {
    GitRepository repo(m_dir->filePath(name));
    if (!repo.init())
        return {};
    const QDate today = QDateTime::currentDateTime().toTimeZone(zone).date();
    QList<QDateTime> times;
    for (const auto& [daysAgo, time] : commits)
        times.append(QDateTime(today.addDays(-daysAgo), time, zone));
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
    const QTimeZone tz(zone.toLatin1());
    const QTime noon(12, 0);
    // 00:30 and 23:30 lie on other UTC dates than the local day in both zones.
    const QString busy = repository(QStringLiteral("busy"), tz,
                                    {{0, noon},
                                     {1, QTime(0, 30)},
                                     {1, QTime(23, 30)},
                                     {3, noon},
                                     {6, QTime(0, 30)},
                                     {100, noon}});
    const QString quiet = repository(QStringLiteral("quiet"), tz, {{1, noon}, {9, noon}});
    const QDate today = QDateTime::currentDateTime().toTimeZone(tz).date();

    const Run result = run({QStringLiteral("status"), QStringLiteral("--json"), busy,
                            m_dir->filePath(QStringLiteral("quiet/../quiet"))},
                           zone);
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(result.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, result.out.constData());

    QCOMPARE(json.value("currentStreak").toInteger(), 2);
    QCOMPARE(json.value("longestStreak").toInteger(), 2);
    QCOMPARE(json.value("hasCommittedToday").toBool(), true);
    QCOMPARE(json.value("totalCommitsThisWeek").toInteger(), 6);

    const QJsonArray week = json.value("commitHistory").toArray();
    QCOMPARE(week.size(), 7);
    const QList<qint64> expectedWeek{1, 0, 0, 1, 0, 3, 1};
    for (int i = 0; i < 7; ++i) {
        const QJsonObject day = week[i].toObject();
        QCOMPARE(day.value("date").toString(), today.addDays(i - 6).toString(Qt::ISODate));
        QCOMPARE(day.value("commitCount").toInteger(), expectedWeek[i]);
    }

    const QJsonObject year = json.value("yearHistory").toObject();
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
    QCOMPARE(QDateTime::fromString(first.value("lastCommitDate").toString(), Qt::ISODateWithMs),
             QDateTime(today, noon, tz));
    QVERIFY(first.value("lastCommitDate").toString().endsWith(u'Z'));
    QCOMPARE(rows[1].toObject().value("path").toString(), quiet);
    QVERIFY(
        QDateTime::fromString(json.value("lastRefresh").toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(result.err.isEmpty());
}

void CommandLineTest::plainFigures() {
    const QTimeZone tz("Asia/Tokyo");
    const QString repo =
        repository(QStringLiteral("proj"), tz, {{0, QTime(9, 0)}, {1, QTime(9, 0)}});
    const Run result = run({QStringLiteral("status"), repo});
    QCOMPARE(result.exitCode, 0);
    const QString text = QString::fromUtf8(result.out);
    QVERIFY2(text.startsWith(QStringLiteral("Current streak: 2 days\nLongest streak: 2 days\n"
                                            "Today: 1 commit\nThis week: 2 commits\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("proj  1 today, 2 this week, ")), qPrintable(text));
}

void CommandLineTest::exitStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("inOut");
    QTest::addColumn<QString>("inErr");

    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "status [--json] [--author EMAIL]... [PATH...]"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tallowick 1.0.0\n"
                             << "";
    QTest::newRow("unknown option") << QStringList{"status", "--bogus"} << 2 << ""
                                    << "Unknown option 'bogus'";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << ""
                                     << "unknown command: frobnicate";
    QTest::newRow("no named path is a repository") << QStringList{"status", "@plain"} << 1 << ""
                                                   << "not a git repository: @plain";
    QTest::newRow("one of two is a repository")
        << QStringList{"status", "--json", "@repo", "@plain"} << 0 << "\"currentStreak\":1"
        << "not a git repository: @plain";
    QTest::newRow("leading dash after --")
        << QStringList{"status", "--json", "--", "@-dash"} << 0 << "\"name\":\"-dash\""
        << "";
    QTest::newRow("missing folder") << QStringList{"status", "@gone"} << 1 << ""
                                    << "not a git repository: @gone";
    QTest::newRow("empty author") << QStringList{"status", "--author=", "@repo"} << 2 << ""
                                  << "--author needs an email";
}

void CommandLineTest::exitStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, inOut);
    QFETCH(QString, inErr);
    const QTimeZone tz("Asia/Tokyo");
    repository(QStringLiteral("repo"), tz, {{0, QTime(0, 0)}});
    repository(QStringLiteral("-dash"), tz, {{0, QTime(0, 0)}});
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("plain"))));
    for (QString* text : {&inOut, &inErr})
        text->replace(QStringLiteral("@"), m_dir->path() + u'/');
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@"), m_dir->path() + u'/');

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.out).contains(inOut), result.out.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(inErr), result.err.constData());
    if (exitCode != 0)
        QVERIFY(result.out.isEmpty());
}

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
    QTest::newRow("repeated") << QStringList{"--author", "me@x", "--author", "--all"}
                              << QByteArray() << 3ll << 3ll;
    // git's global user.email is test@example.invalid, the author of the oldest commit.
    QTest::newRow("the stored choice holds for named folders")
        << QStringList() << onlyMine << 0ll << 2ll;
    QTest::newRow("--author instead of the stored choice")
        << QStringList{"--author", "me@x"} << onlyMine << 2ll << 2ll;
}

void CommandLineTest::authorChoosesWhoseCommitsCount() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, settings);
    QFETCH(qint64, streak);
    QFETCH(qint64, week);
    const QTimeZone tz("Asia/Tokyo");
    GitRepository repo(m_dir->filePath(QStringLiteral("shared")));
    QVERIFY(repo.init());
    const QDate today = QDateTime::currentDateTime().toTimeZone(tz).date();
    const std::pair<int, const char*> commits[] = {
        {4, ""}, {3, "a.*@x"}, {2, "--all"}, {1, "me@x"}, {0, "me@x"}};
    for (const auto& [daysAgo, email] : commits) {
        repo.setAuthorEmail(QString::fromLatin1(email));
        QVERIFY(repo.commitAt(QDateTime(today.addDays(-daysAgo), QTime(12, 0), tz)));
    }
    if (!settings.isEmpty())
        writeSettings(settings);

    const Run result = run(QStringList{QStringLiteral("status"), QStringLiteral("--json")} +
                           options + QStringList{QStringLiteral("--"), repo.path()});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("currentStreak").toInteger(), streak);
    QCOMPARE(json.value("totalCommitsThisWeek").toInteger(), week);
}

void CommandLineTest::storedSettingsAreReadButNeverWritten_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("tracked repository")
        << QByteArray(R"({"trackedRepositories": [{"id": "8F0E8B9A-2C55-4C1E-9E1B-0B6C7D5A4F11",)"
                      R"( "path": "@tracked", "name": "Tracked", "isEnabled": true,)"
                      R"( "isAutoDiscovered": false}], "watchedFolders": [{"id":)"
                      R"( "9F0E8B9A-2C55-4C1E-9E1B-0B6C7D5A4F11", "path": "@watched",)"
                      R"( "name": "watched", "isEnabled": true, "maxDepth": 5}]})")
        << true;
    QTest::newRow("corrupt file falls back to the current folder")
        << QByteArray(R"({"trackedRepositories": [{"id": 3}], "refreshInterval": "x")") << false;
    QTest::newRow("wrong types") << QByteArray(
                                        R"({"trackedRepositories": {}, "notifyOnStreakRisk": 1})")
                                 << false;
}

void CommandLineTest::storedSettingsAreReadButNeverWritten() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, fromSettings);
    const QTimeZone tz("Asia/Tokyo");
    repository(QStringLiteral("tracked"), tz, {{0, QTime(0, 0)}, {1, QTime(0, 0)}});
    const QString here = repository(QStringLiteral("here"), tz, {{0, QTime(0, 0)}});
    // A repository in the watched folder that discovery would find and add.
    repository(QStringLiteral("watched/new"), tz, {{0, QTime(0, 0)}});
    settings.replace("@", (m_dir->path() + u'/').toUtf8());
    writeSettings(settings);
    const QDateTime modified = QFileInfo(settingsFile()).lastModified();

    const Run result = run({QStringLiteral("status"), QStringLiteral("--json")},
                           QStringLiteral("Asia/Tokyo"), here);

    QCOMPARE(result.exitCode, 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(result.out).object().value("repositoryStats").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toObject().value("name").toString(),
             fromSettings ? QStringLiteral("Tracked") : QStringLiteral("here"));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), settings);
    QCOMPARE(QFileInfo(settingsFile()).lastModified(), modified);
    QCOMPARE(QDir(QFileInfo(settingsFile()).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("defaults.json")});
}

void CommandLineTest::withoutRepositoriesExplainsHowToAddOne() {
    const Run result = run({QStringLiteral("status")});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.contains("tallowick status PATH"), result.err.constData());
    // Nothing is created either.
    QVERIFY(!QFileInfo::exists(m_config + QStringLiteral("/tallowick")));
}

// As over ssh: no tray to start, so the figures instead, with one line saying why.
void CommandLineTest::bareCommandWithoutDesktopPrintsTheFigures() {
    const QString repo =
        repository(QStringLiteral("here"), QTimeZone("Asia/Tokyo"), {{0, QTime(9, 0)}});
    const Run bare = run({}, QStringLiteral("Asia/Tokyo"), repo);
    QCOMPARE(bare.exitCode, 0);
    QCOMPARE(bare.err.count('\n'), 1);
    QVERIFY2(bare.err.contains("the tray needs a desktop session"), bare.err.constData());
    const Run status = run({QStringLiteral("status")}, QStringLiteral("Asia/Tokyo"), repo);
    QCOMPARE(status.exitCode, 0);
    QVERIFY(bare.out.startsWith("Current streak: 1 day"));
    QCOMPARE(bare.out, status.out);
}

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
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(TALLOWICK_EXECUTABLE), {QStringLiteral("status"), blocked});
    QVERIFY(process.waitForStarted());
    QList<qint64> children;
    QTRY_VERIFY_WITH_TIMEOUT(!(children = ProcessProbe::childrenOf(process.processId())).isEmpty(),
                             30'000);
    const qint64 git = children.first();

    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30'000));
    const bool gitDead = ProcessProbe::isDead(git);
    if (!gitDead)
        ::kill(pid_t(git), SIGKILL);
    QVERIFY(gitDead);
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signalNumber);
}

void CommandLineTest::gitTimeOutIsReported() {
    const QString blocked = blockedRepository();
    QVERIFY(!blocked.isEmpty());
    // The real time limit: a minute.
    const Run result = run({QStringLiteral("status"), blocked});
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(err.contains(QStringLiteral("Error processing repo ") + blocked +
                          QStringLiteral(": git timed out after 60 s\n")),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("not a git repository")), qPrintable(err));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
