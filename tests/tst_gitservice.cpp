/*
 * Exercises GitService against two kinds of git: the real program on small repositories built in a
 * temporary folder, and shell scripts that log their arguments and print chosen output. The real
 * repositories show what git makes of the service's commands, the scripts show which commands are
 * run, how often and how odd output or a hang is handled. A typical test prepares a folder, pins
 * the time with a FakeClock, awaits a query and compares its value or error text. The tests share
 * one temporary folder, in which named subfolders are usually emptied before use, so the tests do
 * not build on each other's results.
 */
#include "AwaitTask.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "ProcessProbe.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "services/GitService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using OptionalInstant = std::optional<QDateTime>;
// Days of a month with their commit counts.
using DayList = QList<std::pair<int, int>>;

// Qt Test carries column values by their metatype, so these types must be declared before
// addColumn() and QFETCH() can use them.
Q_DECLARE_METATYPE(OptionalInstant)
Q_DECLARE_METATYPE(AuthorFilter)

namespace {

// Expected error texts are taken from the system rather than written out, so they match the C
// library and locale the test runs with.
QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A wall-clock time in a zone, carrying that zone's offset (as a commit's author date does).
QDateTime at(const char* localTime, const QTimeZone& zone) {
    // The conversion keeps the instant and settles the zone it is expressed in. That zone matters
    // for commits, because the day git prints for an author date is the day in the commit's own
    // offset.
    return FakeClock::local(localTime, zone).toTimeZone(zone);
}

// Counterpart of at() for tests in which the offset plays no part, and for expected instants.
QDateTime utc(const char* time) {
    return FakeClock::local(time, QTimeZone::utc());
}

// A file that cannot be opened reads as empty text. calls() therefore gives an empty list when no
// script has run, and failure messages may quote a file that does not exist.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives the folder and all below it to another user, which takes the privilege to change owners.
// Stops at the first failure and returns false, with the entries handled so far already changed.
bool chownTree(const QString& path, uid_t owner) {
    const std::filesystem::path root = path.toStdString();
    // lchown changes a symbolic link itself and not its target, so nothing outside the tree is
    // touched. A group of -1 leaves the group as it is.
    if (::lchown(root.c_str(), owner, gid_t(-1)) != 0)
        return false;
    // The iterator yields what lies below the root but not the root itself, which is why the root
    // is handled first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), owner, gid_t(-1)) != 0)
            return false;
    return true;
}

// Turns a list of days, as getCommits() gives it, into the counts getCommitHistory() should give:
// 8, 8 and 7 March become {7: 1, 8: 2}. A day without commits has no entry, not a zero.
DayCounts countDays(const QList<QDate>& days) {
    DayCounts counts;
    for (const QDate day : days)
        ++counts[day];
    return counts;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data fills the table for the slot of the same name, which then runs once per row;
// initTestCase() runs before them all.
class GitServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void isGitRepository_data();
    void isGitRepository();
    void defaultBranch_data();
    void defaultBranch();
    void commandLines();
    void windowTexts_data();
    void windowTexts();
    void parseLog_data();
    void parseLog();
    void lastCommitDateText_data();
    void lastCommitDateText();

    void historyWindow_data();
    void historyWindow();
    void windowOnADayWithoutMidnight();
    void oneDayWindowCountsWhatGitReturns();
    void hostileBranchNameIsARevision();
    void branchNamedLikeAFile_data();
    void branchNamedLikeAFile();
    void foldersWithoutHistory_data();
    void foldersWithoutHistory();
    void failures_data();
    void failures();
    void longHistory();

    void repositoryChoosesNothingGitRuns_data();
    void repositoryChoosesNothingGitRuns();
    void environmentSelectsNoRepository_data();
    void environmentSelectsNoRepository();
    void childEnvironment();
    void missingObjectIsNotFetched();
    void failingLogFailsTheQuery_data();
    void failingLogFailsTheQuery();
    void outputIsCountedAsItArrives();
    void absurdlyLongLineFails();
    void blockedRepositoryCheckTimesOut();

    void timeout();
    void destructorStopsTheRunningChild();
    void oneGitProcessAtATime();
    void repositoriesGiveWayToAWaitingQuery();
    void authorsAreComparedAsData_data();
    void authorsAreComparedAsData();
    void authorEmailThatIsNotUtf8();
    void globalUserEmail_data();
    void globalUserEmail();

private:
    // A fresh folder below the test's temporary folder.
    QString folder(const QString& name);
    // A stand-in for git that appends each call's arguments, as "[a][b]...", to <dir>/calls
    // and then runs body. "@DIR@" in body stands for its folder.
    QString fakeGit(const QString& name, QByteArray body);
    // The recorded calls in the order the processes started, one string per process. The script's
    // path is enough to find them, as the record lies beside it.
    QStringList calls(const QString& fakeGitPath);
    // Builds the folder that a table row names by its kind and returns the path to query, which
    // for "subfolder" lies below the repository's root.
    QString makeFolder(const QString& kind);

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // Nothing exists at this path, so starting it fails with ENOENT before any git code runs.
    const QString m_missingGit = QStringLiteral("/nonexistent/git");
};

// When a check fails here, Qt Test runs none of the test functions, so they can rely on an
// isolated environment and a usable temporary folder.
void GitServiceTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_dir.isValid());
}

