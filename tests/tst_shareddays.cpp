/*
 * Checks that commit days exchanged between machines through a shared folder add up to one streak,
 * and that what this machine writes there gives away no repository details. The first tests feed
 * encoded bytes, file names and identity inputs straight to the static functions. The later ones
 * build a World: a temporary folder, a fake clock, a real git repository and a StreakManager,
 * which takes in commits and machine files on refresh. Reads are done when refresh returns, but
 * writes and folder changes finish later in the event loop, so those are awaited with the QTRY
 * macros. Dates hang on one fixed today, and the fake clock must stay in step with it.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "TestEnvironment.h"
#include "cli/StatusReport.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "streak/MachineFile.h"
#include "streak/MachineIdentity.h"
#include "streak/StatusSnapshot.h"
#include "streak/StreakManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using Files = QList<std::pair<QString, QByteArray>>;

// World starts its clock on this same date. Changing one without the other shifts every expected
// streak and the spelled-out dates in the data rows.
const QDate today(2027, 1, 5);
const QString laptopId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Text without a Z or an offset would be read as local time and then converted, so the result
// would depend on the zone of the test machine. Callers therefore spell out the Z.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// A machine's file; days are days before today.
QByteArray machineFile(const QString& id, const QDateTime& written, const DayCounts& days,
                       const QString& name = QStringLiteral("laptop")) {
    return MachineFile::encode({id, name, written, days});
}

// Counts back from the fixed today: {3, 1} becomes one commit on 2027-01-02. Days that are not
// named are absent from the result, not present with a zero, which matters because the decoder
// refuses a count of 0.
DayCounts daysAgo(std::initializer_list<std::pair<int, qint64>> days) {
    DayCounts counts;
    for (const auto& [ago, count] : days)
        counts.insert(today.addDays(-ago), count);
    return counts;
}

// 08:00 UTC is 09:00 in Berlin, three hours before the noon at which World starts, so a file with
// this time is never from the future there.
const QDateTime written = utc("2027-01-05T08:00:00.000Z");

// Changes one field of an encoded file and keeps the others, so that a refusal can be put down to
// that field. An Undefined value takes the key out; a key the file does not have yet is added.
QByteArray withField(const QByteArray& file, const QString& key, const QJsonValue& value) {
    QJsonObject object = QJsonDocument::fromJson(file).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson();
}

QString conflictName(const QString& id) {
    return QStringLiteral("tallowick-%1.sync-conflict-20270105-101010-ABCDEFG.json").arg(id);
}

// An isolated world at noon in Berlin on today, with a shared folder.
struct World {
    // Members are built in this order and destroyed in reverse. The folder must exist before the
    // store takes a path in it, and the clock, settings and git service must outlive the manager
    // that is handed them.
    QTemporaryDir dir;
    FakeClock clock = FakeClock::at("2027-01-05T12:00:00", "Europe/Berlin");
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    GitService git{clock};
    // With Schedule::None the tests decide when a refresh runs, by calling refresh themselves.
    StreakManager manager{git, settings, nullptr, clock, StreakManager::Schedule::None};
    CapturedLog log;

    // The folder is made before the setting names it, so the manager, which already exists here,
    // does not meet a missing folder.
    World() {
        QDir().mkpath(shared());
        settings.setSharedFolder(shared());
    }
    QString shared() const { return dir.filePath(QStringLiteral("Sync")); }
    QString ownId() const { return manager.sharedFolder().self().id; }
    QString ownFile() const { return QDir(shared()).filePath(MachineFile::fileName(ownId())); }

    // Replaces a file of the same name in place. A short write counts as failure, and the file is
    // closed on return, so the content is on disk before the next refresh.
    bool put(const QString& name, const QByteArray& content) {
        QFile file(QDir(shared()).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    // A tracked repository with a commit on each of days (days before today).
    bool track(QList<int> days, const QString& email = QString()) {
        // Tests that add commits later open the same path again, and writtenFileNamesNoRepository
        // searches the written file for this folder name and the branch name. Rename them
        // together.
        GitRepository repo(dir.filePath(QStringLiteral("secret-project")));
        if (!repo.init(QStringLiteral("feature/hidden-branch")))
            return false;
        repo.setAuthorEmail(email);
        // Larger numbers lie further back, so descending order commits the oldest day first: {0,
        // 1, 1} becomes two commits yesterday and then one today.
        std::sort(days.begin(), days.end(), std::greater<>());
        for (int day : days) {
            // Ten in the morning in the clock's zone is before World's noon, so a commit of day 0
            // is already in the past, and it falls on the same date in Berlin and in UTC.
            if (!repo.commitAt(QDateTime(today.addDays(-day), QTime(10, 0), clock.timeZone())))
                return false;
        }
        settings.addRepository(repo.path(), false);
        return true;
    }
    // Runs an event loop until the refresh task is done. A write of the own file may still be
    // pending afterwards.
    void refresh() { QCoro::waitFor(manager.refresh()); }
    QStringList skipped() const {
        QStringList names;
        for (const SharedFolderRead::Skipped& file : manager.sharedFolder().lastRead().skipped)
            names.append(file.fileName + QStringLiteral(": ") + file.reason);
        return names;
    }
};

} // namespace

// QtTest runs each function once for every row of its _data partner. As the class is declared in a
// source file, the moc output has to be included at the end.
class SharedDaysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the first test function, so it comes before any World is
    // built.
    void initTestCase() { TestEnvironment::isolate(); }

    void machineFileIsReadStrictly_data();
    void machineFileIsReadStrictly();
    void onlyMachineFilesAreMachines_data();
    void onlyMachineFilesAreMachines();
    void identityIsStableAndNamesNothing();

    void daysOfAllMachinesCount_data();
    void daysOfAllMachinesCount();
    void writtenFileNamesNoRepository();
    void writesOnlyWhenTheDaysChange();
    void anotherMachineCountsOnceItsFileArrives();
    void aFolderThatDoesNotAnswerKeepsTheMachines();
    void statusNamesTheOtherMachines();
};

// An empty refusal means the file must be accepted. Most rows spoil one thing in an otherwise good
// file, so the expected message shows which check caught it.
void SharedDaysTest::machineFileIsReadStrictly_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");
    const QByteArray good = machineFile(laptopId, written, daysAgo({{0, 2}, {3, 1}}));
    QTest::newRow("good") << good << QString();
    QTest::newRow("empty") << QByteArray() << "empty";
    // One byte over the limit, and all blanks. The expected message is about size, not JSON, so
    // the size has to be checked before parsing.
    QTest::newRow("too large") << QByteArray(MachineFile::maximumSize + 1, ' ') << "too large";
    QTest::newRow("not JSON") << QByteArray("{\"format\": 1,") << "not JSON";
    // Valid JSON, but refused all the same because the top level must be an object.
    QTest::newRow("an array") << QByteArray("[1]") << "not JSON";
    QTest::newRow("no format") << withField(good, QStringLiteral("format"), QJsonValue::Undefined)
                               << "no format";
    QTest::newRow("newer format") << withField(good, QStringLiteral("format"), 2) << "newer format";
    // Extra keys are refused, not ignored. A field added to the format therefore makes files that
    // this reader turns away.
    QTest::newRow("unknown field")
        << withField(good, QStringLiteral("repository"), "/home/x") << "unknown field";
    QTest::newRow("id of another shape")
        << withField(good, QStringLiteral("machine"), "laptop") << "bad machine id";
    // The escape character matters because the name is later printed in the plain text status.
    QTest::newRow("name with a control character")
        << withField(good, QStringLiteral("name"), "lap\x1b]0;top") << "bad name";
    QTest::newRow("name with markup")
        << withField(good, QStringLiteral("name"), "<img src=x>") << "bad name";
    QTest::newRow("name too long")
        << withField(good, QStringLiteral("name"), QString(MachineFile::maximumNameLength + 1, 'n'))
        << "bad name";
    QTest::newRow("no name") << withField(good, QStringLiteral("name"), "") << "bad name";
    // Seven days after the time of reading, which the test sets to 11:00 UTC on 2027-01-05.
    QTest::newRow("written in a week")
        << withField(good, QStringLiteral("written"), "2027-01-12T08:00:00.000Z") << "bad time";
    // This is 07:00 UTC, well before the time of reading, so it is the spelling with an offset
    // that is refused and not the moment.
    QTest::newRow("written in local time")
        << withField(good, QStringLiteral("written"), "2027-01-05T08:00:00.000+01:00")
        << "bad time";
    QTest::newRow("days as a list")
        << withField(good, QStringLiteral("days"), QJsonArray{"2027-01-05"}) << "no days";
    // Replaces the whole days object with a single entry, so the date or the count under test is
    // the sole possible cause of a refusal.
    const auto day = [&](const char* date, const QJsonValue& count) {
        return withField(good, QStringLiteral("days"), QJsonObject{{QLatin1String(date), count}});
    };
    QTest::newRow("a day after the writing") << day("2027-01-08", 1) << "bad date";
    // 734 days before today, beyond the window of yearWindowDays that the test passes to the
    // decoder.
    QTest::newRow("a day before the window") << day("2025-01-01", 1) << "bad date";
    QTest::newRow("a date of another spelling") << day("2027-1-5", 1) << "bad date";
    QTest::newRow("no date") << day("yesterday", 1) << "bad date";
    // Zero is refused like a negative count: a day without commits has to be left out by the
    // writer.
    QTest::newRow("no commits") << day("2027-01-05", 0) << "bad count";
    QTest::newRow("negative") << day("2027-01-05", -3) << "bad count";
    QTest::newRow("a fraction") << day("2027-01-05", 1.5) << "bad count";
    QTest::newRow("too many") << day("2027-01-05", double(MachineFile::maximumDayCount + 1))
                              << "bad count";
    QTest::newRow("a text") << day("2027-01-05", "3") << "bad count";
    // The file is written on the 5th in UTC, when it can already be the 6th further east. One day
    // ahead must pass, while the row with the 8th, three days ahead, must not.
    QTest::newRow("a day ahead, in a zone ahead") << day("2027-01-06", 1) << QString();
}

void SharedDaysTest::machineFileIsReadStrictly() {
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    // The time of reading is passed in, so the outcome does not depend on the real date. It is the
    // same moment as World's noon in Berlin.
    const Result<MachineDays> machine =
        MachineFile::decode(content, StreakManager::yearWindowDays, utc("2027-01-05T11:00:00Z"));
    QCOMPARE(machine ? QString() : machine.error().message, refusal);
    // The other accepted row has different days, so the decoded values are compared for this row
    // alone.
    if (machine && QTest::currentDataTag() == QByteArray("good")) {
        QCOMPARE(machine.value().id, laptopId);
        QCOMPARE(machine.value().displayName, QStringLiteral("laptop"));
        QCOMPARE(machine.value().writtenAt, written);
        QCOMPARE(machine.value().days, daysAgo({{0, 2}, {3, 1}}));
    }
}

// The name is a first filter that works without opening the file. It need not contain a machine
// id, as the old-laptop row shows; whose file it is comes from the content.
void SharedDaysTest::onlyMachineFilesAreMachines_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mayHold");
    QTest::newRow("a machine") << MachineFile::fileName(laptopId) << true;
    QTest::newRow("a copy under another name") << "tallowick-old-laptop.json" << true;
    QTest::newRow("Syncthing's conflict copy") << conflictName(laptopId) << false;
    QTest::newRow("a conflicted copy")
        << "tallowick-" + laptopId + " (desk's conflicted copy 2027-01-05).json" << false;
    QTest::newRow("Syncthing's partial download")
        << ".syncthing.tallowick-" + laptopId + ".json.tmp" << false;
    QTest::newRow("a dot file") << ".tallowick-" + laptopId + ".json" << false;
    // The suffix after .json is what rules this out, so a file still being written under such a
    // name is not taken for a machine.
    QTest::newRow("our own temporary file")
        << MachineFile::fileName(laptopId) + QStringLiteral(".AbCdEf") << false;
    QTest::newRow("someone else's file") << "notes.json" << false;
}

void SharedDaysTest::onlyMachineFilesAreMachines() {
    QFETCH(QString, name);
    QFETCH(bool, mayHold);
    QCOMPARE(MachineFile::mayHoldMachine(name), mayHold);
}

void SharedDaysTest::identityIsStableAndNamesNothing() {
    // The host name is the same in every call, so a difference between ids must come from the
    // machine string, the user or the settings path.
    const auto of = [](const char* machine, uint user, const char* settings) {
        return MachineIdentity::of(QString::fromLatin1(machine), QStringLiteral("desk"), user,
                                   QString::fromLatin1(settings));
    };
    const MachineIdentity desk = of("a1b2", 1000, "/home/dev/.config/tallowick/defaults.json");
    QVERIFY(MachineFile::isMachineId(desk.id));
    QCOMPARE(desk.displayName, QStringLiteral("desk"));
    QCOMPARE(of("a1b2", 1000, "/home/dev/.config/tallowick/defaults.json").id, desk.id);
    // Another machine of the same host name, another user, another settings file.
    QVERIFY(of("c3d4", 1000, "/home/dev/.config/tallowick/defaults.json").id != desk.id);
    QVERIFY(of("a1b2", 1001, "/home/dev/.config/tallowick/defaults.json").id != desk.id);
    QVERIFY(of("a1b2", 1000, "/tmp/other/defaults.json").id != desk.id);
    // The id goes into a file name and a file that others can read, so the raw machine string must
    // not show up in it.
    QVERIFY(!desk.id.contains(QStringLiteral("a1b2")));
}

// The expected figures combine this machine's commits with those in the files. The machines column
// counts the others only, so it stays 0 when the one file is this machine's own.
void SharedDaysTest::daysOfAllMachinesCount_data() {
    QTest::addColumn<QList<int>>("ownDays");
    // Files by name; "OWN" in a name or a content stands for this machine's id.
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");
    QTest::addColumn<qint64>("todayCount");
    QTest::addColumn<qint64>("weekTotal");
    QTest::addColumn<int>("machines");
    QTest::addColumn<QStringList>("skipped");

    const QString laptop = MachineFile::fileName(laptopId);
    const QString desk = MachineFile::fileName(QString(32, 'd'));
    // Own commits on days 1 and 2 fill the gap between the laptop's days 0 and 3, giving a streak
    // of 4. Those days run from Saturday to Tuesday and all count for the week, so it is not cut
    // off at Monday.
    QTest::newRow("disjoint days")
        << QList<int>{1, 2}
        << Files{{laptop, machineFile(laptopId, written, daysAgo({{0, 1}, {3, 1}}))}} << qint64(4)
        << qint64(4) << qint64(1) << qint64(4) << 1 << QStringList();
    // Counts of one day are added, 1 + 3 = 4, while the day itself counts once for the streak.
    QTest::newRow("the same day on both")
        << QList<int>{0} << Files{{laptop, machineFile(laptopId, written, daysAgo({{0, 3}}))}}
        << qint64(1) << qint64(1) << qint64(4) << qint64(4) << 1 << QStringList();
    QTest::newRow("two other machines")
        << QList<int>{0}
        << Files{{laptop, machineFile(laptopId, written, daysAgo({{1, 2}}))},
                 {desk, machineFile(QString(32, 'd'), written, daysAgo({{2, 5}}))}}
        << qint64(3) << qint64(3) << qint64(1) << qint64(8) << 2 << QStringList();
    // At 11:00 UTC it is already tomorrow on Kiritimati: its tomorrow waits for ours.
    QTest::newRow("a machine in another time zone")
        << QList<int>{1}
        << Files{{laptop, machineFile(laptopId, utc("2027-01-05T10:59:00.000Z"),
                                      DayCounts{{today, 1}, {today.addDays(1), 2}})}}
        << qint64(2) << qint64(2) << qint64(1) << qint64(2) << 1 << QStringList();
    // Its old days still count for the longest streak; nothing of today or this week.
    QTest::newRow("a stale machine")
        << QList<int>{0}
        << Files{{laptop, machineFile(laptopId, utc("2026-11-01T20:00:00.000Z"),
                                      DayCounts{{QDate(2026, 10, 30), 1},
                                                {QDate(2026, 10, 31), 1},
                                                {QDate(2026, 11, 1), 2}})}}
        << qint64(1) << qint64(3) << qint64(1) << qint64(1) << 1 << QStringList();
    // A file that cannot be used is reported and left out, and the laptop's file beside it still
    // counts.
    QTest::newRow("an empty file")
        << QList<int>{0}
        << Files{{desk, QByteArray()}, {laptop, machineFile(laptopId, written, daysAgo({{1, 1}}))}}
        << qint64(2) << qint64(2) << qint64(1) << qint64(2) << 1 << QStringList{desk + ": empty"};
    QTest::newRow("a bad file")
        << QList<int>{0}
        << Files{{laptop, machineFile(laptopId, written, daysAgo({{1, 1}}))},
                 {desk, withField(machineFile(QString(32, 'd'), written, {}),
                                  QStringLiteral("days"), QJsonObject{{"2027-01-04", 0}})}}
        << qint64(2) << qint64(2) << qint64(1) << qint64(2) << 1
        << QStringList{desk + ": bad count"};
    // The loser of two writes of one file: the winner holds what counts.
    QTest::newRow("a conflict copy")
        << QList<int>{0}
        << Files{{laptop, machineFile(laptopId, written, daysAgo({{1, 1}}))},
                 {conflictName(laptopId), machineFile(laptopId, written, daysAgo({{2, 9}}))}}
        << qint64(2) << qint64(2) << qint64(1) << qint64(2) << 1 << QStringList();
    // The file carries this machine's id, so it is ignored whatever its name. Counting it would
    // give 6 commits today and a streak of 2 instead of 1 and 1.
    QTest::newRow("this machine's own file under another name")
        << QList<int>{0}
        << Files{{QStringLiteral("tallowick-restored.json"),
                  machineFile(QStringLiteral("OWN"), written, daysAgo({{0, 5}, {1, 1}}))}}
        << qint64(1) << qint64(1) << qint64(1) << qint64(1) << 0 << QStringList();
    // Files with the same id are not added together; the later writing time wins. The older copy
    // also has day 2, which would make the streak 3 instead of 2.
    QTest::newRow("one machine under two names: the newest")
        << QList<int>{0}
        << Files{{laptop, machineFile(laptopId, written, daysAgo({{1, 1}}))},
                 {QStringLiteral("tallowick-laptop (1).json"),
                  machineFile(laptopId, written.addSecs(-3600), daysAgo({{1, 1}, {2, 1}}))}}
        << qint64(2) << qint64(2) << qint64(1) << qint64(2) << 1 << QStringList();
}

void SharedDaysTest::daysOfAllMachinesCount() {
    QFETCH(QList<int>, ownDays);
    QFETCH(Files, files);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QFETCH(qint64, todayCount);
    QFETCH(qint64, weekTotal);
    QFETCH(int, machines);
    QFETCH(QStringList, skipped);
    World world;
    QVERIFY(world.track(ownDays));
    // The pairs are copied because replace changes the content in place. The quotes are part of
    // the search, so just a whole JSON string OWN is swapped for the id, which is known only once
    // World exists.
    for (auto [name, content] : files)
        QVERIFY(
            world.put(name, content.replace("\"OWN\"", ('"' + world.ownId() + '"').toLatin1())));

    // Sharing is not enabled here: the files of others count even when this machine writes none of
    // its own.
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), current);
    QCOMPARE(world.manager.longestStreak(), longest);
    // The last entry of the history is today.
    QCOMPARE(world.manager.commitHistory().last().commitCount, todayCount);
    // The reminder asks this: another machine's commit today is enough.
    QCOMPARE(world.manager.hasCommittedToday(), todayCount > 0);
    QCOMPARE(world.manager.totalCommitsThisWeek(), weekTotal);
    QCOMPARE(world.manager.machines().size(), machines);
    QCOMPARE(world.skipped(), skipped);
    // The repository rows stay this machine's.
    QCOMPARE(world.manager.repositoryStats().size(), 1);
    // Counts the zeros in ownDays. In the row with the same day on both machines this is 1,
    // although the total for today is 4.
    QCOMPARE(world.manager.repositoryStats().first().todayCommits, qint64(ownDays.count(0)));
    // One line for each file skipped.
    QCOMPARE(world.log.lines().filter(QStringLiteral("skipped")).size(), skipped.size());
}

void SharedDaysTest::writtenFileNamesNoRepository() {
    World world;
    world.settings.setOnlyMyCommits(true);
    world.settings.setMyEmails({QStringLiteral("me@work.example")});
    QVERIFY(world.track({0, 1, 1}, QStringLiteral("me@work.example")));
    GitRepository repo(world.dir.filePath(QStringLiteral("secret-project")));
    // The same repository gets a commit by another author today, which must not reach the written
    // days while only the user's own commits count.
    repo.setAuthorEmail(QStringLiteral("someone@else.example"));
    QVERIFY(repo.commitAt(QDateTime(today, QTime(11, 0), world.clock.timeZone())));
    world.manager.enableSharing();
    world.refresh();
    // The write finishes after refresh returns, so the file may not be there at once.
    QTRY_VERIFY(QFileInfo::exists(world.ownFile()));

    QFile file(world.ownFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Read back with the same strict decoder that other machines use, so a file they would refuse
    // fails here too.
    const Result<MachineDays> machine =
        MachineFile::decode(content, StreakManager::yearWindowDays, world.clock.now());
    QVERIFY2(machine, qPrintable(machine ? QString() : machine.error().message));
    QCOMPARE(machine.value().id, world.ownId());
    // An exact comparison works because the fake clock has not moved since the refresh.
    QCOMPARE(machine.value().writtenAt, world.clock.now());
    // By the rules this machine counts by: the other author's commit is not among them.
    QCOMPARE(machine.value().days, daysAgo({{0, 1}, {1, 2}}));
    // The slash stands for paths of any kind: not one may appear anywhere in the file.
    for (const char* secret : {"secret-project", "hidden-branch", "feature", "me@work",
                               "someone@else", "example", "/"}) {
        QVERIFY2(!content.contains(secret), secret);
    }
    // The exact list of keys, in the sorted order QJsonObject returns. A new field fails here
    // until it is added on purpose.
    QCOMPARE(QJsonDocument::fromJson(content).object().keys(),
             (QStringList{"days", "format", "machine", "name", "written"}));
    // Nothing but the file itself is left in the folder.
    QCOMPARE(QDir(world.shared()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{MachineFile::fileName(world.ownId())});
}

void SharedDaysTest::writesOnlyWhenTheDaysChange() {
    World world;
    QVERIFY(world.track({1}));
    world.manager.enableSharing();
    // Inside this test the name written means this spy and hides the file-level time, which is why
    // the file put back further down is stamped with the clock instead.
    QSignalSpy written(&world.manager.sharedFolder(), &SharedFolder::written);
    world.refresh();
    QTRY_COMPARE(written.count(), 1);
    // With the clock moved on, a new file would carry another time. That alone must not cause a
    // write, or each refresh would give the sync engine something to carry.
    world.clock.advance(60);
    world.refresh();
    world.refresh();
    // No write is pending behind the refreshes.
    QCOMPARE(world.manager.sharedFolder().pendingWrites(), 0);
    // The count proves something only after the check that no write is pending; otherwise a second
    // write could still be under way.
    QCOMPARE(written.count(), 1);

    GitRepository repo(world.dir.filePath(QStringLiteral("secret-project")));
    QVERIFY(repo.commitAt(QDateTime(today, QTime(11, 0), world.clock.timeZone())));
    world.refresh();
    QTRY_COMPARE(written.count(), 2);
    // A file that went, or an older one brought back in its place, is written again.
    QVERIFY(QFile::remove(world.ownFile()));
    world.refresh();
    QTRY_COMPARE(written.count(), 3);
    // This file has the right id and a current time but lacks today's commit. The refresh must
    // compare the days in the folder's file with its own, not just remember what it wrote last.
    QVERIFY(world.put(MachineFile::fileName(world.ownId()),
                      machineFile(world.ownId(), world.clock.now(), daysAgo({{1, 1}}))));
    world.refresh();
    QTRY_COMPARE(written.count(), 4);
    world.refresh();
    QCOMPARE(world.manager.sharedFolder().pendingWrites(), 0);
    QCOMPARE(written.count(), 4);
    QFile file(world.ownFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The final file holds both days again, so the write replaced the older content that was put
    // back.
    QCOMPARE(MachineFile::decode(file.readAll(), StreakManager::yearWindowDays, world.clock.now())
                 .value()
                 .days,
             daysAgo({{0, 1}, {1, 1}}));
}

void SharedDaysTest::anotherMachineCountsOnceItsFileArrives() {
    World world;
    QVERIFY(world.track({0}));
    world.manager.enableSharing();
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), 1);

    // As a sync engine brings it: a temporary name first, then renamed into place.
    const QString partial =
        QStringLiteral(".syncthing.") + MachineFile::fileName(laptopId) + QStringLiteral(".tmp");
    QVERIFY(world.put(partial, machineFile(laptopId, written, daysAgo({{1, 1}, {2, 1}}))));
    // The partial name is ignored because it starts with a dot and ends in .tmp, so the machine
    // appears with the rename.
    QVERIFY(QFile::rename(QDir(world.shared()).filePath(partial),
                          QDir(world.shared()).filePath(MachineFile::fileName(laptopId))));
    // There is no refresh call here: the manager has to notice the new file by itself while this
    // macro runs the event loop. Own day 0 and the laptop's days 1 and 2 make 3.
    QTRY_COMPARE(world.manager.currentStreak(), 3);
    QCOMPARE(world.manager.machines().size(), 1);
    QCOMPARE(world.manager.machines().first().displayName, QStringLiteral("laptop"));
    QCOMPARE(world.manager.machines().first().commitsThisWeek, qint64(2));

    // A file deleted from a folder that still exists takes its machine away, unlike the loss of
    // the whole folder in the next test.
    QVERIFY(QFile::remove(QDir(world.shared()).filePath(MachineFile::fileName(laptopId))));
    QTRY_COMPARE(world.manager.currentStreak(), 1);
    QVERIFY(world.manager.machines().isEmpty());
}

void SharedDaysTest::aFolderThatDoesNotAnswerKeepsTheMachines() {
    World world;
    QVERIFY(world.track({0}));
    QVERIFY(world.put(MachineFile::fileName(laptopId),
                      machineFile(laptopId, written, daysAgo({{1, 1}}))));
    // The laptop has to be read once before the folder goes, or there would be nothing to keep.
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), 2);
    // A folder that went (an unmounted share) takes no machine away until it is back.
    QVERIFY(QDir(world.shared()).removeRecursively());
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), 2);
    QCOMPARE(world.manager.sharedFolder().lastRead().problem, QStringLiteral("folder missing"));
    QCOMPARE(world.log.lines().filter(QStringLiteral("folder missing")).size(), 1);
    // Changing the setting, unlike losing the folder, does drop the laptop's days, so the streak
    // falls from 2 to 1.
    world.settings.setSharedFolder(QString());
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), 1);
}

void SharedDaysTest::statusNamesTheOtherMachines() {
    World world;
    QVERIFY(world.track({0}));
    QVERIFY(world.put(MachineFile::fileName(laptopId),
                      machineFile(laptopId, written, daysAgo({{0, 1}, {1, 1}}))));
    world.refresh();
    const StatusSnapshot snapshot = StatusSnapshot::of(world.manager);
    const QString text = StatusReport::plainText(snapshot, world.clock);
    // The line breaks on both sides make this match the whole line. The 2 for the week is the
    // laptop's one commit today plus one yesterday, without this machine's own.
    QVERIFY2(text.contains(QStringLiteral("\nOther machines: laptop (1 today, 2 this week)\n")),
             qPrintable(text));
    const QJsonObject json =
        QJsonDocument::fromJson(StatusReport::json(snapshot, QLatin1String("refreshed"))).object();
    // Compares the complete array, so an added, missing or renamed key in the output fails here.
    QCOMPARE(json.value("machines").toArray(),
             (QJsonArray{QJsonObject{{"displayName", "laptop"},
                                     {"lastWritten", "2027-01-05T08:00:00.000Z"},
                                     {"todayCommits", 1},
                                     {"weekCommits", 2}}}));
    // The same figures on the bus and back.
    FiguresOnBus::registerTypes();
    // Turns the snapshot into bus properties and back within the process. The result is optional,
    // so it is checked before its machines are compared.
    const std::optional<StatusSnapshot> back =
        FiguresOnBus::figures(FiguresOnBus::properties(snapshot, QStringLiteral("/s")));
    QVERIFY(back);
    QCOMPARE(back->machines, snapshot.machines);
}

// Provides a core application without a GUI, whose event loop the awaited refreshes and the QTRY
// macros need.
QTEST_GUILESS_MAIN(SharedDaysTest)
#include "tst_shareddays.moc"
