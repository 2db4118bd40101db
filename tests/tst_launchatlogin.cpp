/*
 * Tests the start-at-login switch at two levels. A fake service that records calls and can refuse
 * them shows how LaunchAtLogin turns an assignment into a register or unregister call and what it
 * reports afterwards. The real AutostartEntry is then run on files in temporary folders, to check
 * the text of the desktop entry, the choice of program and the status read back from disk. One
 * test joins the two, with a real entry that cannot be written.
 */
#include "TestEnvironment.h"
#include "platform/AutostartEntry.h"
#include "platform/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Records the calls and answers as told, so each rule of the switch is seen in isolation.
class FakeLoginItems : public AutostartService {
public:
    Status current = Status::NotRegistered;
    // While set, both calls are still recorded but return an error and leave the status alone.
    bool fail = false;
    QStringList calls;

    Status status() const override { return current; }
    std::optional<Error> registerApp() override { return change(u"register", Status::Enabled); }
    std::optional<Error> unregisterApp() override {
        return change(u"unregister", Status::NotRegistered);
    }

private:
    // Does the work of both calls. The call is noted before the refusal is decided, so a test can
    // see that a refused change was really attempted.
    std::optional<Error> change(QStringView call, Status result) {
        calls << call.toString();
        if (fail)
            return Error{QStringLiteral("refused")};
        // Reached only on success, so after a refusal status() still gives the old state, which is
        // what the switch has to fall back to.
        current = result;
        return std::nullopt;
    }
};

using Status = AutostartService::Status;

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all the tests, so even the default path is worked out in the isolated
    // environment.
    void initTestCase() { TestEnvironment::isolate(); }
    void switchFollowsTheSystem_data();
    void switchFollowsTheSystem();
    void requiresApprovalShowsAsOff();
    void entryQuotesTheExecutable_data();
    void entryQuotesTheExecutable();
    void entryStartsTheInstalledProgram_data();
    void entryStartsTheInstalledProgram();
    void entryRoundTrip();
    void hiddenEntryIsNotEnabled();
    void failingWriteFallsBackToTheRealState();
    void defaultPathFollowsXdgConfigHome();
};

// The expected value equals the assigned one unless the service refuses; then it equals the
// initial state. The status travels as an int and is cast back in the test.
void LaunchAtLoginTest::switchFollowsTheSystem_data() {
    QTest::addColumn<int>("initial");
    QTest::addColumn<bool>("assign");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("registered, turned off")
        << int(Status::Enabled) << false << false << false << QStringList{u"unregister"_qs};
    // Turning on what is already on still has to reach the service: the switch may not skip the
    // call because its value is unchanged.
    QTest::newRow("registered, on again")
        << int(Status::Enabled) << true << false << true << QStringList{u"register"_qs};
    QTest::newRow("register refused")
        << int(Status::NotRegistered) << true << true << false << QStringList{u"register"_qs};
    QTest::newRow("unregister refused")
        << int(Status::Enabled) << false << true << true << QStringList{u"unregister"_qs};
}

void LaunchAtLoginTest::switchFollowsTheSystem() {
    QFETCH(int, initial);
    QFETCH(bool, assign);
    QFETCH(bool, fail);
    QFETCH(bool, expected);
    QFETCH(QStringList, calls);

    // Declared before the switch, which works on it by reference and so must not outlive it.
    FakeLoginItems items;
    items.current = Status(initial);
    LaunchAtLogin launch(items);
    QCOMPARE(launch.isEnabled(), initial == int(Status::Enabled));
    // Set before the assignment, and the spy is attached only after construction, so the signals
    // counted below come from setIsEnabled alone.
    items.fail = fail;
    QSignalSpy changed(&launch, &LaunchAtLogin::isEnabledChanged);

    launch.setIsEnabled(assign);

    QCOMPARE(launch.isEnabled(), expected);
    // The full list is compared, so this also proves that building the switch and reading its
    // state register nothing.
    QCOMPARE(items.calls, calls);
    // The assignment notifies, and a refused change notifies once more with the real state.
    QCOMPARE(changed.count(), fail ? 2 : 1);
}

// Only the Enabled status counts as on; an entry that still waits for approval does not.
void LaunchAtLoginTest::requiresApprovalShowsAsOff() {
    FakeLoginItems items;
    items.current = Status::RequiresApproval;
    QVERIFY(!LaunchAtLogin(items).isEnabled());
}

// Two layers of escaping meet in the Exec line. Quoting puts a backslash before a quote, dollar,
// backtick or backslash, and the desktop file's string rules then double each backslash. A quote
// therefore ends up behind two backslashes, and a single backslash becomes four.
void LaunchAtLoginTest::entryQuotesTheExecutable_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain") << u"/usr/bin/tallowick"_qs << u"Exec=\"/usr/bin/tallowick\""_qs;
    QTest::newRow("space") << u"/opt/my apps/tallowick"_qs << u"Exec=\"/opt/my apps/tallowick\""_qs;
    QTest::newRow("quote and dollar")
        << u"/opt/a\"b$c`d/tallowick"_qs << u"Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/tallowick\""_qs;
    QTest::newRow("backslash") << u"/opt/a\\b/tallowick"_qs
                               << u"Exec=\"/opt/a\\\\\\\\b/tallowick\""_qs;
    // A percent sign starts a field code in Exec, so a literal one is doubled. It needs no
    // backslash.
    QTest::newRow("percent") << u"/opt/100%/tallowick"_qs << u"Exec=\"/opt/100%%/tallowick\""_qs;
    // The line break becomes a backslash and an n, written once because only the string rules
    // apply to it. A raw one would split the entry into two lines.
    QTest::newRow("newline") << u"/opt/a\nb/tallowick"_qs << u"Exec=\"/opt/a\\nb/tallowick\""_qs;
}