QString GitServiceTest::folder(const QString& name) {
    const QString path = m_dir.filePath(name);
    // Table rows and several tests reuse the same names. Clearing the folder first keeps a
    // previous row's repository or call record out of the next one.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The recording comes before the body, so a call counts even if the body hangs, is killed or exits
// early. The script's exit status is that of the body's last command, or 0 for an empty body.
QString GitServiceTest::fakeGit(const QString& name, QByteArray body) {
    const QString dir = folder(name);
    // The bodies put @DIR@ between single quotes, and so does the recording code below, so the
    // folder's path must not contain a single quote.
    body.replace("@DIR@", QFile::encodeName(dir));
    const QString path = dir + QStringLiteral("/git");
    // Brackets keep argument borders visible: the arguments log and -1 are recorded as [log][-1].
    // The echo ends the line after the last argument, which gives one line per process.
    writeShellScript(path, "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                               QFile::encodeName(dir) + "/calls'\necho >> '" +
                               QFile::encodeName(dir) + "/calls'\n" + body);
    return path;
}

QStringList GitServiceTest::calls(const QString& fakeGitPath) {
    // Dropping empty parts removes the piece after the final line feed, so the list's size is the
    // number of processes that were given arguments.
    return readAll(QFileInfo(fakeGitPath).path() + QStringLiteral("/calls"))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The folders the behaviour tables speak of, made from real repositories.
QString GitServiceTest::makeFolder(const QString& kind) {
    // The commits lie one day before the clock of foldersWithoutHistory() and failures(), within
    // the windows they ask for. An empty answer there cannot come from the commit being too old.
    const QDateTime time = utc("2026-06-01T12:00:00");
    // The folder exists and is empty from here on; the kinds that need it absent or replaced by a
    // file remove it again.
    const QString path = folder(kind);
    GitRepository repo(path);
    if (kind == QLatin1String("repository") || kind == QLatin1String("subfolder")) {
        repo.init();
        repo.commitAt(time);
        // The repository stays rooted at path while the deeper folder is returned, so git has to
        // find it by walking up.
        if (kind == QLatin1String("subfolder")) {
            QDir().mkpath(path + QStringLiteral("/src/deep"));
            return path + QStringLiteral("/src/deep");
        }
    } else if (kind == QLatin1String("empty repository")) {
        repo.init();
    } else if (kind == QLatin1String("remote head only")) {
        // A clone whose local copy of the default branch is gone: nothing of it to count.
        repo.init(QStringLiteral("work"));
        // The commit goes to the branch work, so the repository has history, yet none under the
        // name its remote HEAD gives.
        repo.commitAt(time);
        repo.setRemoteHead(QStringLiteral("main"));
    } else if (kind == QLatin1String("dubious ownership")) {
        repo.init();
        repo.commitAt(time);
        // git refuses a repository another user owns; nothing here may talk it round.
        chownTree(path, 65534);
    } else if (kind == QLatin1String("missing folder")) {
        QDir(path).removeRecursively();
    } else if (kind == QLatin1String("folder is a file")) {
        QDir(path).removeRecursively();
        // Opening for writing is enough to create an empty file; the temporary QFile closes it at
        // the end of the statement.
        QFile(path).open(QIODevice::WriteOnly);
    }
    // "plain folder" has no branch above and comes through as the fresh, empty folder.
    return path;
}

// The answer is a plain bool, so a folder git refuses, a path that does not exist and a git that
// cannot be started all have to read as "no".
void GitServiceTest::isGitRepository_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("missingGit");
    QTest::addColumn<bool>("expected");

    QTest::newRow("repository") << "repository" << false << true;
    QTest::newRow("folder inside a work tree") << "subfolder" << false << true;
    // A repository counts as one from its creation; no commit is needed.
    QTest::newRow("repository without commits") << "empty repository" << false << true;
    QTest::newRow("plain folder") << "plain folder" << false << false;
    QTest::newRow("dubious ownership") << "dubious ownership" << false << false;
    QTest::newRow("missing folder") << "missing folder" << false << false;
    QTest::newRow("folder is a file") << "folder is a file" << false << false;
    QTest::newRow("git missing") << "repository" << true << false;
}

void GitServiceTest::isGitRepository() {
    QFETCH(QString, kind);
    QFETCH(bool, missingGit);
    QFETCH(bool, expected);
    const QString path = makeFolder(kind);
    GitService git;
    // Checks the default program before some rows replace it. The rows that keep it run the real
    // git.
    QCOMPARE(git.gitExecutable(), QStringLiteral("/usr/bin/git"));
    if (missingGit)
        git.setGitExecutable(m_missingGit);
    QCOMPARE(awaitTask(git.isGitRepository(path)), expected);
}

// The first entry of branches is the one the repository is created with, the rest are added to it.
// An empty list means no commit at all, and an empty remoteHead means the remote's HEAD is not
// set.
void GitServiceTest::defaultBranch_data() {
    QTest::addColumn<QStringList>("branches");
    QTest::addColumn<QString>("remoteHead");
    QTest::addColumn<QString>("expected");

    const QStringList mainAndMaster{QStringLiteral("main"), QStringLiteral("master")};
    // Here develop is not among the local branches, so the name must be taken from the remote HEAD
    // alone, ahead of main and master.
    QTest::newRow("remote HEAD wins") << mainAndMaster << "develop"
                                      << "develop";
    // Only the remote's name may be cut off: origin/release/2026 has to become release/2026, not
    // 2026.
    QTest::newRow("remote HEAD with a slash") << mainAndMaster << "release/2026"
                                              << "release/2026";
    QTest::newRow("main before master") << mainAndMaster << ""
                                        << "main";
    QTest::newRow("master") << QStringList{QStringLiteral("master")} << ""
                            << "master";
    // HEAD is the last resort. It still stands for the checked-out branch, so the history of trunk
    // stays reachable without knowing its name.
    QTest::newRow("neither") << QStringList{QStringLiteral("trunk")} << ""
                             << "HEAD";
    QTest::newRow("no commits") << QStringList() << ""
                                << "HEAD";
}

void GitServiceTest::defaultBranch() {
    QFETCH(QStringList, branches);
    QFETCH(QString, remoteHead);
    QFETCH(QString, expected);
    GitRepository repo(folder(QStringLiteral("branches")));
    // The fallback name is used by the "no commits" row, whose list is empty.
    QVERIFY(repo.init(branches.value(0, QStringLiteral("main"))));
    // A further branch needs a commit to point at, so the commit comes first. mid(1) leaves out
    // the branch that init() already made.
    if (!branches.isEmpty()) {
        QVERIFY(repo.commitAt(utc("2026-06-01T12:00:00")));
        for (const QString& branch : branches.mid(1))
            QVERIFY(repo.createBranch(branch));
    }
    if (!remoteHead.isEmpty())
        QVERIFY(repo.setRemoteHead(remoteHead));

    GitService git;
    QCOMPARE(awaitTask(git.getDefaultBranch(repo.path())), expected);
}

// Pins the exact arguments and their order, which the tests with real repositories can show only
// indirectly through their results.
void GitServiceTest::commandLines() {
    // Answers the branch lookup and stays silent with status 0 for everything else. The queries
    // thus succeed with empty results and stop looking for a branch after the first step.
    const QString fake = fakeGit(QStringLiteral("recording-git"),
                                 "case \"$1\" in symbolic-ref) echo origin/develop ;; esac\n");
    const FakeClock clock = FakeClock::at("2026-12-18T15:30:00", "Asia/Tokyo");
    const QTimeZone tokyo = clock.timeZone();
    GitService git(clock);
    git.setGitExecutable(fake);
    const QString path = folder(QStringLiteral("any folder"));

    // The end passed here is 18 December 15:30, while the recorded --until is the same time on the
    // 19th: the service extends the window by one calendar day.
    QVERIFY(awaitTask(git.getCommits(path, at("2026-12-12T00:00:00", tokyo),
                                     at("2026-12-18T15:30:00", tokyo)))
                .ok());
    QVERIFY(awaitTask(git.getLastCommitDate(path)).ok());
    QCOMPARE(awaitTask(git.getDefaultBranch(path)), QStringLiteral("develop"));
    // A rev-parse that succeeds but prints nothing is not taken for a repository.
    QVERIFY(!awaitTask(git.isGitRepository(path)));

    const QString remoteHead = QStringLiteral("[symbolic-ref][refs/remotes/origin/HEAD][--short]");
    // Each of the first three queries looks the branch up anew. In the log calls,
    // --no-show-signature and --encoding override repository settings, --end-of-options keeps a
    // branch name from being read as an option, refs/heads/ rules out tags of the same name, and
    // the final -- marks what precedes it as a revision and not a path.
    QCOMPARE(
        calls(fake),
        QStringList({remoteHead,
                     QStringLiteral("[log][--no-show-signature][--encoding=UTF-8]"
                                    "[--format=%ad][--date=short]"
                                    "[--since=2026-12-12T00:00:00+09:00]"
                                    "[--until=2026-12-19T15:30:00+09:00]"
                                    "[--end-of-options][refs/heads/develop][--]"),
                     remoteHead,
                     QStringLiteral("[log][--no-show-signature][--encoding=UTF-8][-1]"
                                    "[--format=%aI][--end-of-options][refs/heads/develop][--]"),
                     remoteHead, QStringLiteral("[rev-parse][--git-dir]")}));
}

// The number of days includes today: 7 days on 18 December start at midnight on the 12th, and 1
// day starts at midnight today. The end is the current time one calendar day later.
void GitServiceTest::windowTexts_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");

    // Exact instants in the user's offset: a date alone would be read by git at the current
    // time of day, and a UTC date misses the first hours of the window east of UTC.
    QTest::newRow("east of UTC") << "Asia/Tokyo"
                                 << "2026-12-18T08:30:00" << 7 << "2026-12-12T00:00:00+09:00"
                                 << "2026-12-19T08:30:00+09:00";
    QTest::newRow("west of UTC") << "America/Los_Angeles"
                                 << "2026-12-18T20:00:00" << 7 << "2026-12-12T00:00:00-08:00"
                                 << "2026-12-19T20:00:00-08:00";
    // Ten minutes after midnight in Berlin it is still 17 December in UTC, so a start derived from
    // the UTC date would be a day early.
    QTest::newRow("one day") << "Europe/Berlin"
                             << "2026-12-18T00:10:00" << 1 << "2026-12-18T00:00:00+01:00"
                             << "2026-12-19T00:10:00+01:00";
    // One calendar day later, not 24 hours: the clocks go forward that night.
    QTest::newRow("until across daylight saving")
        << "Europe/Berlin"
        << "2026-03-28T12:00:00" << 7 << "2026-03-22T00:00:00+01:00"
        << "2026-03-29T12:00:00+02:00";
    // Clocks jumped from 24:00 to 01:00: the day starts at 01:00.
    QTest::newRow("day without a midnight")
        << "America/Sao_Paulo"
        << "2018-11-05T12:00:00" << 2 << "2018-11-04T01:00:00-02:00"
        << "2018-11-06T12:00:00-02:00";
}

