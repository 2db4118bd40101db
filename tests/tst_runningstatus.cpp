/*
 * Runs the status command inside the test process against a real tray program on a private D-Bus
 * session bus, and checks what it prints and whether the figures came from the tray or from a
 * refresh of its own. initTestCase builds a repository, a settings file and a second machine's
 * file, then starts the tray; the test slots go through status(), or through a follower fed by a
 * capturing environment. The slots share one repository and one tray process and Qt Test runs them
 * in the order declared, so commits made by one are counted by those after it. A slot that kills,
 * stops or replaces the tray has to bring it back before it ends.
 */
#include "FakeClock.h"
#include "GitRepository.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "cli/CommandEnvironment.h"
#include "cli/CommandLine.h"
#include "cli/StatusFollower.h"
#include "cli/StatusReport.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/BusCall.h"
#include "platform/DefaultsStore.h"
#include "streak/MachineFile.h"
#include "streak/StatusSnapshot.h"
#include "streak/StreakManager.h"
#include "tray/PublishedFigures.h"
#include "tray/SingleInstance.h"
#include "watch/RepositoryWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <functional>

#include <signal.h>

namespace {

// What one run of the command left behind. The exit code starts at -1, so a run that never set it
// cannot pass for a success, which is 0.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Receives the figures' PropertiesChanged signals.
class ChangeListener : public QObject {
    Q_OBJECT

public:
    // Every property announced so far, at its latest value.
    QVariantMap last;

Q_SIGNALS:
    void changed();

public Q_SLOTS:
    // The parameters follow the standard PropertiesChanged signal: interface, changed values,
    // names of invalidated properties. The last list is ignored. Values add up over several
    // signals, a newer one replacing the older under the same name.
    void propertiesChanged(const QString& interface, const QVariantMap& changedProperties,
                           const QStringList&) {
        // An object sends this one signal for whichever of its interfaces changed, so the ones for
        // other interfaces are dropped here.
        if (interface != QLatin1String(FiguresOnBus::interfaceName))
            return;
        for (auto it = changedProperties.cbegin(); it != changedProperties.cend(); ++it)
            last.insert(it.key(), it.value());
        Q_EMIT changed();
    }
};

// Figures of the right interface that lack most properties: never half of them and half a
// refresh's.
class PartialFigures : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tallowick.Tallowick.Streak")
    Q_PROPERTY(qlonglong CurrentStreak READ currentStreak)
    Q_PROPERTY(QString SettingsFile READ settingsFile)

public:
    explicit PartialFigures(QString settingsFile)
        : m_settingsFile(std::move(settingsFile)) {}
    // Far from the 2 days the repository really has, so a command that took this value over would
    // fail the streak check.
    qlonglong currentStreak() const { return 99; }
    // The command's own settings path, so these figures cannot be turned down for belonging to
    // other settings; what is left to object to is the missing properties.
    QString settingsFile() const { return m_settingsFile; }

private:
    QString m_settingsFile;
};

// What the tray publishes when it tracks nothing, refreshed.
struct EmptyTray {
    // The order of these members matters: each is built from references to ones above it, and C++
    // initialises them as declared and destroys them in reverse.
    DefaultsStore store{QString(), DefaultsStore::Mode::ReadOnly};
    AppSettings settings{store};
    GitService git;
    StreakManager manager{git, settings, nullptr, Clock::system(), StreakManager::Schedule::None};
    PublishedFigures figures;

    explicit EmptyTray(const QString& settingsFile)
        : figures(manager, settingsFile) {
        // Waits in a nested event loop until the refresh is done, so the figures are those of a
        // finished refresh as soon as the constructor returns.
        QCoro::waitFor(manager.refresh());
    }
};

} // namespace

// `tallowick status` beside the real tray program on a private session bus: the command runs in
// this process, on a connection of its own.
class RunningStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void answersFromTheRunningTray_data();
    void answersFromTheRunningTray();
    void oneAnswerWithOrWithoutTheTray_data();
    void oneAnswerWithOrWithoutTheTray();
    void waybarLineFromTheRunningTray();
    void ownerWithoutUsableFiguresMeansRefreshing_data();
    void ownerWithoutUsableFiguresMeansRefreshing();
    void figuresAreTypedForIntrospection();
    // Commits for today, which takes the streak from 2 to 3. The tests that expect a streak of 2
    // or a day without commits have to stay above this one.
    void changesAreAnnounced();
    void refreshOnRequest();
    void restDaysOfTheRunningTray();
    void followSwitchesBetweenTrayAndItsOwnEngine();
    void followTurnsAtMidnight();
    void followPrintsTheTextReportPerChange();