void LaunchAtLoginTest::entryStartsTheInstalledProgram_data() {
    // Each row carries a function that prepares the installed path and returns whether that
    // worked. The deduced type of each has to be exactly this one, as Qt Test checks the data
    // against the column type.
    QTest::addColumn<std::function<bool(const QString&)>>("install");
    QTest::addColumn<bool>("startsInstalled");

    QTest::newRow("installed") << std::function([](const QString& path) {
        QFile file(path);
        // Opening creates the file, so it has to come before the permissions are set.
        return file.open(QIODevice::WriteOnly) &&
               file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }) << true;
    // Nothing has to be prepared here, so the function just reports success.
    QTest::newRow("not installed") << std::function([](const QString&) { return true; }) << false;
    QTest::newRow("installed but not executable") << std::function([](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }) << false;
    // A folder normally has its execute bits set, so this row proves that being executable is not
    // enough: the path must be a file.
    QTest::newRow("a folder in its place")
        << std::function([](const QString& path) { return QDir().mkpath(path); }) << false;
}

// A build folder's program is not what a login should start where an installed one exists.
void LaunchAtLoginTest::entryStartsTheInstalledProgram() {
    QFETCH(std::function<bool(const QString&)>, install);
    QFETCH(bool, startsInstalled);
    QTemporaryDir dir;
    const QString installed = dir.filePath(u"bin/tallowick"_qs);
    // Opening a file does not create its parent folder, so it is made first.
    QVERIFY(QDir().mkpath(dir.filePath(u"bin"_qs)));
    QVERIFY(install(installed));
    // Nothing is ever created at this path, so the running program is returned without having to
    // exist.
    const QString running = dir.filePath(u"build/tallowick"_qs);
    QCOMPARE(AutostartEntry::programToStart(running, installed),
             startsInstalled ? installed : running);
}

void LaunchAtLoginTest::entryQuotesTheExecutable() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    // Splitting at line breaks lets the Exec line be compared as a whole; extra text before or
    // after the quoted path would fail.
    const QStringList lines = QString::fromUtf8(AutostartEntry::contents(path)).split(u'\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(u'|')));
    // These are matched as prefixes, so the delay key may have any value while the others must
    // also start with the value given.
    for (const char* key : {"X-GNOME-Autostart-Delay=", "X-KDE-autostart-after=panel",
                            "X-LXQt-Need-Tray=true", "Type=Application"})
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                            [&](const QString& line) { return line.startsWith(key); }));
}

// The autostart folder does not exist yet, so registering has to create it as well. An empty
// result means success, hence the negations; the last line shows that removing an entry that is
// already gone is no error.
void LaunchAtLoginTest::entryRoundTrip() {
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath(u"autostart/tallowick.desktop"_qs), u"/usr/bin/x"_qs);
    QCOMPARE(entry.status(), Status::NotRegistered);
    QVERIFY(!entry.registerApp());
    QCOMPARE(entry.status(), Status::Enabled);
    QVERIFY(!entry.unregisterApp());
    QCOMPARE(entry.status(), Status::NotRegistered);
    QVERIFY(!entry.unregisterApp());
}

void LaunchAtLoginTest::hiddenEntryIsNotEnabled() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tallowick.desktop"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file exists and is a valid entry, so its presence alone must not count as enabled. The
    // spaces around the equals sign have to be accepted too.
    file.write("[Desktop Entry]\nType=Application\nHidden = true\n");
    file.close();
    QCOMPARE(AutostartEntry(path).status(), Status::NotRegistered);
}

// Uses the real entry in place of the fake: registering fails on disk, and the switch must then
// show what the entry reports and not what was assigned.
void LaunchAtLoginTest::failingWriteFallsBackToTheRealState() {
    // A file where the autostart folder belongs makes every write fail, even for root.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(u"autostart"_qs));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry entry(dir.filePath(u"autostart/tallowick.desktop"_qs));
    LaunchAtLogin launch(entry);

    launch.setIsEnabled(true);

    QVERIFY(!launch.isEnabled());
    QCOMPARE(entry.status(), Status::NotRegistered);
}

// Builds the expected path from the home folder of the test environment, which initTestCase has to
// have prepared first.
void LaunchAtLoginTest::defaultPathFollowsXdgConfigHome() {
    QCOMPARE(AutostartEntry::defaultFilePath(),
             TestEnvironment::home() + u"/.config/autostart/tallowick.desktop"_qs);
}

// Nothing here uses a window, so the tests run without a display.
QTEST_GUILESS_MAIN(LaunchAtLoginTest)
#include "tst_launchatlogin.moc"