void GitServiceTest::windowTexts() {
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(int, days);
    QFETCH(QString, since);
    QFETCH(QString, until);
    // With no output and status 0 the history is empty but successful; the test looks at the
    // arguments alone.
    const QString fake = fakeGit(QStringLiteral("window-git"), "");
    const FakeClock clock = FakeClock::at(qPrintable(now), qPrintable(zone));
    GitService git(clock);
    git.setGitExecutable(fake);
    QVERIFY(awaitTask(git.getCommitHistory(m_dir.path(), days)).ok());
    // The branch lookups come first, so the last recorded call is the log.
    const QString log = calls(fake).constLast();
    // Including both brackets compares the whole argument, so extra text after the offset would
    // not go unnoticed.
    QVERIFY2(log.contains(QStringLiteral("[--since=") + since + u']'), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[--until=") + until + u']'), qPrintable(log));
}

// Each output is used twice by parseLog(): as a list, where order and duplicates are kept, and as
// counts per day.
void GitServiceTest::parseLog_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QDate>>("days");

    const QDate march7(2024, 3, 7);
    const QDate march8(2024, 3, 8);
    QTest::newRow("three lines") << QByteArray("2024-03-08\n2024-03-08\n2024-03-07\n")
                                 << QList<QDate>{march8, march8, march7};
    // Of eleven lines two count. Skipped are empty lines, plain text, month 13, 30 February, dates
    // with a space before or after, and the forms 2024-3-7 and 20240307, so a line must be exactly
    // yyyy-MM-dd and a real date.
    QTest::newRow("lines that are not dates")
        << QByteArray("\n2024-03-08\nnot a date\n\n2024-13-01\n2024-02-30\n2024-03-07 \n"
                      " 2024-03-07\n2024-3-7\n20240307\n2024-03-07\n")
        << QList<QDate>{march8, march7};
    // The last line counts even if the output ends without a line feed, so what is left over at
    // the end must be parsed too.
    QTest::newRow("no final line feed") << QByteArray("2024-03-08") << QList<QDate>{march8};
    QTest::newRow("empty") << QByteArray() << QList<QDate>();
    // One invalid byte discards the valid dates before and after it as well, yet the query still
    // succeeds, with an empty list.
    QTest::newRow("not UTF-8") << QByteArray("2024-03-08\n\xFF\n2024-03-07\n") << QList<QDate>();
}

void GitServiceTest::parseLog() {
    QFETCH(QByteArray, output);
    QFETCH(QList<QDate>, days);
    // The output is printed for log alone. The final exit 0 is needed because the test in brackets
    // fails for the branch lookups and would otherwise become the script's exit status.
    const QString fake =
        fakeGit(QStringLiteral("log-git"), "[ \"$1\" = log ] && cat '@DIR@/output'\nexit 0\n");
    // The bytes go through a file and not the script's text, so the shell cannot alter unusual
    // ones such as 0xFF.
    QFile file(QFileInfo(fake).path() + QStringLiteral("/output"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(output);
    // Closing writes out the buffered bytes before the script reads the file.
    file.close();

    const FakeClock clock = FakeClock::at("2024-03-09T12:00:00", "Europe/Berlin");
    GitService git(clock);
    git.setGitExecutable(fake);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), clock.now().addDays(-7), clock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), days);
    // git applies the window; whatever days it prints are counted.
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(m_dir.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), countDays(days));
}

// Text that is no date means "no last commit", not an error, as long as git exits with 0.
// Surrounding white space is ignored, unlike in the lines of dates that parseLog() checks.
void GitServiceTest::lastCommitDateText_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<OptionalInstant>("expected");

    QTest::newRow("east offset") << QByteArray("2024-03-09T14:05:33+01:00\n")
                                 << OptionalInstant(utc("2024-03-09T13:05:33"));
    // An offset of -05:30 is added to reach UTC: 14:05:33 becomes 19:35:33.
    QTest::newRow("west offset with spaces") << QByteArray("  2024-03-09T14:05:33-05:30 \n\n")
                                             << OptionalInstant(utc("2024-03-09T19:35:33"));
    QTest::newRow("Z") << QByteArray("2024-03-09T14:05:33Z\n")
                       << OptionalInstant(utc("2024-03-09T14:05:33"));
    QTest::newRow("empty") << QByteArray() << OptionalInstant();
    QTest::newRow("blank") << QByteArray(" \n") << OptionalInstant();
    QTest::newRow("garbage") << QByteArray("fatal: bad revision\n") << OptionalInstant();
    QTest::newRow("no such month")
        << QByteArray("2024-13-09T14:05:33+01:00\n") << OptionalInstant();
}

void GitServiceTest::lastCommitDateText() {
    QFETCH(QByteArray, output);
    QFETCH(OptionalInstant, expected);
    const QString fake =
        fakeGit(QStringLiteral("date-git"), "[ \"$1\" = log ] && cat '@DIR@/output'\nexit 0\n");
    QFile file(QFileInfo(fake).path() + QStringLiteral("/output"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(output);
    file.close();

    GitService git;
    git.setGitExecutable(fake);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(last.ok());
    // Compared before the values are read, since reading an empty optional is undefined; QCOMPARE
    // leaves the function on a mismatch.
    QCOMPARE(last.value().has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(*last.value(), *expected);
        // QDateTime's equality compares instants and would accept any zone, so that the answer is
        // in UTC needs its own check.
        QCOMPARE(last.value()->timeSpec(), Qt::UTC);
    }
}

// The same wall-clock times are used in each zone. Their UTC dates differ from the local ones in
// opposite directions, so code that mixed the two would fail in at least one row.
void GitServiceTest::historyWindow_data() {
    QTest::addColumn<QString>("zone");
    QTest::newRow("west of UTC") << "America/Los_Angeles";
    QTest::newRow("east of UTC") << "Asia/Tokyo";
    QTest::newRow("far east of UTC") << "Pacific/Kiritimati";
}

void GitServiceTest::historyWindow() {
    QFETCH(QString, zone);
    const QTimeZone tz(zone.toLatin1());
    GitRepository repo(folder(QStringLiteral("window")));
    QVERIFY(repo.init());
    // Half an hour before the seven-day window, so it must not count. In Los Angeles this is 07:30
    // on the 12th in UTC, which a window of UTC days would include.
    QVERIFY(repo.commitAt(at("2026-12-11T23:30:00", tz)));
    // Half an hour into the window, so it must count. In Tokyo this is 15:30 on the 11th in UTC,
    // which a window of UTC days would miss.
    QVERIFY(repo.commitAt(at("2026-12-12T00:30:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-15T10:00:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-15T11:00:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-18T14:00:00", tz)));

    const FakeClock clock = FakeClock::at("2026-12-18T15:00:00", qPrintable(zone));
    GitService git(clock);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    // Days without commits, such as the 13th, are absent and do not appear with a zero.
    const DayCounts expected{
        {QDate(2026, 12, 12), 1}, {QDate(2026, 12, 15), 2}, {QDate(2026, 12, 18), 1}};
    QCOMPARE(history.value(), expected);

    // The start is given as an instant here, not as a number of days; midnight on the 15th leaves
    // out the commit of the 12th.
    const Result<QList<QDate>> commits = awaitTask(
        git.getCommits(repo.path(), clock.calendar().startOfDay(QDate(2026, 12, 15)), clock.now()));
    QVERIFY(commits.ok());
    // git lists the newest commit first and the service keeps that order, with both commits of the
    // 15th.
    QCOMPARE(commits.value(),
             QList<QDate>({QDate(2026, 12, 18), QDate(2026, 12, 15), QDate(2026, 12, 15)}));

    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    // The commit carries a local offset, the answer is the same instant in UTC.
    QCOMPARE(last.value(), OptionalInstant(at("2026-12-18T14:00:00", tz).toUTC()));
}

void GitServiceTest::windowOnADayWithoutMidnight() {
    const QTimeZone saoPaulo("America/Sao_Paulo");
    GitRepository repo(folder(QStringLiteral("sao paulo")));
    QVERIFY(repo.init());
    // 23:30 (-03:00) on the 3rd is 02:30 UTC; the 4th begins at 01:00 (-02:00), 03:00 UTC.
    QVERIFY(repo.commitAt(at("2018-11-03T23:30:00", saoPaulo)));
    // Lies exactly on the window's first instant and is expected in the result, so the start is
    // inclusive.
    QVERIFY(repo.commitAt(at("2018-11-04T01:00:00", saoPaulo)));
    QVERIFY(repo.commitAt(at("2018-11-05T09:00:00", saoPaulo)));

    const FakeClock clock = FakeClock::at("2018-11-05T12:00:00", "America/Sao_Paulo");
    GitService git(clock);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 2));
    QVERIFY(history.ok());
    // Two days on the 5th begin on the 4th. A start taken as midnight in the old offset, 03:00 UTC
    // as well, agrees here; one computed an hour earlier would still have to leave out the commit
    // at 02:30 UTC.
    QCOMPARE(history.value(), DayCounts({{QDate(2018, 11, 4), 1}, {QDate(2018, 11, 5), 1}}));
}