private:
    using Owner = std::function<void(RunningStatusTest&)>;
    // Runs the command to its end and collects its output. An empty settingsFile stands for the
    // tray's own settings, and @repo in an argument for the path of the test repository.
    Run status(const QStringList& arguments, const QString& settingsFile = QString());
    // An environment whose output lands in lines, on a connection of its own.
    CommandEnvironment followingEnvironment(QList<QJsonObject>& lines);
    void startTray();
    // Settings of their own, tracking a repository with a commit at noon of the day.
    QString midnightSettings(QDate day, const QTimeZone& zone);
    // Lies below the directory that initTestCase hands the tray as XDG_CONFIG_HOME, so the tray
    // and the command read the same file.
    QString settingsFile() const {
        return m_dir.filePath(QStringLiteral("config/tallowick/defaults.json"));
    }
    // Returns whatever came back, an error reply too; callers have to look at the message type.
    QDBusMessage getAll();
    QDate today() const;
    bool hasPublished();
    // Through its Refresh method: the tray's own watcher may not watch yet when it has just
    // started.
    void askTrayToRefresh();
    // In the tray's place: a connection of the test owns the name, with this object (or none)
    // at the figures' path.
    void standIn(QObject* figures);
    // Undoes standIn and starts the real tray again.
    void endStandIn();

    // Declared first and so destroyed last: the tray process and the connections below are gone
    // before the bus is.
    PrivateBus m_bus;
    QTemporaryDir m_dir;
    // One object for every start of the tray: program, environment and working directory are set
    // once in initTestCase and stay for the restarts.
    QProcess m_tray;
    std::unique_ptr<GitRepository> m_repository;
    // A placeholder until initTestCase assigns a connection to the private bus, as QDBusConnection
    // has no default constructor. Afterwards the test's own calls to the tray and its signal
    // subscription go through it, apart from the command's connections.
    QDBusConnection m_observer{QString()};
    QDBusConnection m_standIn{QString()};
    // This and the next hold the object that standIn has put on the bus. They live from a row's
    // first function to endStandIn.
    std::unique_ptr<PartialFigures> m_partial;
    std::unique_ptr<EmptyTray> m_empty;
    // A tray that answers may be slow to under a loaded sanitizer build; only the stuck owner
    // needs the command's own deadline to run out.
    static constexpr std::chrono::milliseconds answeringDeadline{10'000};
    // Copied into the environment of each status() call. A row that shortens it has to set it
    // back, or the later tests run with the short deadline.
    std::chrono::milliseconds m_runningDeadline = answeringDeadline;
};

void RunningStatusTest::initTestCase() {
    TestEnvironment::isolate();
    // The desktop's session bus leaves this process's environment before the tray's is copied from
    // it below. The tray then gets the private address, and the command is handed its connection
    // directly.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(m_bus.isRunning());
    m_repository = std::make_unique<GitRepository>(m_dir.filePath(QStringLiteral("repo")));
    QVERIFY(m_repository->init());
    // Noon two days ago and noon yesterday, none today: a current streak of 2, two commits this
    // week and a day still without one. The tests up to changesAreAnnounced count on these
    // numbers.
    for (int daysAgo : {2, 1})
        QVERIFY(m_repository->commitAt(QDateTime(today().addDays(-daysAgo), QTime(12, 0))));
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    // Another machine of the user, whose one commit lies outside this week and either streak.
    const QString shared = m_dir.filePath(QStringLiteral("Sync"));
    QVERIFY(QDir().mkpath(shared));
    // The file is named after the same id that is encoded in it, 32 letters a.
    QFile laptop(QDir(shared).filePath(MachineFile::fileName(QString(32, QLatin1Char('a')))));
    QVERIFY(laptop.open(QIODevice::WriteOnly));
    // With its commit ten days back, the laptop is listed as a machine but adds 0 to today and 0
    // to the week.
    laptop.write(MachineFile::encode({QString(32, QLatin1Char('a')),
                                      QStringLiteral("laptop"),
                                      QDateTime::currentDateTimeUtc(),
                                      {{today().addDays(-10), 1}}}));
    laptop.close();
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject{{"trackedRepositories",
                                   QJsonArray{QJsonObject{
                                       {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                       {"path", m_repository->path()},
                                       {"name", "repo"},
                                       {"isEnabled", true},
                                       {"isAutoDiscovered", false}}}},
                                  {"sharedFolder", shared}})
            .toJson());
    // Closing writes out what is still buffered, so the tray started below finds the whole file.
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    // Qt's offscreen platform draws into memory, so the tray starts on a machine without a
    // display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("tallowick-test"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_tray.setProcessEnvironment(env);
    m_tray.setWorkingDirectory(m_dir.path());
    // The build has to define this macro as a string literal.
    m_tray.setProgram(QStringLiteral(TALLOWICK_EXECUTABLE));
    // What the tray says lands in the test's log, the first thing to read when it goes.
    m_tray.setProcessChannelMode(QProcess::ForwardedChannels);
    // Has to come before startTray, which asks for the figures over this connection.
    m_observer = m_bus.connect(QStringLiteral("observer"));
    startTray();
}