void GitServiceTest::oneDayWindowCountsWhatGitReturns() {
    const QTimeZone berlin("Europe/Berlin");
    GitRepository repo(folder(QStringLiteral("one day")));
    QVERIFY(repo.init());
    // Both of its dates lie on the 17th, outside the one-day window, so it must not appear.
    QVERIFY(repo.commitAt(at("2026-12-17T10:00:00", berlin)));
    // Written yesterday, committed (rebased) today: git's limit is on the committer date.
    QVERIFY(repo.commitAt(at("2026-12-17T22:00:00", berlin), at("2026-12-18T09:00:00", berlin)));
    QVERIFY(repo.commitAt(at("2026-12-18T10:00:00", berlin)));

    const FakeClock clock = FakeClock::at("2026-12-18T15:00:00", "Europe/Berlin");
    GitService git(clock);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 1));
    QVERIFY(history.ok());
    // The 17th shows up although the window covers one day: the commit passes git's limit by its
    // committer date and is then counted under its author date. The service does not filter the
    // printed days again.
    QCOMPARE(history.value(), DayCounts({{QDate(2026, 12, 17), 1}, {QDate(2026, 12, 18), 1}}));
}

// The branch name is also a valid option of git log, one that writes the output to a file. Passed
// on bare, it would leave the answer empty and create that file.
void GitServiceTest::hostileBranchNameIsARevision() {
    // The folder is created so that git could write the file there; otherwise its absence at the
    // end would prove nothing.
    const QString written = folder(QStringLiteral("hostile")) + QStringLiteral("/written");
    const QString branch = QStringLiteral("--output=") + written;
    GitRepository repo(folder(QStringLiteral("hostile repository")));
    QVERIFY(repo.init());
    QVERIFY(repo.commitAt(utc("2026-12-16T10:00:00")));
    QVERIFY(repo.commitAt(utc("2026-12-17T10:00:00")));
    QVERIFY(repo.createBranch(branch));
    QVERIFY(repo.setRemoteHead(branch));

    const FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "UTC");
    GitService git(clock);
    // The name comes back unchanged, dashes and slashes included. Guarding it is left to the log
    // command and not done by altering the name.
    QCOMPARE(awaitTask(git.getDefaultBranch(repo.path())), branch);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), DayCounts({{QDate(2026, 12, 16), 1}, {QDate(2026, 12, 17), 1}}));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T10:00:00")));
    // Checked after both kinds of log query have run with this branch.
    QVERIFY(!QFile::exists(written));
}

// The second row has neither main, master nor a remote HEAD, so the lookup ends at HEAD and the
// file made by the test gets that name.
void GitServiceTest::branchNamedLikeAFile_data() {
    QTest::addColumn<QString>("branch");
    QTest::newRow("main") << "main";
    QTest::newRow("HEAD, the last resort") << "trunk";
}

// Without the closing -- git refuses a name that is both a revision and a file in its folder as
// ambiguous.
void GitServiceTest::branchNamedLikeAFile() {
    QFETCH(QString, branch);
    GitRepository repo(folder(QStringLiteral("file like a branch")));
    QVERIFY(repo.init(branch));
    QVERIFY(repo.commitAt(utc("2026-12-17T10:00:00")));
    GitService git;
    const QString resolved = awaitTask(git.getDefaultBranch(repo.path()));
    // The name has to be looked up first, as it decides what the file is called. An empty,
    // untracked file is enough for the clash.
    QVERIFY(QFile(repo.path() + u'/' + resolved).open(QIODevice::WriteOnly));

    const Result<QList<QDate>> commits = awaitTask(
        git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), utc("2026-12-18T00:00:00")));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), QList<QDate>{QDate(2026, 12, 17)});
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T10:00:00")));
}

// These folders can be asked but have nothing to count, so the queries succeed with empty answers.
// Folders that cannot be entered, and a git that cannot be started, are errors instead; see
// failures_data().
void GitServiceTest::foldersWithoutHistory_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain folder") << "plain folder";
    QTest::newRow("repository without commits") << "empty repository";
    QTest::newRow("remote head without a local branch") << "remote head only";
    QTest::newRow("dubious ownership") << "dubious ownership";
}

void GitServiceTest::foldersWithoutHistory() {
    QFETCH(QString, kind);
    const QString path = makeFolder(kind);
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);

    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(path, clock.now().addDays(-30), clock.now()));
    QVERIFY(commits.ok());
    QVERIFY(commits.value().isEmpty());
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(path, 7));
    QVERIFY(history.ok());
    QVERIFY(history.value().isEmpty());
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(path));
    QVERIFY(last.ok());
    // Having no last commit is told by an empty optional inside a successful result, not by a
    // failed one.
    QVERIFY(!last.value().has_value());
}

// The messages are the system's own for the failed start. A missing folder reads like a missing
// program, both ENOENT, while a file in the folder's place gives ENOTDIR.
void GitServiceTest::failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("missingGit");
    QTest::addColumn<QString>("message");

    QTest::newRow("git missing") << "repository" << true << systemMessage(ENOENT);
    QTest::newRow("missing folder") << "missing folder" << false << systemMessage(ENOENT);
    QTest::newRow("folder is a file") << "folder is a file" << false << systemMessage(ENOTDIR);
}

void GitServiceTest::failures() {
    QFETCH(QString, kind);
    QFETCH(bool, missingGit);
    QFETCH(QString, message);
    const QString path = makeFolder(kind);
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    if (missingGit)
        git.setGitExecutable(m_missingGit);

    // These two queries have no way to report an error, so they fall back to "no" and to HEAD
    // where the three below return the system's message.
    QVERIFY(!awaitTask(git.isGitRepository(path)));
    QCOMPARE(awaitTask(git.getDefaultBranch(path)), QStringLiteral("HEAD"));
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(path, clock.now().addDays(-30), clock.now()));
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, message);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(path, 7));
    QVERIFY(!history.ok());
    QCOMPARE(history.error().message, message);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(path));
    QVERIFY(!last.ok());
    QCOMPARE(last.error().message, message);
}

void GitServiceTest::longHistory() {
    const QDateTime now = utc("2026-12-18T12:00:00");
    constexpr int count = 100'000;
    // 700 days are 60,480,000 seconds, so the commits lie about 605 seconds apart. The 64-bit type
    // is needed because the product in the loop reaches some 6 * 10^12.
    constexpr qint64 span = 700 * 86'400;
    QList<QDateTime> times;
    times.reserve(count);
    qint64 lastWeek = 0;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing spreads the rounding evenly. The last commit, at i = count -
        // 1, falls exactly on now.
        times.append(now.addSecs(-span + span * (i + 1) / count));
        // The seven-day window ending on the 18th starts at midnight on the 12th, 6.5 days before
        // now, so 929 of the commits fall into it.
        if (times.last().date() >= QDate(2026, 12, 12))
            ++lastWeek;
    }
    GitRepository repo(folder(QStringLiteral("long history")));
    QVERIFY(repo.init());
    // One more commit below the bulk, a day older than its first, shows that the oldest end of a
    // long output is not lost.
    const QDateTime oldest = times.first().addDays(-1);
    QVERIFY(repo.commitAt(oldest));
    QVERIFY(repo.bulkCommits(times));

    const FakeClock clock(now, QTimeZone::utc());
    GitService git(clock);
    // 730 days reach beyond the roughly 701 days of history, so all commits must be returned.
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), now.addDays(-730), now));
    QVERIFY(commits.ok());
    // The bulk commits plus the single oldest one.
    QCOMPARE(commits.value().size(), count + 1);
    QCOMPARE(commits.value().first(), QDate(2026, 12, 18));
    QCOMPARE(commits.value().last(), oldest.date());

    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    qint64 counted = 0;
    for (const qint64 n : history.value())
        counted += n;
    QCOMPARE(counted, lastWeek);
}

// Three commits, on 15, 16 and 17 December 2026 at noon UTC; the clock stands on the 18th.
namespace {

// Shared by the tests that build their repository with commitThreeDays() and by some that use a
// script; the seven-day window on this day covers all three commits.
const FakeClock threeDaysClock = FakeClock::at("2026-12-18T12:00:00", "UTC");
// Newest first, as getCommits() returns them, so the two lists can be compared directly.
const QList<QDate> threeDays{QDate(2026, 12, 17), QDate(2026, 12, 16), QDate(2026, 12, 15)};

// Stops at the first step that fails and returns false. Tests rely on the line of history it
// makes: HEAD is the commit of the 17th, HEAD~1 that of the 16th and HEAD~2 that of the 15th.
bool commitThreeDays(GitRepository& repo) {
    return repo.init() && repo.commitAt(utc("2026-12-15T12:00:00")) &&
           repo.commitAt(utc("2026-12-16T12:00:00")) && repo.commitAt(utc("2026-12-17T12:00:00"));
}

// Sets environment variables for its lifetime.
class ScopedEnvironment {
public:
    // The variables are set for the whole process, and so for the children it starts. The
    // destructor removes them and does not bring back earlier values, so use this for names that
    // were unset before.
    ScopedEnvironment(const QList<std::pair<QByteArray, QByteArray>>& variables)
        : m_variables(variables) {
        for (const auto& [name, value] : m_variables)
            qputenv(name.constData(), value);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_variables)
            qunsetenv(name.constData());
    }

private:
    // A copy of the list, since the destructor still needs the names after the caller's list is
    // gone.
    QList<std::pair<QByteArray, QByteArray>> m_variables;
};

} // namespace

void GitServiceTest::repositoryChoosesNothingGitRuns_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("signature program") << "signature program";
    QTest::newRow("UTF-16 log encoding") << "UTF-16 log encoding";
    // git looks a bare name up as refs/<name>, then as a tag, and only then as a branch. In this
    // row and the next two, such a lookup would find the commit of the 15th and count one day
    // instead of three.
    QTest::newRow("tag named like the branch") << "tag named like the branch";
    QTest::newRow("ref named like the branch above refs/heads") << "refs/main";
    QTest::newRow("tag named like the remote's branch") << "tag named like the remote's branch";
}

// What a repository's own configuration and refs hold must neither run a program nor change
// which history is counted.
void GitServiceTest::repositoryChoosesNothingGitRuns() {
    QFETCH(QString, kind);
    GitRepository repo(folder(QStringLiteral("hostile")));
    QVERIFY(commitThreeDays(repo));
    const QString marker = m_dir.filePath(QStringLiteral("program ran"));
    // The marker's path is the same for each row, so a trace left by an earlier one must go before
    // the check at the end means anything.
    QFile::remove(marker);
    if (kind == QLatin1String("signature program")) {
        const QString program = m_dir.filePath(QStringLiteral("gpg"));
        // The program leaves a trace and then fails, so running it shows in the marker file even
        // if git carries on without a valid signature.
        QVERIFY(
            writeShellScript(program, "echo ran >> '" + QFile::encodeName(marker) + "'\nexit 1\n"));
        // git log has a signature to check only if a commit carries one, so the newest commit is
        // signed before the settings ask for it.
        QVERIFY(repo.signTip());
        QVERIFY(repo.git({QStringLiteral("config"), QStringLiteral("log.showSignature"),
                          QStringLiteral("true")}));
        QVERIFY(repo.git({QStringLiteral("config"), QStringLiteral("gpg.program"), program}));
    } else if (kind == QLatin1String("UTF-16 log encoding")) {
        // In UTF-16 the dates would no longer be lines of plain ASCII, and no day could be read
        // from them.
        QVERIFY(repo.git({QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"),
                          QStringLiteral("UTF-16")}));
    } else if (kind == QLatin1String("tag named like the branch")) {
        QVERIFY(
            repo.git({QStringLiteral("tag"), QStringLiteral("main"), QStringLiteral("HEAD~2")}));
    } else if (kind == QLatin1String("refs/main")) {
        QVERIFY(repo.git(
            {QStringLiteral("update-ref"), QStringLiteral("refs/main"), QStringLiteral("HEAD~2")}));
    } else {
        // The lookup takes another path here: the name comes from the remote HEAD and not from
        // trying main, and it too must be read as a branch.
        QVERIFY(repo.createBranch(QStringLiteral("develop")));
        QVERIFY(repo.setRemoteHead(QStringLiteral("develop")));
        QVERIFY(
            repo.git({QStringLiteral("tag"), QStringLiteral("develop"), QStringLiteral("HEAD~2")}));
    }

    GitService git(threeDaysClock);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), threeDays);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), countDays(threeDays));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T12:00:00")));
    // On failure the marker's content is shown, one line per run of the program.
    QVERIFY2(!QFile::exists(marker), qPrintable(readAll(marker)));
}

void GitServiceTest::environmentSelectsNoRepository_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("value");
    // @OTHER@: the git directory of another repository; @EMPTY@: an empty folder; @PARENT@: a
    // file naming the parent of the repository's newest commit.
    QTest::newRow("GIT_DIR") << QByteArray("GIT_DIR") << "@OTHER@";
    QTest::newRow("GIT_COMMON_DIR") << QByteArray("GIT_COMMON_DIR") << "@OTHER@";
    QTest::newRow("GIT_OBJECT_DIRECTORY") << QByteArray("GIT_OBJECT_DIRECTORY") << "@EMPTY@";
    // git treats a commit listed in a shallow file as having no parents. Naming the commit of the
    // 16th would hide the one of the 15th.
    QTest::newRow("GIT_SHALLOW_FILE") << QByteArray("GIT_SHALLOW_FILE") << "@PARENT@";
    // @TIP@ stands for the same kind of file naming the newest commit itself. A graft line with a
    // commit and no parents cuts the history there, leaving the 17th alone.
    QTest::newRow("GIT_GRAFT_FILE") << QByteArray("GIT_GRAFT_FILE") << "@TIP@";
}

void GitServiceTest::environmentSelectsNoRepository() {
    QFETCH(QByteArray, name);
    QFETCH(QString, value);
    // Its single commit, on the 10th, is on none of the three days, so an answer drawn from this
    // repository cannot pass for the right one.
    GitRepository other(folder(QStringLiteral("other")));
    QVERIFY(other.init());
    QVERIFY(other.commitAt(utc("2026-12-10T12:00:00")));
    GitRepository repo(folder(QStringLiteral("selected")));
    QVERIFY(commitThreeDays(repo));
    const QString plain = folder(QStringLiteral("plain"));
    const QString list = m_dir.filePath(QStringLiteral("revision list"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A shallow file needs the parent to cut something off, a graft needs the tip. Rows that use
    // neither placeholder write the file too but do not refer to it.
    const char* revision = value == QLatin1String("@TIP@") ? "HEAD" : "HEAD~1";
    file.write(repo.git({QStringLiteral("rev-parse"), QString::fromLatin1(revision)})->toUtf8());
    // The file must be complete on disk before git is pointed at it.
    file.close();
    value.replace(QStringLiteral("@OTHER@"), other.path() + QStringLiteral("/.git"));
    value.replace(QStringLiteral("@EMPTY@"), folder(QStringLiteral("empty")));
    value.replace(QStringLiteral("@PARENT@"), list);
    value.replace(QStringLiteral("@TIP@"), list);

    GitService git(threeDaysClock);
    // Set after the repositories are built, so the variable cannot disturb the git commands of the
    // setup, and unset again when the test returns, also after a failed check.
    const ScopedEnvironment environment({{name, QFile::encodeName(value)}});
    QVERIFY(!awaitTask(git.isGitRepository(plain)));
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), threeDays);
}