// A failed QVERIFY in a helper like this one returns from the helper only: the failure is
// recorded, but the calling test goes on.
void RunningStatusTest::startTray() {
    m_tray.start();
    QVERIFY(m_tray.waitForStarted());
    // Up once its first refresh is published.
    QTRY_VERIFY_WITH_TIMEOUT(hasPublished(), 30'000);
}

// Returns the settings path, or an empty string when a step failed, which callers check. The
// commit is made at noon in the given zone, so it falls on that day whatever the zone of the
// machine.
QString RunningStatusTest::midnightSettings(QDate day, const QTimeZone& zone) {
    GitRepository repo(m_dir.filePath(QStringLiteral("midnight")));
    // The directory is shared by two tests. The second finds the repository there and skips both
    // steps, so there is one commit however often this is called.
    if (!QFileInfo::exists(repo.path()) &&
        !(repo.init() && repo.commitAt(QDateTime(day, QTime(12, 0), zone))))
        return {};
    const QString settings = m_dir.filePath(QStringLiteral("midnight.json"));
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(
        QJsonDocument(QJsonObject{{"trackedRepositories",
                                   QJsonArray{QJsonObject{
                                       {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                       {"path", repo.path()},
                                       {"name", "midnight"},
                                       {"isEnabled", true},
                                       {"isAutoDiscovered", false}}}}})
            .toJson());
    return settings;
}

void RunningStatusTest::cleanupTestCase() {
    // Asks the tray to quit with SIGTERM and gives it QProcess's default wait to do so. One that
    // is still running after that is killed when m_tray is destroyed.
    m_tray.terminate();
    m_tray.waitForFinished();
}

QDate RunningStatusTest::today() const {
    return QDateTime::currentDateTime().date();
}

bool RunningStatusTest::hasPublished() {
    const QDBusMessage reply = getAll();
    // The cheap question comes first: until the tray's object answers GetAll, the && spares a
    // whole run of the command. Then the report must carry a time of refresh as a string; a
    // missing or null one means not yet.
    return reply.type() == QDBusMessage::ReplyMessage &&
           QJsonDocument::fromJson(status({QStringLiteral("--json")}).out)
               .object()
               .value("lastRefresh")
               .isString();
}

void RunningStatusTest::askTrayToRefresh() {
    // The reply says only that the request was taken. Callers then poll for the figures they
    // expect, with a longer limit than these five seconds.
    const QDBusMessage reply = BusCall::withDeadline(
        m_observer,
        QDBusMessage::createMethodCall(
            QLatin1String(SingleInstance::serviceName), QLatin1String(FiguresOnBus::objectPath),
            QLatin1String(FiguresOnBus::interfaceName), QStringLiteral("Refresh")),
        std::chrono::seconds(5));
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
             qPrintable(reply.errorName() + u' ' + reply.errorMessage()));
}

QDBusMessage RunningStatusTest::getAll() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(SingleInstance::serviceName), QLatin1String(FiguresOnBus::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QLatin1String(FiguresOnBus::interfaceName);
    return BusCall::withDeadline(m_observer, call, std::chrono::seconds(5));
}

Run RunningStatusTest::status(const QStringList& arguments, const QString& settings) {
    Run result;
    CommandEnvironment environment;
    environment.settingsPath = settings.isEmpty() ? settingsFile() : settings;
    const QDBusConnection bus = m_bus.connect(QStringLiteral("command"));
    environment.bus = bus;
    environment.runningDeadline = m_runningDeadline;
    // The callbacks hold references to result, so the environment must not outlive this function.
    // Returning true reports the write as done.
    environment.writeOutput = [&result](const QByteArray& bytes) {
        result.out += bytes;
        return true;
    };
    environment.writeError = [&result](const QString& text) { result.err += text.toUtf8(); };
    QStringList all{QStringLiteral("tallowick"), QStringLiteral("status")};
    // A row of --json and @repo thus runs as status --json followed by the repository's path. The
    // rows can name the folder without knowing the temporary directory.
    for (const QString& argument : arguments)
        all.append(QString(argument).replace(QStringLiteral("@repo"), m_repository->path()));
    result.exitCode = CommandLine::run(all, environment);
    // Closed at once: a wait that asks again and again would otherwise reach the daemon's
    // limit of connections per user.
    QDBusConnection::disconnectFromBus(bus.name());
    return result;
}

void RunningStatusTest::answersFromTheRunningTray_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("otherSettings");
    QTest::addColumn<QString>("source");
    // The one row the tray may answer. Each of the others changes the question, by an option, a
    // folder or another settings file, and the command has to count for itself although the
    // results are the same.
    QTest::newRow("the tray's settings") << QStringList{"--json"} << false << "running";
    QTest::newRow("--fresh") << QStringList{"--json", "--fresh"} << false << "refreshed";
    QTest::newRow("a named folder") << QStringList{"--json", "@repo"} << false << "refreshed";
    QTest::newRow("--author") << QStringList{"--json", "--author", "test@example.invalid"} << false
                              << "refreshed";
    QTest::newRow("other settings") << QStringList{"--json"} << true << "refreshed";
    // The settings name no rest days either, so the outcome would not differ; giving the option is
    // enough to call for a refresh.
    QTest::newRow("--rest-days") << QStringList{"--json", "--rest-days", "none"} << false
                                 << "refreshed";
}