// Looks at the environment git receives, where the test before looks at its effect on the answers.
void GitServiceTest::childEnvironment() {
    // The script stores its environment in a file, which each call overwrites, so one query that
    // runs one process is made.
    const QString fake = fakeGit(QStringLiteral("env-git"), "env > '@DIR@/env'\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    // The service already exists when these are set, and one of them has to reach the child. The
    // environment must therefore be taken when a query runs, not when the service is constructed.
    const ScopedEnvironment environment({{"GIT_DIR", "/elsewhere/.git"},
                                         {"GIT_WORK_TREE", "/elsewhere"},
                                         {"GIT_INDEX_FILE", "/elsewhere/index"},
                                         {"GIT_CONFIG_PARAMETERS", "'core.bare'='true'"},
                                         {"GIT_CONFIG_COUNT", "1"},
                                         {"GIT_CONFIG_KEY_0", "core.sshCommand"},
                                         {"GIT_CONFIG_VALUE_0", "touch /tmp/ran"},
                                         {"GIT_NAMESPACE", "other"},
                                         {"GIT_ALLOW_PROTOCOL", "file:ssh:https"},
                                         {"GIT_TERMINAL_PROMPT", "1"},
                                         {"TALLOWICK_TEST_KEPT", "kept"}});
    // The script prints nothing, which reads as "not a repository"; awaiting the answer also makes
    // sure the file has been written.
    QVERIFY(!awaitTask(git.isGitRepository(m_dir.path())));
    const QStringList variables =
        readAll(QFileInfo(fake).path() + QStringLiteral("/env")).split(u'\n', Qt::SkipEmptyParts);
    // These redirect git to another repository, index or namespace, or add settings as if given on
    // the command line. The equals sign is part of the pattern so that a longer name does not
    // match.
    for (const char* dropped :
         {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_CONFIG_PARAMETERS=",
          "GIT_CONFIG_COUNT=", "GIT_CONFIG_KEY_0=", "GIT_CONFIG_VALUE_0=", "GIT_NAMESPACE="}) {
        QVERIFY2(variables.filter(QRegularExpression(u'^' + QLatin1String(dropped))).isEmpty(),
                 dropped);
    }
    // These two are not dropped but overruled: the values set above must be replaced, so that git
    // uses no transport and asks no questions on the terminal.
    QStringList set = variables.filter(
        QRegularExpression(QStringLiteral("^GIT_(ALLOW_PROTOCOL|TERMINAL_PROMPT)=")));
    // The order of an environment is not defined, so the lines are sorted before the comparison.
    set.sort();
    QCOMPARE(set, (QStringList{QStringLiteral("GIT_ALLOW_PROTOCOL=none"),
                               QStringLiteral("GIT_TERMINAL_PROMPT=0")}));
    // Variables that have nothing to do with git pass through unchanged.
    QVERIFY(variables.contains(QStringLiteral("TALLOWICK_TEST_KEPT=kept")));
    // git looks for the user's own configuration below HOME, so it has to arrive.
    QVERIFY(variables.contains(QStringLiteral("HOME=") + TestEnvironment::home()));
}

// A partial clone that lacks an object would fetch it from its promisor remote, running the
// repository's own ssh command, and wait for it until the time limit.
void GitServiceTest::missingObjectIsNotFetched() {
    GitRepository repo(folder(QStringLiteral("partial clone")));
    QVERIFY(commitThreeDays(repo));
    const QString marker = m_dir.filePath(QStringLiteral("ssh ran"));
    const QString ssh = m_dir.filePath(QStringLiteral("ssh"));
    // An attempted fetch would be noticed twice: by the marker, and by a sleep far longer than the
    // limits below.
    QVERIFY(writeShellScript(ssh, "touch '" + QFile::encodeName(marker) + "'\nexec sleep 600\n"));
    // Together these settings make origin a remote that has promised to supply absent objects,
    // reached through the script above.
    for (const auto& [key, value] :
         {std::pair{"core.repositoryFormatVersion", QStringLiteral("1")},
          std::pair{"extensions.partialClone", QStringLiteral("origin")},
          std::pair{"remote.origin.url", QStringLiteral("ssh://example.invalid/repository")},
          std::pair{"remote.origin.promisor", QStringLiteral("true")},
          std::pair{"core.sshCommand", ssh}})
        QVERIFY(repo.git({QStringLiteral("config"), QString::fromLatin1(key), value}));
    // With the middle commit gone, git can read the newest one but not its parent, and that is the
    // point at which it would fetch.
    QVERIFY(repo.deleteCommitObject(QStringLiteral("HEAD~1")));

    GitService git(threeDaysClock);
    git.setTimeout(20s);
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    // The bound lies below the 20 second limit, so the failure must be git's own and not the
    // service giving up on it.
    QVERIFY(elapsed.elapsed() < 10'000);
    QVERIFY(!commits.ok());
    // 128 is the status git exits with on a fatal error.
    QCOMPARE(commits.error().message, QStringLiteral("git log failed with exit status 128"));
    QVERIFY(!QFile::exists(marker));
}

// Two ways in which git starts normally and finds the branch but cannot read the history behind
// it. That must be an error, or a damaged repository would look like one with few or no commits.
void GitServiceTest::failingLogFailsTheQuery_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("missing object") << "missing object";
    QTest::newRow("truncated pack") << "truncated pack";
}

void GitServiceTest::failingLogFailsTheQuery() {
    QFETCH(QString, damage);
    GitRepository repo(folder(QStringLiteral("damaged")));
    QVERIFY(commitThreeDays(repo));
    if (damage == QLatin1String("missing object")) {
        QVERIFY(repo.deleteCommitObject(QStringLiteral("HEAD~1")));
    } else {
        // Packs all objects into a single file and removes the loose copies. Without that, git
        // could read the commits from the loose files and the cut below would have no effect.
        QVERIFY(repo.git({QStringLiteral("repack"), QStringLiteral("-a"), QStringLiteral("-d"),
                          QStringLiteral("-q")}));
        const QStringList packs = QDir(repo.path() + QStringLiteral("/.git/objects/pack"))
                                      .entryList({QStringLiteral("*.pack")}, QDir::Files);
        // With a second pack, damaging the first might leave the commits readable.
        QCOMPARE(packs.size(), 1);
        QFile pack(repo.path() + QStringLiteral("/.git/objects/pack/") + packs.first());
        QVERIFY(pack.open(QIODevice::ReadWrite));
        QVERIFY(pack.resize(pack.size() / 2));
    }

    GitService git(threeDaysClock);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, QStringLiteral("git log failed with exit status 128"));
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    // The counts per day must fail as well, and not return what was counted before git gave up.
    QVERIFY(!history.ok());
}

void GitServiceTest::outputIsCountedAsItArrives() {
    // About 110 MB of dates: held whole, as text and as a list, they take several times that.
    constexpr int lines = 10'000'000;
    // yes repeats one date without end and head stops it after the wanted number of lines, so the
    // script itself needs next to no memory.
    const QString fake =
        fakeGit(QStringLiteral("flood-git"), "[ \"$1\" = log ] && yes 2026-12-17 | head -n " +
                                                 QByteArray::number(lines) + "\nexit 0\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    // ru_maxrss is the highest memory use the process has reached so far, in KiB on Linux. The
    // difference between the two readings is how far the query raised that peak.
    rusage before = {};
    ::getrusage(RUSAGE_SELF, &before);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(m_dir.path(), 7));
    rusage after = {};
    ::getrusage(RUSAGE_SELF, &after);
    QVERIFY(history.ok());
    QCOMPARE(history.value(), DayCounts({{QDate(2026, 12, 17), lines}}));
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    // 32 MiB is less than a third of the output, so it cannot have been held whole.
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QString::number(grownKiB)));
}

void GitServiceTest::absurdlyLongLineFails() {
    // One mebibyte of the digit 2 without a line feed, sixteen times the 64 KiB a line may have.
    // As the script exits with 0, the failure must come from the length and not from git's status.
    const QString fake = fakeGit(QStringLiteral("long-line-git"),
                                 "[ \"$1\" = log ] && head -c 1048576 /dev/zero | tr '\\0' 2\n"
                                 "exit 0\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, QStringLiteral("a line of output is longer than 64 KiB"));
    // The query for a single date reads its output differently but keeps to a limit too.
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(!last.ok());
}

// A HEAD that is a FIFO holds git in its repository check, as a hung file system would.
void GitServiceTest::blockedRepositoryCheckTimesOut() {
    GitRepository repo(folder(QStringLiteral("blocked")));
    QVERIFY(repo.init());
    const QByteArray head = QFile::encodeName(repo.path() + QStringLiteral("/.git/HEAD"));
    // mkfifo fails if the name is taken, so the regular file has to go first.
    QVERIFY(QFile::remove(QString::fromLocal8Bit(head)));
    // Opening a FIFO for reading blocks until something opens it for writing, which nothing does
    // here.
    QCOMPARE(::mkfifo(head.constData(), 0600), 0);

    GitService git(threeDaysClock);
    git.setTimeout(1s);
    // Asked through the list query because isGitRepository() could only answer "no". Here the
    // error is stored in the repository's own entry, and the list still comes back with one entry.
    const QList<RepositoryActivity> activities =
        awaitTask(git.getRepositoriesActivity({repo.path()}, 7, utc("2025-01-01T00:00:00"),
                                              threeDaysClock.now(), threeDaysClock.timeZone()));
    QCOMPARE(activities.size(), 1);
    // Not known to be a repository, but with an error beside it, which sets it apart from an
    // ordinary folder.
    QVERIFY(!activities[0].isRepository);
    QVERIFY(activities[0].error.has_value());
    QCOMPARE(activities[0].error->message, QStringLiteral("git timed out after 1 s"));
}

void GitServiceTest::timeout() {
    // The script starts a child of its own and waits for it, as git does with its helpers. Both
    // process numbers are noted so that the test can see whether the time limit ends both.
    const QString fake =
        fakeGit(QStringLiteral("hanging-git"), "echo $$ > '@DIR@/git.pid'\nsleep 600 &\n"
                                               "echo $! > '@DIR@/sleep.pid'\nwait\n");
    const QString dir = QFileInfo(fake).path();
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    git.setTimeout(1s);

    QElapsedTimer elapsed;
    elapsed.start();
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), clock.now().addDays(-7), clock.now()));
    // A generous bound for slow machines, yet far below the 600 seconds of the sleep.
    QVERIFY(elapsed.elapsed() < 60'000);
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, QStringLiteral("git timed out after 1 s"));
    // A hanging git ends the query: the other branch steps and the log would hang as long.
    QCOMPARE(calls(fake).size(), 1);
    // The direct child must be gone by the time the answer arrives.
    QVERIFY(ProcessProbe::isDead(ProcessProbe::readPid(dir + QStringLiteral("/git.pid"))));
    // The grandchild is not reaped by this process and may take a moment to disappear, so this
    // check is repeated until it holds.
    QTRY_VERIFY(ProcessProbe::isDead(ProcessProbe::readPid(dir + QStringLiteral("/sleep.pid"))));

    QVERIFY(!awaitTask(git.isGitRepository(m_dir.path())));
    QCOMPARE(awaitTask(git.getDefaultBranch(m_dir.path())), QStringLiteral("HEAD"));
    // Applies to queries started from now on. A fraction is shown as 1.5 s, while a whole second
    // above is shown without decimals.
    git.setTimeout(1500ms);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(!last.ok());
    QCOMPARE(last.error().message, QStringLiteral("git timed out after 1.5 s"));
}