void RunningStatusTest::answersFromTheRunningTray() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, otherSettings);
    QFETCH(QString, source);
    QString settings;
    if (otherSettings) {
        settings = m_dir.filePath(QStringLiteral("other/defaults.json"));
        QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
        // A copy without the shared folder: with it, the tray's own file there would count as
        // another machine's, another settings file being another id.
        QFile stored(settingsFile());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(stored.readAll()).object();
        object.remove(QStringLiteral("sharedFolder"));
        QFile copy(settings);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(QJsonDocument(object).toJson());
    }

    const Run result = status(arguments, settings);

    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("source").toString(), source);
    // Yesterday and the day before. Today has no commit yet, and a day that is not over does not
    // end the streak.
    QCOMPARE(json.value("currentStreak").toInteger(), 2);
    QCOMPARE(json.value("restDays").toArray(), QJsonArray());
    QCOMPARE(json.value("totalCommitsThisWeek").toInteger(), 2);
    QCOMPARE(json.value("hasCommittedToday").toBool(), false);
    QCOMPARE(json.value("commitHistory").toArray().size(), 7);
    // The last of the seven days is today.
    QCOMPARE(json.value("commitHistory").toArray().last().toObject().value("date").toString(),
             today().toString(Qt::ISODate));
    QVERIFY(
        QDateTime::fromString(json.value("lastRefresh").toString(), Qt::ISODateWithMs).isValid());
    // The other machines, on the bus as in a refresh of its own; named folders stand alone.
    const QJsonArray machines = json.value("machines").toArray();
    QCOMPARE(machines.size(), arguments.contains(QStringLiteral("@repo")) || otherSettings ? 0 : 1);
    if (!machines.isEmpty()) {
        const QJsonObject laptop = machines.first().toObject();
        QCOMPARE(laptop.value("displayName").toString(), QStringLiteral("laptop"));
        // The default of -1 tells a missing count from a real 0, which plain toInteger would not.
        QCOMPARE(laptop.value("todayCommits").toInteger(-1), 0);
        QCOMPARE(laptop.value("weekCommits").toInteger(-1), 0);
        QVERIFY(QDateTime::fromString(laptop.value("lastWritten").toString(), Qt::ISODateWithMs)
                    .isValid());
    }
}

void RunningStatusTest::oneAnswerWithOrWithoutTheTray_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("text") << QStringList();
    QTest::newRow("--json") << QStringList{"--json"};
    QTest::newRow("--waybar") << QStringList{"--waybar"};
}

// The same figures, with the repositories' rows and the year, whoever counted them; only where
// they come from and when they were counted differ.
void RunningStatusTest::oneAnswerWithOrWithoutTheTray() {
    QFETCH(QStringList, arguments);
    const Run running = status(arguments);
    const Run fresh = status(arguments + QStringList{QStringLiteral("--fresh")});
    QCOMPARE(running.exitCode, 0);
    QCOMPARE(fresh.exitCode, 0);
    if (!arguments.contains(QStringLiteral("--json"))) {
        // Text and Waybar output do not say where the figures came from, so they have to agree to
        // the byte.
        QCOMPARE(running.out, fresh.out);
        return;
    }
    QJsonObject fromTray = QJsonDocument::fromJson(running.out).object();
    QJsonObject refreshed = QJsonDocument::fromJson(fresh.out).object();
    // take checks a key and removes it in one step. Once source and lastRefresh are gone, the rest
    // of both objects must be equal.
    QCOMPARE(fromTray.take("source").toString(), QStringLiteral("running"));
    QCOMPARE(refreshed.take("source").toString(), QStringLiteral("refreshed"));
    QVERIFY(fromTray.take("lastRefresh").isString());
    QVERIFY(refreshed.take("lastRefresh").isString());
    QCOMPARE(fromTray, refreshed);
    // Two reports that both lack these parts would be equal as well, so their presence is checked
    // separately.
    QCOMPARE(fromTray.value("repositoryStats").toArray().size(), 1);
    QVERIFY(!fromTray.value("yearHistory").toObject().isEmpty());
    QCOMPARE(fromTray.value("machines").toArray().size(), 1);
}

void RunningStatusTest::waybarLineFromTheRunningTray() {
    const Run running = status({QStringLiteral("--waybar")});
    const Run fresh = status({QStringLiteral("--waybar"), QStringLiteral("--fresh")});
    QCOMPARE(running.exitCode, 0);
    QCOMPARE(running.out, fresh.out);
    // A streak of 2 with nothing committed today is one that ends at midnight, hence the class.
    QVERIFY2(running.out.contains("\"class\":\"at-risk\""), running.out.constData());

    const Run text = status({});
    QVERIFY2(text.out.startsWith("Current streak: 2 days\nLongest streak: 2 days\nToday: 0 "
                                 "commits\nThis week: 2 commits\n"),
             text.out.constData());
}

void RunningStatusTest::ownerWithoutUsableFiguresMeansRefreshing_data() {
    // The first function puts the bus name into a state in which no usable figures come from it,
    // and the second restores a tray that answers. Both get the test object as an argument.
    QTest::addColumn<Owner>("own");
    QTest::addColumn<Owner>("release");
    // The name is free: the tray has gone.
    QTest::newRow("no owner") << Owner([](RunningStatusTest& test) {
        test.m_tray.kill();
        test.m_tray.waitForFinished();
    }) << Owner([](RunningStatusTest& test) { test.startTray(); });
    QTest::newRow("a name without figures")
        << Owner([](RunningStatusTest& test) { test.standIn(nullptr); })
        << Owner([](RunningStatusTest& test) { test.endStandIn(); });
    QTest::newRow("figures without most properties") << Owner([](RunningStatusTest& test) {
        test.m_partial = std::make_unique<PartialFigures>(test.settingsFile());
        test.standIn(test.m_partial.get());
    }) << Owner([](RunningStatusTest& test) { test.endStandIn(); });
    QTest::newRow("a tray with nothing to report on") << Owner([](RunningStatusTest& test) {
        test.m_empty = std::make_unique<EmptyTray>(test.settingsFile());
        test.standIn(&test.m_empty->figures);
    }) << Owner([](RunningStatusTest& test) { test.endStandIn(); });
    // Stopped, as a hung process is: its name stays and no call is answered.
    // A pid of 0 would stop the whole process group, the test and its neighbours with it.
    QTest::newRow("stuck owner") << Owner([](RunningStatusTest& test) {
        test.m_runningDeadline = CommandEnvironment().runningDeadline;
        if (test.m_tray.processId() > 0)
            ::kill(pid_t(test.m_tray.processId()), SIGSTOP);
    }) << Owner([](RunningStatusTest& test) {
        // The same process goes on where it stopped, so this row needs no startTray.
        if (test.m_tray.processId() > 0)
            ::kill(pid_t(test.m_tray.processId()), SIGCONT);
        test.m_runningDeadline = answeringDeadline;
    });
}

void RunningStatusTest::standIn(QObject* figures) {
    // The tray has to be gone before its name can be taken over.
    m_tray.kill();
    m_tray.waitForFinished();
    m_standIn = m_bus.connect(QStringLiteral("stand-in"));
    if (figures) {
        // The object is in place before the name is taken, so whoever finds the name finds the
        // figures too.
        QVERIFY(m_standIn.registerObject(QLatin1String(FiguresOnBus::objectPath), figures,
                                         QDBusConnection::ExportAllProperties));
    }
    // Tried again and again: the daemon may not have noticed yet that the killed tray's connection
    // is closed, and until then the name is still taken.
    QTRY_VERIFY(m_standIn.registerService(QLatin1String(SingleInstance::serviceName)));
}