void GitServiceTest::destructorStopsTheRunningChild() {
    // exec replaces the shell with sleep under the same process number, so the number in the file
    // is that of the process to be stopped.
    const QString fake =
        fakeGit(QStringLiteral("sleeping-git"), "echo $$ > '@DIR@/git.pid'\nexec sleep 600\n");
    const QString pidFile = QFileInfo(fake).path() + QStringLiteral("/git.pid");
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    auto git = std::make_unique<GitService>(clock);
    git->setGitExecutable(fake);

    // The three tasks are started and not awaited: the first holds the running child while the
    // others are still pending when the service goes away.
    QCoro::Task<Result<QList<QDate>>> running =
        git->getCommits(m_dir.path(), clock.now().addDays(-7), clock.now());
    QCoro::Task<bool> waiting = git->isGitRepository(m_dir.path());
    QCoro::Task<QStringList> walk = git->scanForRepositories(m_dir.path(), 5);
    // Waits with the event loop running until the script has written its number. Destroying the
    // service earlier could miss the case of a running child.
    QTRY_VERIFY(ProcessProbe::readPid(pidFile) > 0);
    const qint64 pid = ProcessProbe::readPid(pidFile);
    QVERIFY(!ProcessProbe::isDead(pid));

    QElapsedTimer elapsed;
    elapsed.start();
    // Destroys the service while its tasks are held here, so they have to be able to finish
    // without it.
    git.reset();
    QVERIFY(elapsed.elapsed() < 60'000);
    // Checked once, without retrying: the child must already be dead when the destructor returns.
    QVERIFY(ProcessProbe::isDead(pid));
    // The queued queries start no git of their own.
    QCOMPARE(calls(fake).size(), 1);

    // Tasks outliving the service must still complete, with an error or "no", and not leave their
    // callers waiting.
    QVERIFY(!awaitTask(std::move(running)).ok());
    QVERIFY(!awaitTask(std::move(waiting)));
    // What the scan found does not matter; awaiting it shows that it ends.
    awaitTask(std::move(walk));
}

void GitServiceTest::oneGitProcessAtATime() {
    // mkdir either creates the folder or fails, in one step, so it serves as a lock: a second
    // script running at the same time finds it taken and notes the overlap. The short sleep makes
    // an overlap likely if processes are not kept apart.
    const QString fake = fakeGit(QStringLiteral("exclusive-git"),
                                 "if ! mkdir '@DIR@/lock' 2>/dev/null; then\n"
                                 "  echo overlap >> '@DIR@/overlaps'\nfi\n"
                                 "sleep 0.05\nrmdir '@DIR@/lock' 2>/dev/null\nexit 0\n");
    const QString dir = QFileInfo(fake).path();
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QString path = m_dir.path();

    // The queries are started without waiting, so that they are all under way together and must
    // take turns.
    auto repository = git.isGitRepository(path);
    auto branch = git.getDefaultBranch(path);
    auto commits = git.getCommits(path, clock.now().addDays(-7), clock.now());
    auto history = git.getCommitHistory(path, 7);
    auto last = git.getLastCommitDate(path);
    // The scan runs beside the others but adds no git process: the 17 calls counted at the end are
    // used up by the six git queries.
    auto walk = git.scanForRepositories(path, 3);
    auto again = git.isGitRepository(path);

    QVERIFY(!awaitTask(std::move(repository)));
    // The script names no branch, so each lookup goes through its three steps before it settles on
    // HEAD; the count below depends on that.
    QCOMPARE(awaitTask(std::move(branch)), QStringLiteral("HEAD"));
    QVERIFY(awaitTask(std::move(commits)).ok());
    QVERIFY(awaitTask(std::move(history)).ok());
    QVERIFY(awaitTask(std::move(last)).ok());
    awaitTask(std::move(walk));
    QVERIFY(!awaitTask(std::move(again)));

    // 1 + 3 + (3 + 1) * 3 + 1 processes, never two at once.
    QCOMPARE(calls(fake).size(), 17);
    QVERIFY2(!QFile::exists(dir + QStringLiteral("/overlaps")),
             qPrintable(readAll(dir + QStringLiteral("/overlaps"))));
}

// A long list must not keep a short query waiting until it is done. The list query ends early
// instead, returning the repositories finished so far, and its caller asks again for the rest.
void GitServiceTest::repositoriesGiveWayToAWaitingQuery() {
    // Each repository check waits for the go file, so that a query can be queued while the
    // first repository of the list is being asked.
    const QString fake =
        fakeGit(QStringLiteral("gated-git"), "if [ \"$1\" = rev-parse ]; then\n"
                                             "  touch '@DIR@/started'\n"
                                             "  while [ ! -e '@DIR@/go' ]; do sleep 0.01; done\n"
                                             "  echo .git\n"
                                             "fi\n");
    const QString dir = QFileInfo(fake).path();
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QStringList paths{folder(QStringLiteral("a")), folder(QStringLiteral("b")),
                            folder(QStringLiteral("c"))};
    const QDateTime since = clock.now().addDays(-730);

    auto list = git.getRepositoriesActivity(paths, 7, since, clock.now(), clock.timeZone());
    // From here on the first repository's check is known to be running and held at the gate.
    QTRY_VERIFY(QFile::exists(dir + QStringLiteral("/started")));
    // Queued behind the list, at a moment when two of its repositories are still to be asked.
    auto waiting = git.isGitRepository(folder(QStringLiteral("d")));
    // Creating the file releases the waiting check and lets later ones pass without a stop.
    QVERIFY(QFile(dir + QStringLiteral("/go")).open(QIODevice::WriteOnly));

    const QList<RepositoryActivity> first = awaitTask(std::move(list));
    // Fewer entries than paths is no error: the repository in progress is completed, b and c are
    // left out.
    QCOMPARE(first.size(), 1);
    QVERIFY(first[0].isRepository);
    // The script's logs are empty, so both results are present but hold no days; the repository
    // was asked in full, not cut short.
    QVERIFY(first[0].history && first[0].commitDays && !first[0].error);
    QVERIFY(awaitTask(std::move(waiting)));
    // One repository: its check, three branch lookups of three steps, three logs. Then the
    // waiting query, before any other repository of the list.
    const QStringList made = calls(fake);
    // 1 + 3 * 3 + 3 = 13 calls for the first repository and 1 for the waiting query.
    QCOMPARE(made.size(), 14);
    // This is the waiting query's own check. Had the list gone on to b first, the last call would
    // be another one or the count higher.
    QCOMPARE(made.last(), QStringLiteral("[rev-parse][--git-dir]"));

    // With nothing waiting, the rest comes in one answer.
    const QList<RepositoryActivity> rest = awaitTask(
        git.getRepositoriesActivity(paths.mid(1), 7, since, clock.now(), clock.timeZone()));
    QCOMPARE(rest.size(), 2);
    QVERIFY(rest[0].isRepository && rest[1].isRepository);
    // The two remaining repositories take 13 calls each, which makes 40 in all.
    QCOMPARE(calls(fake).size(), 14 + 2 * 13);
    QVERIFY(awaitTask(git.getRepositoriesActivity({}, 7, since, clock.now(), clock.timeZone()))
                .isEmpty());
}

// The author filter must compare emails as plain text, whatever they look like to git's option
// parser or as a regular expression.
void GitServiceTest::authorsAreComparedAsData_data() {
    QTest::addColumn<AuthorFilter>("authors");
    // Days of June 2026 with their commit counts, all in the two-year window.
    QTest::addColumn<DayList>("days");
    // Commits in the seven-day window alone. The clock stands on 10 June, so the window begins on
    // the 4th and leaves out the commit of the 1st.
    QTest::addColumn<int>("weekCommits");
    QTest::addColumn<OptionalInstant>("lastCommitDate");

    const QStringList me{QStringLiteral("me@example.org")};
    // A default filter admits all authors: seven commits in the long window, six of them in the
    // last week.
    QTest::newRow("everyone") << AuthorFilter()
                              << DayList{{1, 1}, {5, 2}, {7, 1}, {8, 1}, {9, 1}, {10, 1}} << 6
                              << OptionalInstant(utc("2026-06-10T09:00:00"));
    QTest::newRow("one email; its domain in any case")
        << AuthorFilter::only(me) << DayList{{1, 1}, {5, 1}, {9, 1}} << 2
        << OptionalInstant(utc("2026-06-09T10:00:00"));
    QTest::newRow("the local part is exact")
        << AuthorFilter::only({QStringLiteral("ME@example.org")}) << DayList{} << 0
        << OptionalInstant();
    // To git, --all is an option that selects all refs. Here it has to find the one commit whose
    // author has that email.
    QTest::newRow("an email that looks like an option")
        << AuthorFilter::only({QStringLiteral("--all")}) << DayList{{7, 1}} << 1
        << OptionalInstant(utc("2026-06-07T10:00:00"));
    // The spaces around the email are ignored. Read as a pattern, a.*@x would also match abc@x and
    // add a commit on the 5th.
    QTest::newRow("an email that looks like a pattern")
        << AuthorFilter::only({QStringLiteral(" a.*@x ")}) << DayList{{8, 1}} << 1
        << OptionalInstant(utc("2026-06-08T10:00:00"));
    // Of the two commits on the 5th one belongs to each email, so the days add up across authors.
    QTest::newRow("two emails") << AuthorFilter::only(me + QStringList{QStringLiteral("abc@x")})
                                << DayList{{1, 1}, {5, 2}, {9, 1}} << 3
                                << OptionalInstant(utc("2026-06-09T10:00:00"));
    // A filter whose one email is empty is not the same as no filter: it matches nobody and must
    // not fall back to everyone.
    QTest::newRow("no email counts nothing")
        << AuthorFilter::only({QString()}) << DayList{} << 0 << OptionalInstant();
}

void GitServiceTest::authorsAreComparedAsData() {
    QFETCH(AuthorFilter, authors);
    QFETCH(DayList, days);
    QFETCH(int, weekCommits);
    QFETCH(OptionalInstant, lastCommitDate);

    const QString path = m_dir.filePath(QStringLiteral("two-authors"));
    // Built by the first row and reused by the others, so it is not made with folder(), which
    // would empty it. The commits must therefore not depend on the row.
    if (!QFileInfo::exists(path)) {
        GitRepository repo(path);
        QVERIFY(repo.init());
        const std::pair<const char*, const char*> commits[] = {
            {"2026-06-01T10:00:00", "me@example.org"},
            {"2026-06-05T10:00:00", "me@example.org"},
            {"2026-06-05T11:00:00", "abc@x"},
            {"2026-06-07T10:00:00", "--all"},
            {"2026-06-08T10:00:00", "a.*@x"},
            {"2026-06-09T10:00:00", "me@EXAMPLE.Org"},
            {"2026-06-10T09:00:00", "other@example.org"},
        };
        for (const auto& [time, email] : commits) {
            // Applies to the commit that follows, so it is set anew on each round.
            repo.setAuthorEmail(QString::fromLatin1(email));
            QVERIFY(repo.commitAt(utc(time)));
        }
    }
    const FakeClock clock = FakeClock::at("2026-06-10T12:00:00", "UTC");
    GitService git(clock);
    const QList<RepositoryActivity> answer = awaitTask(git.getRepositoriesActivity(
        {path}, 7, clock.now().addDays(-730), clock.now(), clock.timeZone(), authors));
    QCOMPARE(answer.size(), 1);
    const RepositoryActivity& activity = answer[0];
    QVERIFY(!activity.error);
    DayCounts expected;
    for (const auto& [day, count] : days)
        expected[QDate(2026, 6, day)] = count;
    // commitDays covers the long window that starts 730 days back, so it includes the commit of
    // the 1st.
    QCOMPARE(activity.commitDays, std::optional<DayCounts>(expected));
    QVERIFY(activity.history);
    // history covers the last seven days; its sum is enough, as the individual days are checked
    // above.
    int week = 0;
    for (const int count : std::as_const(*activity.history))
        week += count;
    QCOMPARE(week, weekCommits);
    // The last commit by the chosen authors, which can be older than the repository's newest one.
    QCOMPARE(activity.lastCommitDate, lastCommitDate);
}

// Another author's email in another encoding leaves the user's commits counted.
void GitServiceTest::authorEmailThatIsNotUtf8() {
    // Each log line holds an email, a NUL byte and a date. \351 is a single byte that is not valid
    // UTF-8 here. The shell's printf reads at most three octal digits, so \0002026 is a NUL
    // followed by the year 2026.
    const QString fake = fakeGit(QStringLiteral("latin1-git"),
                                 "case \"$1\" in\n"
                                 "  rev-parse) echo .git ;;\n"
                                 "  log) printf 'caf\\351@x\\0002026-06-09T10:00:00+00:00\\n"
                                 "me@x\\0002026-06-08T10:00:00+00:00\\n' ;;\n"
                                 "esac\n");
    const FakeClock clock = FakeClock::at("2026-06-10T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QList<RepositoryActivity> answer = awaitTask(git.getRepositoriesActivity(
        {folder(QStringLiteral("latin1"))}, 7, clock.now().addDays(-730), clock.now(),
        clock.timeZone(), AuthorFilter::only({QStringLiteral("me@x")})));
    QCOMPARE(answer.size(), 1);
    // The line with the unreadable email is passed over and the next one still counts. The plain
    // date output in parseLog_data() is stricter: there one bad byte empties the list.
    QCOMPARE(answer[0].commitDays, std::optional<DayCounts>(DayCounts{{QDate(2026, 6, 8), 1}}));
}