void RunningStatusTest::endStandIn() {
    // The order counts: the object leaves the bus before it is deleted, and the name is free
    // before the tray starts, as startTray waits for the tray to answer under it.
    m_standIn.unregisterObject(QLatin1String(FiguresOnBus::objectPath));
    m_standIn.unregisterService(QLatin1String(SingleInstance::serviceName));
    m_partial.reset();
    m_empty.reset();
    startTray();
}

void RunningStatusTest::ownerWithoutUsableFiguresMeansRefreshing() {
    QFETCH(Owner, own);
    QFETCH(Owner, release);
    QVERIFY(m_tray.state() == QProcess::Running);
    own(*this);
    const Run result = status({QStringLiteral("--json")});
    // Runs before the result is checked. A failing check returns from the test, and the tests
    // after it would be left with a stopped or missing tray.
    release(*this);
    // The next tests meet a tray that answers, or this row says which owner left it otherwise.
    QTRY_VERIFY_WITH_TIMEOUT(getAll().type() == QDBusMessage::ReplyMessage, 30'000);
    QVERIFY(m_tray.state() == QProcess::Running);

    QCOMPARE(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("source").toString(), QStringLiteral("refreshed"));
    // The repository's own count, not the 99 of the partial figures or the figures of the empty
    // tray.
    QCOMPARE(json.value("currentStreak").toInteger(), 2);
}

// A bus tool sees what each property holds without reading it.
void RunningStatusTest::figuresAreTypedForIntrospection() {
    const QDBusMessage reply = BusCall::withDeadline(
        m_observer,
        QDBusMessage::createMethodCall(
            QLatin1String(SingleInstance::serviceName), QLatin1String(FiguresOnBus::objectPath),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")),
        std::chrono::seconds(5));
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
             qPrintable(reply.errorName() + u' ' + reply.errorMessage()));
    const QString xml = reply.arguments().value(0).toString();
    // In D-Bus type codes s is a string, x a 64-bit integer, a(...) an array of structs and a{sx}
    // a map from string to integer. The raw strings need their delimiter p because the first type
    // ends in a bracket and a quote, which would close a plain raw string.
    for (const char* property : {R"p(name="Repositories" type="a(ssxxs)" access="read")p",
                                 R"p(name="YearHistory" type="a{sx}" access="read")p",
                                 R"p(name="WeekStrip" type="a{sx}" access="read")p",
                                 R"p(name="RepositoryCount" type="x" access="read")p"})
        QVERIFY2(xml.contains(QLatin1String(property)), qPrintable(xml));
}

void RunningStatusTest::changesAreAnnounced() {
    ChangeListener listener;
    // Subscribed before the commit, so the signal it leads to cannot be missed.
    QVERIFY(m_observer.connect(
        QLatin1String(SingleInstance::serviceName), QLatin1String(FiguresOnBus::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &listener, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QSignalSpy changed(&listener, &ChangeListener::changed);

    QVERIFY(m_repository->commitAt(QDateTime::currentDateTime()));
    askTrayToRefresh();

    // A property not announced yet gives an invalid QVariant, which reads as false, so the wait
    // simply goes on.
    QTRY_VERIFY_WITH_TIMEOUT(listener.last.value(QStringLiteral("CommittedToday")).toBool(),
                             30'000);
    // Checked without a wait of its own: the streak has to arrive in the same signal as
    // CommittedToday or an earlier one. Today's commit makes it 2 + 1 = 3.
    QCOMPARE(listener.last.value(QStringLiteral("CurrentStreak")).toLongLong(), 3);
    const Run result = status({QStringLiteral("--json")});
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(json.value("source").toString(), QStringLiteral("running"));
    QCOMPARE(json.value("currentStreak").toInteger(), 3);
    m_observer.disconnect(
        QLatin1String(SingleInstance::serviceName), QLatin1String(FiguresOnBus::objectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &listener, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void RunningStatusTest::refreshOnRequest() {
    // No commit is made here, so the time of the last refresh is what can show that the request
    // had an effect.
    const QString before = QJsonDocument::fromJson(status({QStringLiteral("--json")}).out)
                               .object()
                               .value("lastRefresh")
                               .toString();
    askTrayToRefresh();
    QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument::fromJson(status({QStringLiteral("--json")}).out)
                                     .object()
                                     .value("lastRefresh")
                                     .toString() != before,
                             30'000);
}

// The environment keeps a reference to lines, so the list has to outlive it and any follower that
// uses it.
CommandEnvironment RunningStatusTest::followingEnvironment(QList<QJsonObject>& lines) {
    CommandEnvironment environment;
    environment.settingsPath = settingsFile();
    environment.bus = m_bus.connect(QStringLiteral("follower"));
    environment.writeOutput = [&lines](const QByteArray& bytes) {
        // A write may hold several lines, and one ending in a line break leaves an empty last
        // piece when split, which is skipped.
        for (const QByteArray& line : bytes.split('\n')) {
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return true;
    };
    environment.writeError = [](const QString& text) { qWarning("%s", qPrintable(text)); };
    return environment;
}

static QByteArray jsonLine(const StatusSnapshot& figures, QLatin1String source) {
    return StatusReport::json(figures, source);
}

// The tray counts with the rest days of its settings, read again when another program edits
// them, and the command line reports the ones it counted with.
void RunningStatusTest::restDaysOfTheRunningTray() {
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Kept to put the settings back as they were. That is also the second edit the tray has to
    // notice.
    const QByteArray original = file.readAll();
    file.close();
    // Writes a sibling file and renames it over the settings, so a reader sees the old content or
    // the new, never half of it. The flush has to come first, as the file is still open at the
    // rename. QFile's own rename does not replace an existing file, hence std::rename.
    const auto write = [this](const QByteArray& bytes) {
        QFile edited(settingsFile() + QStringLiteral(".new"));
        return edited.open(QIODevice::WriteOnly) && edited.write(bytes) == bytes.size() &&
               edited.flush() &&
               std::rename(QFile::encodeName(edited.fileName()).constData(),
                           QFile::encodeName(settingsFile()).constData()) == 0;
    };
    // Joins the source and the rest days in one string, so the waits below end only when both are
    // right in the same report: figures the command counted itself do not pass for the tray's.
    const auto reported = [this] {
        const QJsonObject json =
            QJsonDocument::fromJson(status({QStringLiteral("--json")}).out).object();
        return json.value("source").toString() + u' ' +
               QJsonDocument(json.value("restDays").toArray()).toJson(QJsonDocument::Compact);
    };
    QJsonObject object = QJsonDocument::fromJson(original).object();
    object.insert(QStringLiteral("restDays"), QJsonArray{"sat", "sun"});
    QVERIFY(write(QJsonDocument(object).toJson()));
    QTRY_COMPARE_WITH_TIMEOUT(reported(), u"running [\"sat\",\"sun\"]"_qs, 30'000);

    QVERIFY(write(original));
    QTRY_COMPARE_WITH_TIMEOUT(reported(), u"running []"_qs, 30'000);
}

void RunningStatusTest::followSwitchesBetweenTrayAndItsOwnEngine() {
    QList<QJsonObject> lines;
    CommandEnvironment environment = followingEnvironment(lines);
    StatusFollower follower(environment, &jsonLine, true);
    follower.start();
    // No wait here: with a tray that answers, start has written the first line by the time it
    // returns.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.last().value("source").toString(), QStringLiteral("running"));
    // Taken as a base, since earlier tests may have committed. After changesAreAnnounced it is 3,
    // and the waits below are for 4 and 5.
    const qint64 week = lines.last().value("totalCommitsThisWeek").toInteger();

    // The tray's signal brings the line.
    QVERIFY(m_repository->commitAt(QDateTime::currentDateTime()));
    askTrayToRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(lines.last().value("totalCommitsThisWeek").toInteger(), week + 1,
                              30'000);
    QCOMPARE(lines.last().value("source").toString(), QStringLiteral("running"));

    // Without the tray, the engine of its own, with the same watcher.
    m_tray.kill();
    m_tray.waitForFinished();
    QTRY_COMPARE_WITH_TIMEOUT(lines.last().value("source").toString(), QStringLiteral("refreshed"),
                              30'000);
    QVERIFY(!follower.isFollowingRunning());
    // Its watches come after its first refresh; a commit before them waits for the timer.
    QTRY_VERIFY_WITH_TIMEOUT(
        follower.ownEngine() && follower.ownEngine()->repositoryWatcher() &&
            follower.ownEngine()->repositoryWatcher()->isIdle() &&
            !follower.ownEngine()->repositoryWatcher()->watchedPaths().isEmpty(),
        30'000);
    // Nobody is asked to refresh this time: the follower's own watcher has to see the commit.
    QVERIFY(m_repository->commitAt(QDateTime::currentDateTime()));
    QTRY_COMPARE_WITH_TIMEOUT(lines.last().value("totalCommitsThisWeek").toInteger(), week + 2,
                              30'000);

    // Back to the tray once it has published its first figures; never a line of a tray that
    // has not refreshed yet.
    startTray();
    QTRY_COMPARE_WITH_TIMEOUT(lines.last().value("source").toString(), QStringLiteral("running"),
                              30'000);
    for (const QJsonObject& line : std::as_const(lines))
        QVERIFY(line.value("lastRefresh").isString());
    // Nothing but changes: each line differs from the one before.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i] != lines[i - 1]);
}

void RunningStatusTest::followTurnsAtMidnight() {
    // The zone is named, so the day turns at the same instant on every machine that runs the test.
    const QString settings = midnightSettings(QDate(2026, 6, 1), QTimeZone("Asia/Tokyo"));
    QVERIFY(!settings.isEmpty());
    // Declared before the follower, which works with a pointer to it through the environment, and
    // so destroyed after it.
    FakeClock clock = FakeClock::at("2026-06-01T23:59:59", "Asia/Tokyo");

    QList<QJsonObject> lines;
    CommandEnvironment environment = followingEnvironment(lines);
    environment.clock = &clock;
    environment.settingsPath = settings;
    StatusFollower follower(environment, &jsonLine, false);
    follower.start();
    // Waits, unlike the test with the tray: these are not the tray's settings, so the first line
    // takes a refresh of the follower's own.
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 1, 30'000);
    QCOMPARE(lines.last().value("hasCommittedToday").toBool(), true);

    // The clock moves two seconds and nothing else changes, so the second line can come only from
    // the turn of the day. The commit of 1 June is now yesterday's: none today, and a streak of 1
    // that still stands.
    clock.setLocalNow("2026-06-02T00:00:01");
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 30'000);
    QCOMPARE(lines.last().value("hasCommittedToday").toBool(), false);
    QCOMPARE(lines.last().value("currentStreak").toInteger(), 1);
}

// For a terminal: the whole text report at start and again after each change, a blank line
// after each.
void RunningStatusTest::followPrintsTheTextReportPerChange() {
    const QString settings = midnightSettings(QDate(2026, 6, 1), QTimeZone("Asia/Tokyo"));
    QVERIFY(!settings.isEmpty());
    FakeClock clock = FakeClock::at("2026-06-01T23:59:59", "Asia/Tokyo");
    QByteArray out;
    int reports = 0;
    CommandEnvironment environment;
    environment.clock = &clock;
    environment.settingsPath = settings;
    environment.bus = m_bus.connect(QStringLiteral("text follower"));
    environment.writeError = [](const QString& text) { qWarning("%s", qPrintable(text)); };
    // Each report has to arrive as one write, as writes are what is counted. The first gives 1 < 2
    // and keeps the command going, the second 2 < 2, which is false.
    environment.writeOutput = [&](const QByteArray& bytes) {
        // The new time is set from the event loop, once this write has returned, so the clock does
        // not jump while the report is still being written.
        out += bytes;
        // The day turns after the first report; the second ends the command as a failed write.
        if (++reports == 1)
            QTimer::singleShot(0, [&clock] { clock.setLocalNow("2026-06-02T00:00:01"); });
        return reports < 2;
    };

    // Does not return before the second write has failed; the event loop that runs meanwhile also
    // fires the timer above.
    CommandLine::run({QStringLiteral("tallowick"), QStringLiteral("status"),
                      QStringLiteral("--follow"), QStringLiteral("--fresh")},
                     environment);

    QCOMPARE(reports, 2);
    // Finds the end of the first report: its last line break, the blank line, then the start of
    // the second. left keeps that line break, and mid skips it and the blank line's, so with
    // firstEnd at 100 the first report has 101 bytes and the second starts at 102.
    const qsizetype firstEnd = out.indexOf("\n\nCurrent streak: ");
    QVERIFY2(firstEnd > 0, out.constData());
    const QByteArray first = out.left(firstEnd + 1);
    const QByteArray second = out.mid(firstEnd + 2);
    QVERIFY2(first.startsWith("Current streak: 1 day\nLongest streak: 1 day\nToday: 1 commit\n"),
             out.constData());
    QVERIFY2(second.startsWith("Current streak: 1 day\nLongest streak: 1 day\nToday: 0 commits\n"),
             out.constData());
    // The repository's row starts a line of its own in both reports, the one after midnight
    // included.
    for (const QByteArray& report : {first, second})
        QVERIFY2(report.contains("\nmidnight  "), out.constData());
    // The blank line follows the last report too, not only the gap between two.
    QVERIFY(second.endsWith("\n\n"));
}

// A QCoreApplication is enough here, as the tray with its user interface runs in a process of its
// own. The moc output is included below because the Q_OBJECT classes are defined in a source file,
// not a header.
QTEST_GUILESS_MAIN(RunningStatusTest)
#include "tst_runningstatus.moc"