void GitServiceTest::globalUserEmail_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("email");
    QTest::newRow("set") << QByteArray("[user]\n\temail = me@example.org\n")
                         << QStringLiteral("me@example.org");
    // git resolves a relative include path from the folder of the file that names it, so identity
    // is found beside gitconfig.
    QTest::newRow("in an included file")
        << QByteArray("[include]\n\tpath = identity\n") << QStringLiteral("ident@example.org");
    // Without a configured email the answer is an empty string.
    QTest::newRow("not set") << QByteArray("[user]\n\tname = Me\n") << QString();
}

void GitServiceTest::globalUserEmail() {
    QFETCH(QByteArray, config);
    QFETCH(QString, email);
    const QString dir = folder(QStringLiteral("global-config"));
    QFile file(dir + QStringLiteral("/gitconfig"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();
    // Written for each row, but it takes effect only where the configuration includes it.
    QFile included(dir + QStringLiteral("/identity"));
    QVERIFY(included.open(QIODevice::WriteOnly));
    included.write("[user]\n\temail = ident@example.org\n");
    included.close();
    // A repository's own identity is not the user's.
    const QString repo = folder(QStringLiteral("global-config/repo"));
    GitRepository(repo).init();
    // If the repository's settings were consulted, the answer would be repo@x in each row.
    QVERIFY(GitRepository(repo).git(
        {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("repo@x")}));

    // Environment and current folder belong to the whole process. Both are put back before the
    // comparison, because QCOMPARE leaves the function on a mismatch and would carry the changes
    // into later tests.
    const QByteArray saved = qgetenv("GIT_CONFIG_GLOBAL");
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(file.fileName()));
    const QString previous = QDir::currentPath();
    // A child inherits the current folder unless told otherwise. Standing inside the repository
    // gives its own email the chance to interfere.
    QDir::setCurrent(repo);
    GitService git;
    const QString answer = awaitTask(git.getGlobalUserEmail());
    QDir::setCurrent(previous);
    qputenv("GIT_CONFIG_GLOBAL", saved);
    QCOMPARE(answer, email);
}

// Creates an application object without a graphical interface, which supplies the event loop the
// awaited tasks and QTRY_VERIFY need. The generated file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(GitServiceTest)
#include "tst_gitservice.moc"
