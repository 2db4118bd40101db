/*
 * Tests GitService from whole queries down to the rule by which CommitWalk stops reading. Some
 * tests build real repositories and ask the installed git; others put a shell script in its place,
 * which records its arguments, prints prepared output, hangs or floods, so that single effects can
 * be provoked. A FakeClock fixes the current time, because the windows are counted back from it.
 * Queries are coroutine tasks: awaitTask waits for one, and tests of queueing start several before
 * waiting for the first. Helpers and shared types stand in unnamed namespaces ahead of the tests
 * that use them.
 */
#include "AwaitTask.h"
#include "FakeClock.h"
#include "GitRepository.h"
#include "HangingMount.h"
#include "ProcessProbe.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "git/CommitWalk.h"
#include "git/GitService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using OptionalInstant = std::optional<QDateTime>;
// Days of a month with their commit counts.
using DayList = QList<std::pair<int, int>>;

// Makes the type usable in QTest::addColumn and QFETCH; the other declarations of this kind
// further down serve the same end and must follow the types they name.
Q_DECLARE_METATYPE(OptionalInstant)
Q_DECLARE_METATYPE(AuthorFilter)

namespace {

// Takes the expected text from the system, so the comparison holds in whatever language strerror
// answers.
QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A wall-clock time in a zone, carrying that zone's offset (as a commit's author date does).
QDateTime at(const char* localTime, const QTimeZone& zone) {
    // toTimeZone keeps the instant and changes how it is expressed, so date() on the result is the
    // calendar day in that zone. The log lines and the expected days both rest on this.
    return FakeClock::local(localTime, zone).toTimeZone(zone);
}

QDateTime utc(const char* time) {
    return FakeClock::local(time, QTimeZone::utc());
}

// A missing file reads as empty text. Callers use this for files a script may not have written.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// lchown changes a link itself and not what it points to, and gid -1 leaves the group alone. Stops
// at the first entry whose owner cannot be changed, leaving the ones before it changed.
bool chownTree(const QString& path, uid_t owner) {
    const std::filesystem::path root = path.toStdString();
    if (::lchown(root.c_str(), owner, gid_t(-1)) != 0)
        return false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), owner, gid_t(-1)) != 0)
            return false;
    return true;
}

// Repeated days add up: two commits on 8 March give that day the count 2. This turns the list that
// getCommits answers into the form getCommitHistory answers.
DayCounts countDays(const QList<QDate>& days) {
    DayCounts counts;
    for (const QDate day : days)
        ++counts[day];
    return counts;
}

// The folders the behaviour tables speak of, made from real repositories in a fresh folder at
// path; each answers the path a query is given.
using MakeFolder = QString (*)(const QString& path);

namespace folders {

// One commit on 1 June 2026, a day before the clock used in foldersWithoutHistory, so a row there
// that finds nothing has a reason other than the dates.
QString repository(const QString& path) {
    GitRepository repo(path);
    repo.init();
    repo.commitAt(utc("2026-06-01T12:00:00"));
    return path;
}

// The returned folder has no .git itself; git has to find the repository by going up two levels.
QString subfolder(const QString& path) {
    repository(path);
    QDir().mkpath(path + QStringLiteral("/src/deep"));
    return path + QStringLiteral("/src/deep");
}

QString emptyRepository(const QString& path) {
    GitRepository(path).init();
    return path;
}

// Nothing to build: the caller has just created the folder and it is still empty.
QString plainFolder(const QString& path) {
    return path;
}

// A clone whose local copy of the default branch is gone: nothing of it to count.
QString remoteHeadOnly(const QString& path) {
    // The commit is on "work", while the remote's HEAD names "main", for which there is no local
    // branch. The folder is a repository, yet its default branch has no history here.
    GitRepository repo(path);
    repo.init(QStringLiteral("work"));
    repo.commitAt(utc("2026-06-01T12:00:00"));
    repo.setRemoteHead(QStringLiteral("main"));
    return path;
}

// git refuses a repository another user owns; nothing here may talk it round.
QString dubiousOwnership(const QString& path) {
    repository(path);
    chownTree(path, 65534);
    return path;
}

// A packed-refs file with a line git does not understand.
QString unreadableRefs(const QString& path) {
    // Packing first makes sure that packed-refs exists and holds the branch. The bad line appended
    // to it then stops git from reading the refs at all, although the objects are intact.
    GitRepository repo(path);
    repo.init();
    repo.commitAt(utc("2026-06-01T12:00:00"));
    repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")});
    QFile refs(path + QStringLiteral("/.git/packed-refs"));
    refs.open(QIODevice::Append);
    refs.write("not a ref\n");
    return path;
}

// The folder handed in exists, since folder() made it, so it has to be removed again.
QString missingFolder(const QString& path) {
    QDir(path).removeRecursively();
    return path;
}

// The folder must go first: a file cannot be created under a name that a folder still has.
QString folderIsAFile(const QString& path) {
    QDir(path).removeRecursively();
    QFile(path).open(QIODevice::WriteOnly);
    return path;
}

} // namespace folders

// A line of the walk's format: author and committer time, the author's day, the commit and its
// parent; commits are numbered, each a child of the next.
QByteArray logLine(const QDateTime& author, const QDateTime& committer, int commit,
                   bool hasParent = true) {
    // Pads the number to 40 digits, which makes a well-formed object id: commit 3 ends in ...03
    // and names ...04 as its parent. Without a parent the line ends after its own id, like the
    // first commit of a history.
    const auto id = [](int n) { return QByteArray::number(n).rightJustified(40, '0'); };
    // The fields follow the log format "%at %ct %ad %H %P". The day is taken from the author time
    // in its own zone, so it can differ from the UTC day of the seconds printed before it.
    return QByteArray::number(author.toSecsSinceEpoch()) + ' ' +
           QByteArray::number(committer.toSecsSinceEpoch()) + ' ' +
           author.date().toString(Qt::ISODate).toLatin1() + ' ' + id(commit) +
           (hasParent ? ' ' + id(commit + 1) : QByteArray()) + '\n';
}

QByteArray logLine(const QDateTime& time, int commit, bool hasParent = true) {
    return logLine(time, time, commit, hasParent);
}

// This process's children, running or zombie, found without reaping any.
QList<qint64> childPids() {
    // Sorted so that two snapshots can be compared with ==, whatever order the children are listed
    // in.
    QList<qint64> pids = ProcessProbe::childrenOf(::getpid());
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

Q_DECLARE_METATYPE(MakeFolder)

class GitServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void isGitRepository_data();
    void isGitRepository();
    void defaultBranch_data();
    void defaultBranch();
    void commandLines();
    void windowEdges_data();
    void windowEdges();
    void parseLog_data();
    void parseLog();
    void tipDate_data();
    void tipDate();

    void historyWindow_data();
    void historyWindow();
    void windowOnADayWithoutMidnight();
    void weekCountsByAuthorDate();
    void skewedDates_data();
    void skewedDates();
    void walkEndsAfterARunOfOldCommits_data();
    void walkEndsAfterARunOfOldCommits();
    void hostileBranchNameIsARevision();
    void folderNameWithLineBreaks();
    void branchNamedLikeAFile_data();
    void branchNamedLikeAFile();
    void foldersWithoutHistory_data();
    void foldersWithoutHistory();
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
    void unansweredRepositoryIsNotResponding_data();
    void unansweredRepositoryIsNotResponding();

    void repositoryStateFollowsWhatDecidesTheAnswer_data();
    void repositoryStateFollowsWhatDecidesTheAnswer();
    void repositoryStateFollowsSymbolicRefs_data();
    void repositoryStateFollowsSymbolicRefs();
    void repositoryStateOfAMountThatHangs();
    void stateReadAfterGitIsNotPairedWithItsAnswer();
    void folderSearchOfAMountThatHangs();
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
    // One entry per started process, in the order of starting, so its size is the number of git
    // processes so far.
    QStringList calls(const QString& fakeGitPath);
    // A fake git whose repository check names a git directory and whose log prints output.
    QString fakeLog(const QString& name, const QByteArray& output);

    // Shared by all tests; folder() empties a name before it is used again.
    QTemporaryDir m_dir;
    // Absolute and absent, so starting it fails in the system call itself and the query reports
    // ENOENT.
    const QString m_missingGit = QStringLiteral("/nonexistent/git");
};

void GitServiceTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_dir.isValid());
}

QString GitServiceTest::folder(const QString& name) {
    const QString path = m_dir.filePath(name);
    // removeRecursively does nothing when the path is a plain file, which the folderIsAFile row
    // leaves behind, so QFile::remove deals with that case. Both are harmless when nothing is
    // there.
    QDir(path).removeRecursively();
    QFile::remove(path);
    QDir().mkpath(path);
    return path;
}

QString GitServiceTest::fakeGit(const QString& name, QByteArray body) {
    const QString dir = folder(name);
    // Replaced before the script is put together, so that the body can name files beside the
    // script without knowing the temporary folder.
    body.replace("@DIR@", QFile::encodeName(dir));
    const QString path = dir + QStringLiteral("/git");
    // The arguments are written before body runs, so a call counts even if the body hangs, exits
    // early or replaces the shell with exec. The loop leaves "$@" intact for the body.
    writeShellScript(path, "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                               QFile::encodeName(dir) + "/calls'\necho >> '" +
                               QFile::encodeName(dir) + "/calls'\n" + body);
    return path;
}

QStringList GitServiceTest::calls(const QString& fakeGitPath) {
    return readAll(QFileInfo(fakeGitPath).path() + QStringLiteral("/calls"))
        .split(u'\n', Qt::SkipEmptyParts);
}

QString GitServiceTest::fakeLog(const QString& name, const QByteArray& output) {
    // The repository check prints a git directory and no branch ref, so queries fall back to HEAD.
    // The log is printed with cat from a file because bytes such as NUL or 0xFF could not stand in
    // the script's own text.
    const QString fake = fakeGit(name, "case \"$1\" in\n"
                                       "  rev-parse) echo /repository/.git ;;\n"
                                       "  log) cat '@DIR@/output' ;;\n"
                                       "esac\n");
    QFile file(QFileInfo(fake).path() + QStringLiteral("/output"));
    // Warns instead of using QVERIFY, whose bare return does not compile in a function that
    // returns a value.
    if (!file.open(QIODevice::WriteOnly) || file.write(output) != output.size())
        qWarning() << "cannot write" << file.fileName();
    return fake;
}

void GitServiceTest::isGitRepository_data() {
    QTest::addColumn<MakeFolder>("make");
    QTest::addColumn<bool>("missingGit");
    QTest::addColumn<bool>("expected");

    QTest::newRow("repository") << &folders::repository << false << true;
    QTest::newRow("folder inside a work tree") << &folders::subfolder << false << true;
    QTest::newRow("repository without commits") << &folders::emptyRepository << false << true;
    QTest::newRow("plain folder") << &folders::plainFolder << false << false;
    // git itself refuses here, and the service passes this on as "no repository" and not as an
    // error.
    QTest::newRow("dubious ownership") << &folders::dubiousOwnership << false << false;
    QTest::newRow("missing folder") << &folders::missingFolder << false << false;
    QTest::newRow("folder is a file") << &folders::folderIsAFile << false << false;
    QTest::newRow("git missing") << &folders::repository << true << false;
}

void GitServiceTest::isGitRepository() {
    QFETCH(MakeFolder, make);
    QFETCH(bool, missingGit);
    QFETCH(bool, expected);
    // The row's tag names the folder, so each row gets its own place and a failure can be traced
    // to it on disk.
    const QString path = make(folder(QString::fromLatin1(QTest::currentDataTag())));
    GitService git;
    // The default is checked in each row, before the "git missing" row replaces it.
    QCOMPARE(git.gitExecutable(), QStringLiteral("/usr/bin/git"));
    if (missingGit)
        git.setGitExecutable(m_missingGit);
    QCOMPARE(awaitTask(git.isGitRepository(path)), expected);
}

void GitServiceTest::defaultBranch_data() {
    QTest::addColumn<QStringList>("branches");
    QTest::addColumn<QString>("remoteHead");
    QTest::addColumn<QString>("expected");

    const QStringList mainAndMaster{QStringLiteral("main"), QStringLiteral("master")};
    // The remote's HEAD is asked first: main and master both exist, and neither is taken.
    QTest::newRow("remote HEAD wins") << mainAndMaster << "develop"
                                      << "develop";
    QTest::newRow("remote HEAD with a slash") << mainAndMaster << "release/2026"
                                              << "release/2026";
    QTest::newRow("main before master") << mainAndMaster << ""
                                        << "main";
    QTest::newRow("master") << QStringList{QStringLiteral("master")} << ""
                            << "master";
    // With none of the known names present the answer is the literal HEAD, which follows whatever
    // branch is checked out.
    QTest::newRow("neither") << QStringList{QStringLiteral("trunk")} << ""
                             << "HEAD";
    // After init the branch has a name but no ref until the first commit, so there is no main to
    // find.
    QTest::newRow("no commits") << QStringList() << ""
                                << "HEAD";
}

void GitServiceTest::defaultBranch() {
    QFETCH(QStringList, branches);
    QFETCH(QString, remoteHead);
    QFETCH(QString, expected);
    GitRepository repo(folder(QStringLiteral("branches")));
    // The first name becomes the branch that init starts on. The others can be created only after
    // the commit, since a branch needs a commit to point to.
    QVERIFY(repo.init(branches.value(0, QStringLiteral("main"))));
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

void GitServiceTest::commandLines() {
    // Prints a branch ref and a git directory for the combined question alone. Any other call gets
    // no output but still exit status 0, because the explicit exit hides the result of the test
    // before the &&.
    const QString fake = fakeGit(
        QStringLiteral("recording-git"),
        "[ \"$2\" = --symbolic-full-name ] && printf 'refs/remotes/origin/develop\\n/r/.git\\n'\n"
        "exit 0\n");
    const FakeClock clock = FakeClock::at("2026-12-18T15:30:00", "Asia/Tokyo");
    const QTimeZone tokyo = clock.timeZone();
    GitService git(clock);
    git.setGitExecutable(fake);
    const QString path = folder(QStringLiteral("any folder"));

    QVERIFY(awaitTask(git.getCommits(path, at("2026-12-12T00:00:00", tokyo),
                                     at("2026-12-18T15:30:00", tokyo)))
                .ok());
    QVERIFY(awaitTask(git.getLastCommitDate(path)).ok());
    QCOMPARE(awaitTask(git.getDefaultBranch(path)), QStringLiteral("develop"));
    // The script printed nothing for this question, so a successful exit without a git directory
    // does not make a repository.
    QVERIFY(!awaitTask(git.isGitRepository(path)));
    const QList<RepositoryActivity> activity = awaitTask(git.getRepositoriesActivity(
        {path}, 7, at("2024-12-18T00:00:00", tokyo), clock.now(), tokyo));
    QCOMPARE(activity.size(), 1);
    QVERIFY(activity[0].isRepository);

    // One question finds the repository and its branch; one log walks it, without date limits.
    const QString repository = QStringLiteral(
        "[rev-parse][--symbolic-full-name][--glob=refs/remotes/origin/HEA[D]]"
        "[--glob=refs/heads/mai[n]][--glob=refs/heads/maste[r]][--absolute-git-dir]");
    // The full ref name keeps a tag called "develop" out of it, --end-of-options keeps a branch
    // name from being read as an option, and the closing -- from being read as a file.
    const QString log = QStringLiteral("[log][--no-show-signature][--encoding=UTF-8]"
                                       "[--format=%at %ct %ad %H %P][--date=short]"
                                       "[--end-of-options][refs/heads/develop][--]");
    // Eight processes in the order of the queries above: two each for getCommits,
    // getLastCommitDate and getRepositoriesActivity, one each for the branch and the plain check.
    // The date query adds -1, so git prints the tip alone.
    QCOMPARE(calls(fake),
             QStringList({repository, log, repository,
                          QStringLiteral("[log][--no-show-signature][--encoding=UTF-8][-1]"
                                         "[--format=%at %ct %ad %H %P][--date=short]"
                                         "[--end-of-options][refs/heads/develop][--]"),
                          repository, QStringLiteral("[rev-parse][--git-dir]"), repository, log}));
}

// "until" is the expected end of the window, which the service has to work out from "now"; "since"
// is passed in as its start.
void GitServiceTest::windowEdges_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");

    // Exact instants in the user's zone: the start of a day there, and one calendar day after
    // now, so that a commit from a clock a little fast still counts.
    QTest::newRow("east of UTC") << "Asia/Tokyo"
                                 << "2026-12-18T08:30:00"
                                 << "2026-12-12T00:00:00"
                                 << "2026-12-19T08:30:00";
    QTest::newRow("west of UTC") << "America/Los_Angeles"
                                 << "2026-12-18T20:00:00"
                                 << "2026-12-12T00:00:00"
                                 << "2026-12-19T20:00:00";
    // One calendar day later, not 24 hours: the clocks go forward that night.
    QTest::newRow("until across daylight saving") << "Europe/Berlin"
                                                  << "2026-03-28T12:00:00"
                                                  << "2026-03-22T00:00:00"
                                                  << "2026-03-29T12:00:00";
    // Clocks jumped from 24:00 to 01:00: the day starts at 01:00.
    QTest::newRow("day without a midnight") << "America/Sao_Paulo"
                                            << "2018-11-05T12:00:00"
                                            << "2018-11-04T01:00:00"
                                            << "2018-11-06T12:00:00";
}

// The window counts commits by their author time, from its first instant to its last.
void GitServiceTest::windowEdges() {
    // Four commits stand one second outside, on, on and one second outside the two edges. The two
    // on the edges must count, so both ends are inclusive.
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(QString, since);
    QFETCH(QString, until);
    const FakeClock clock = FakeClock::at(qPrintable(now), qPrintable(zone));
    const QTimeZone tz = clock.timeZone();
    const QDateTime first = at(qPrintable(since), tz);
    const QDateTime last = at(qPrintable(until), tz);
    // Newest first; the committer dates say nothing.
    const QDateTime committed = first.addYears(-10);
    const QString fake =
        fakeLog(QStringLiteral("edges-git"),
                logLine(last.addSecs(1), committed, 1) + logLine(last, committed, 2) +
                    logLine(first, committed, 3) + logLine(first.addSecs(-1), committed, 4, false));
    GitService git(clock);
    git.setGitExecutable(fake);

    // The query is given the present moment and not "last". The commit dated exactly one calendar
    // day later counts only because the service extends the window itself.
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), first, clock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), QList<QDate>({last.date(), first.date()}));
    // The combined query must agree with the single one on the same edges.
    const QList<RepositoryActivity> activity = awaitTask(
        git.getRepositoriesActivity({m_dir.path()}, 7, first, clock.now(), clock.timeZone()));
    QCOMPARE(activity.size(), 1);
    QCOMPARE(activity[0].commitDays, std::optional<DayCounts>(countDays(commits.value())));
}

void GitServiceTest::parseLog_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QDate>>("days");

    const QDateTime march8 = utc("2024-03-08T10:00:00");
    const QDateTime march7 = utc("2024-03-07T10:00:00");
    // Two commits share 8 March, so the list has to keep the duplicate and the history has to
    // count it as 2.
    const QByteArray three =
        logLine(march8.addSecs(60), 1) + logLine(march8, 2) + logLine(march7, 3, false);
    QTest::newRow("three lines") << three
                                 << QList<QDate>{march8.date(), march8.date(), march7.date()};
    const QByteArray good = logLine(march7, 9, false);
    // Each of these lines differs from a good one in a single respect and is dropped alone,
    // without ending the walk. Commit 3's id shrinks from 40 to 31 characters, and replace() turns
    // both times of commit 5 into -1. What remains is the first line, 8 March, and the last, 7
    // March.
    QTest::newRow("lines that are not commits")
        << QByteArray("\n") + logLine(march8, 1) + "not a commit\n" +
               // a day that is not one, a short id, an id that is not hex, a time that is not one
               logLine(march8, 2).replace("2024-03-08", "2024-13-01") +
               logLine(march8, 3).replace("0000000003", "3") +
               logLine(march8, 4).replace("0000000004", "000000000g") +
               logLine(march8, 5).replace(QByteArray::number(march8.toSecsSinceEpoch()), "-1") +
               good
        << QList<QDate>{march8.date(), march7.date()};
    // The last line counts even though its line feed is missing, so a reader has to handle what is
    // left when the output ends.
    QTest::newRow("no final line feed")
        << logLine(march8, 1, false).chopped(1) << QList<QDate>{march8.date()};
    QTest::newRow("empty") << QByteArray() << QList<QDate>();
    // Differs from the malformed lines above: a byte that is not UTF-8 in a line of its own voids
    // the whole output, including the two good lines around it. The query still succeeds, with no
    // commits.
    QTest::newRow("not UTF-8") << logLine(march8, 1) + "\xFF\n" + good << QList<QDate>();
}

void GitServiceTest::parseLog() {
    QFETCH(QByteArray, output);
    QFETCH(QList<QDate>, days);
    const QString fake = fakeLog(QStringLiteral("log-git"), output);
    const FakeClock clock = FakeClock::at("2024-03-09T12:00:00", "Europe/Berlin");
    GitService git(clock);
    git.setGitExecutable(fake);
    // Both windows cover 7 and 8 March, so the list and the counted history can be checked against
    // the same expected days.
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), clock.now().addDays(-7), clock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), days);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(m_dir.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), countDays(days));
}

void GitServiceTest::tipDate_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<OptionalInstant>("expected");

    const QDateTime tip = utc("2024-03-09T13:05:33");
    // The second line is a day newer, but the first is the tip and decides. The answer is the date
    // of the branch's tip, not the latest date in the history.
    QTest::newRow("the first line is the tip")
        << logLine(tip, 1) + logLine(tip.addDays(1), 2, false) << OptionalInstant(tip);
    QTest::newRow("older than any window") << logLine(utc("1999-01-01T00:00:00"), 1, false)
                                           << OptionalInstant(utc("1999-01-01T00:00:00"));
    QTest::newRow("empty") << QByteArray() << OptionalInstant();
    QTest::newRow("blank") << QByteArray(" \n") << OptionalInstant();
    // The script exits with 0, so text that holds no commit reads as a repository without commits
    // and not as a failure.
    QTest::newRow("garbage") << QByteArray("fatal: bad revision\n") << OptionalInstant();
}

void GitServiceTest::tipDate() {
    QFETCH(QByteArray, output);
    QFETCH(OptionalInstant, expected);
    const QString fake = fakeLog(QStringLiteral("date-git"), output);
    const FakeClock clock = FakeClock::at("2024-03-10T12:00:00", "Europe/Berlin");
    GitService git(clock);
    git.setGitExecutable(fake);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), expected);
    // The instant comes back in UTC, whatever zone the clock is in.
    if (expected)
        QCOMPARE(last.value()->timeSpec(), Qt::UTC);
    const QList<RepositoryActivity> activity = awaitTask(git.getRepositoriesActivity(
        {m_dir.path()}, 7, clock.now().addDays(-730), clock.now(), clock.timeZone()));
    QCOMPARE(activity.size(), 1);
    // The tip's date does not depend on the 730-day window: the 1999 commit is reported although
    // it counts on no day.
    QCOMPARE(activity[0].lastCommitDate, expected);
}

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
    // Half an hour before the window of seven days ending on the 18th, which starts with the 12th;
    // the next commit is half an hour inside. Counted by UTC days one of them would move: 00:30 on
    // the 12th in Tokyo is 15:30 UTC on the 11th, and 23:30 on the 11th in Los Angeles is 07:30
    // UTC on the 12th.
    QVERIFY(repo.commitAt(at("2026-12-11T23:30:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-12T00:30:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-15T10:00:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-15T11:00:00", tz)));
    QVERIFY(repo.commitAt(at("2026-12-18T14:00:00", tz)));

    const FakeClock clock = FakeClock::at("2026-12-18T15:00:00", qPrintable(zone));
    GitService git(clock);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    const DayCounts expected{
        {QDate(2026, 12, 12), 1}, {QDate(2026, 12, 15), 2}, {QDate(2026, 12, 18), 1}};
    QCOMPARE(history.value(), expected);

    // Started at the first instant of the 15th, this leaves out the 12th. The list runs newest
    // first and names a day once per commit, so the 15th appears twice.
    const Result<QList<QDate>> commits = awaitTask(
        git.getCommits(repo.path(), clock.calendar().startOfDay(QDate(2026, 12, 15)), clock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(),
             QList<QDate>({QDate(2026, 12, 18), QDate(2026, 12, 15), QDate(2026, 12, 15)}));

    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(at("2026-12-18T14:00:00", tz).toUTC()));
}

void GitServiceTest::windowOnADayWithoutMidnight() {
    const QTimeZone saoPaulo("America/Sao_Paulo");
    GitRepository repo(folder(QStringLiteral("sao paulo")));
    QVERIFY(repo.init());
    // 23:30 (-03:00) on the 3rd is 02:30 UTC; the 4th begins at 01:00 (-02:00), 03:00 UTC.
    QVERIFY(repo.commitAt(at("2018-11-03T23:30:00", saoPaulo)));
    QVERIFY(repo.commitAt(at("2018-11-04T01:00:00", saoPaulo)));
    QVERIFY(repo.commitAt(at("2018-11-05T09:00:00", saoPaulo)));

    const FakeClock clock = FakeClock::at("2018-11-05T12:00:00", "America/Sao_Paulo");
    GitService git(clock);
    // Two days counted back from the 5th begin with the 4th, whose first instant is 01:00. The
    // commit made exactly then counts, and the one late on the 3rd does not.
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 2));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), DayCounts({{QDate(2018, 11, 4), 1}, {QDate(2018, 11, 5), 1}}));
}

// Written yesterday and committed (rebased) today: yesterday's. Written today on a clock that
// thinks it is yesterday: yesterday's too, however recently it was committed.
void GitServiceTest::weekCountsByAuthorDate() {
    const QTimeZone berlin("Europe/Berlin");
    GitRepository repo(folder(QStringLiteral("one day")));
    QVERIFY(repo.init());
    QVERIFY(repo.commitAt(at("2026-12-17T10:00:00", berlin)));
    // The first date is the author's and the second the committer's. Counted by committer date,
    // this commit would give the 18th two and the 17th one, the reverse of what is expected.
    QVERIFY(repo.commitAt(at("2026-12-17T22:00:00", berlin), at("2026-12-18T09:00:00", berlin)));
    QVERIFY(repo.commitAt(at("2026-12-18T10:00:00", berlin)));

    const FakeClock clock = FakeClock::at("2026-12-18T15:00:00", "Europe/Berlin");
    GitService git(clock);
    const Result<DayCounts> today = awaitTask(git.getCommitHistory(repo.path(), 1));
    QVERIFY(today.ok());
    QCOMPARE(today.value(), DayCounts({{QDate(2026, 12, 18), 1}}));
    const Result<DayCounts> twoDays = awaitTask(git.getCommitHistory(repo.path(), 2));
    QVERIFY(twoDays.ok());
    QCOMPARE(twoDays.value(), DayCounts({{QDate(2026, 12, 17), 2}, {QDate(2026, 12, 18), 1}}));
}

void GitServiceTest::hostileBranchNameIsARevision() {
    const QString written = folder(QStringLiteral("hostile")) + QStringLiteral("/written");
    // The branch name is itself a valid option of git log. Taken as one, it would make git write
    // its output to this path.
    const QString branch = QStringLiteral("--output=") + written;
    GitRepository repo(folder(QStringLiteral("hostile repository")));
    QVERIFY(repo.init());
    QVERIFY(repo.commitAt(utc("2026-12-16T10:00:00")));
    QVERIFY(repo.commitAt(utc("2026-12-17T10:00:00")));
    QVERIFY(repo.createBranch(branch));
    QVERIFY(repo.setRemoteHead(branch));

    const FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "UTC");
    GitService git(clock);
    QCOMPARE(awaitTask(git.getDefaultBranch(repo.path())), branch);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), DayCounts({{QDate(2026, 12, 16), 1}, {QDate(2026, 12, 17), 1}}));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T10:00:00")));
    // The file would exist had one of the queries passed the bare name to git where options are
    // still accepted.
    QVERIFY(!QFile::exists(written));
}

void GitServiceTest::branchNamedLikeAFile_data() {
    QTest::addColumn<QString>("branch");
    // The file made later carries the name the service resolved: "main" in this row and "HEAD" in
    // the other, because "trunk" is not among the names it looks for.
    QTest::newRow("main") << "main";
    QTest::newRow("HEAD, the last resort") << "trunk";
}

void GitServiceTest::branchNamedLikeAFile() {
    QFETCH(QString, branch);
    GitRepository repo(folder(QStringLiteral("file like a branch")));
    QVERIFY(repo.init(branch));
    QVERIFY(repo.commitAt(utc("2026-12-17T10:00:00")));
    GitService git;
    const QString resolved = awaitTask(git.getDefaultBranch(repo.path()));
    // An empty file in the work tree with the name of the revision. Without the closing -- git
    // could not tell which of the two is meant and would refuse to run.
    QVERIFY(QFile(repo.path() + u'/' + resolved).open(QIODevice::WriteOnly));

    const Result<QList<QDate>> commits = awaitTask(
        git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), utc("2026-12-18T00:00:00")));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), QList<QDate>{QDate(2026, 12, 17)});
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T10:00:00")));
}

// Folders whose every query answers no commits: quietly where git reads them, and with the
// failure itself where it cannot start or the folder is not there.
void GitServiceTest::foldersWithoutHistory_data() {
    QTest::addColumn<MakeFolder>("make");
    QTest::addColumn<bool>("missingGit");
    QTest::addColumn<bool>("isRepository");
    // Empty when the queries must succeed with nothing in them; otherwise the exact error they
    // must carry.
    QTest::addColumn<QString>("failure");

    QTest::newRow("plain folder") << &folders::plainFolder << false << false << QString();
    QTest::newRow("repository without commits")
        << &folders::emptyRepository << false << true << QString();
    QTest::newRow("remote head without a local branch")
        << &folders::remoteHeadOnly << false << true << QString();
    QTest::newRow("dubious ownership") << &folders::dubiousOwnership << false << false << QString();
    // git cannot name a branch there, but the folder is a repository all the same.
    QTest::newRow("refs that cannot be read")
        << &folders::unreadableRefs << false << true << QString();
    QTest::newRow("git missing") << &folders::repository << true << false << systemMessage(ENOENT);
    QTest::newRow("missing folder")
        << &folders::missingFolder << false << false << systemMessage(ENOENT);
    // The query starts git inside the folder. With a plain file at that path, entering it fails
    // with ENOTDIR, while the rows above fail with ENOENT.
    QTest::newRow("folder is a file")
        << &folders::folderIsAFile << false << false << systemMessage(ENOTDIR);
}

void GitServiceTest::foldersWithoutHistory() {
    QFETCH(MakeFolder, make);
    QFETCH(bool, missingGit);
    QFETCH(bool, isRepository);
    QFETCH(QString, failure);
    const QString path = make(folder(QString::fromLatin1(QTest::currentDataTag())));
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    if (missingGit)
        git.setGitExecutable(m_missingGit);

    if (!failure.isEmpty()) {
        // These two queries answer a plain value and have no way to carry an error, so a failure
        // shows as false and as HEAD.
        QVERIFY(!awaitTask(git.isGitRepository(path)));
        QCOMPARE(awaitTask(git.getDefaultBranch(path)), QStringLiteral("HEAD"));
    }
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(path, clock.now().addDays(-30), clock.now()));
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(path, 7));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(path));
    if (!failure.isEmpty()) {
        QVERIFY(!commits.ok());
        // The three queries that return a Result pass on the system's message unchanged.
        QCOMPARE(commits.error().message, failure);
        QVERIFY(!history.ok());
        QCOMPARE(history.error().message, failure);
        QVERIFY(!last.ok());
        QCOMPARE(last.error().message, failure);
        return;
    }
    QVERIFY(commits.ok());
    QVERIFY(commits.value().isEmpty());
    QVERIFY(history.ok());
    QVERIFY(history.value().isEmpty());
    QVERIFY(last.ok());
    QVERIFY(!last.value().has_value());
    const QList<RepositoryActivity> activity = awaitTask(git.getRepositoriesActivity(
        {path}, 7, clock.now().addDays(-730), clock.now(), clock.timeZone()));
    QCOMPARE(activity.size(), 1);
    // With an unreadable refs file the folder still counts as a repository; with dubious ownership
    // it does not. In neither case is an error reported.
    QCOMPARE(activity[0].isRepository, isRepository);
    QVERIFY(!activity[0].error);
    // For a repository the answer is an empty set of days, which is different from having no
    // answer.
    if (isRepository)
        QCOMPARE(activity[0].commitDays, std::optional<DayCounts>(DayCounts()));
}

void GitServiceTest::longHistory() {
    const QDateTime now = utc("2026-12-18T12:00:00");
    constexpr int count = 100'000;
    // 64-bit because the product below goes past 32 bits: 60,480,000 seconds times 100,000 is
    // about 6 * 10^12.
    constexpr qint64 span = 700 * 86'400;
    QList<QDateTime> times;
    times.reserve(count);
    qint64 lastWeek = 0;
    for (int i = 0; i < count; ++i) {
        // Spreads the commits evenly, about 605 seconds apart. The last one, i = count - 1, falls
        // exactly on now.
        times.append(now.addSecs(-span + span * (i + 1) / count));
        // The 12th is the first of the seven days ending on the 18th, so this counts what the
        // week's history must add up to.
        if (times.last().date() >= QDate(2026, 12, 12))
            ++lastWeek;
    }
    GitRepository repo(folder(QStringLiteral("long history")));
    QVERIFY(repo.init());
    // One separate commit below the bulk ones, 701 days back and so still inside the 730 days
    // asked for. It explains the count + 1 further down.
    const QDateTime oldest = times.first().addDays(-1);
    QVERIFY(repo.commitAt(oldest));
    QVERIFY(repo.bulkCommits(times));

    const FakeClock clock(now, QTimeZone::utc());
    GitService git(clock);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), now.addDays(-730), now));
    QVERIFY(commits.ok());
    // No commit may be lost from a list this long, and the first and last entries show that it
    // still runs from newest to oldest.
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

// Built before main() runs, like the list below it, and never changed, so tests can share both.
const FakeClock threeDaysClock = FakeClock::at("2026-12-18T12:00:00", "UTC");
// Newest first, the order in which getCommits answers.
const QList<QDate> threeDays{QDate(2026, 12, 17), QDate(2026, 12, 16), QDate(2026, 12, 15)};

// Oldest first, since each commit becomes the parent of the next. HEAD~1 is therefore the 16th and
// HEAD~2 the 15th, which later rows rely on.
bool commitThreeDays(GitRepository& repo) {
    return repo.init() && repo.commitAt(utc("2026-12-15T12:00:00")) &&
           repo.commitAt(utc("2026-12-16T12:00:00")) && repo.commitAt(utc("2026-12-17T12:00:00"));
}

// Sets environment variables for its lifetime.
class ScopedEnvironment {
public:
    // The names have to be unset beforehand, because the destructor removes them and does not put
    // an earlier value back. It also runs when a failed check leaves the test early.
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
    QList<std::pair<QByteArray, QByteArray>> m_variables;
};

// Makes a repository hostile; marker is the file a program it runs would write.
using Hostility = std::function<bool(GitRepository& repo, const QString& marker)>;

// What an environment variable may point git at instead of the repository asked about.
struct Surroundings {
    // Filled in this order by environmentSelectsNoRepository; each row picks the one member its
    // variable is to hold.
    QString otherGitDirectory;
    QString emptyFolder;
    // Files holding one commit id each.
    QString parentOfTip;
    QString tip;
};
using Elsewhere = std::function<QString(const Surroundings&)>;

// A repository folder whose first question gets no answer, and the git that asks it.
struct Stuck {
    // The preparing function may change both: the folder becomes the mount's path in one row, and
    // git a script in another.
    QString folder;
    QString git;
    // Empty unless the row needs a mount. It lives here so that the mount outlasts the queries
    // made into it.
    std::optional<HangingMount> mount;
};
using Unanswered = std::function<bool(Stuck& stuck)>;

// Damages a repository so that reading its history fails.
using Damage = std::function<bool(GitRepository& repo)>;

namespace damage {

// Takes away the middle one of three commits: the tip can still be read, so the log fails only
// after it has begun.
bool missingObject(GitRepository& repo) {
    return repo.deleteCommitObject(QStringLiteral("HEAD~1"));
}

bool truncatedPack(GitRepository& repo) {
    // Puts the objects into one pack and removes the loose copies, so that none of them is left to
    // read once the pack is cut.
    if (!repo.git({QStringLiteral("repack"), QStringLiteral("-a"), QStringLiteral("-d"),
                   QStringLiteral("-q")}))
        return false;
    const QStringList packs = QDir(repo.path() + QStringLiteral("/.git/objects/pack"))
                                  .entryList({QStringLiteral("*.pack")}, QDir::Files);
    if (packs.size() != 1)
        return false;
    QFile pack(repo.path() + QStringLiteral("/.git/objects/pack/") + packs.first());
    // Halving keeps the start of the pack and loses its end, while the index beside it still
    // describes the whole.
    return pack.open(QIODevice::ReadWrite) && pack.resize(pack.size() / 2);
}

} // namespace damage

// Days of the user's calendar with their commit counts.
DayCounts days(std::initializer_list<std::pair<const char*, qint64>> entries) {
    // Builds expectations from text such as {"2026-12-16", 2}. Days that are not named are absent
    // from the result and do not stand in it with 0.
    DayCounts counts;
    for (const auto& [day, count] : entries)
        counts[QDate::fromString(QString::fromLatin1(day), Qt::ISODate)] = count;
    return counts;
}

// Histories whose dates run out of order, seen from 2026-12-18T12:00 UTC: the week is 12 to 18
// December 2026, the two years start on 18 December 2024.
using MakeHistory = bool (*)(GitRepository& repo);

namespace skewed {

// Three commits on the last three days of the week and one with an arbitrary date on top, so a
// walk that stopped at the first old date would miss the three.
bool thisWeekUnder(GitRepository& repo, const QDateTime& tip) {
    return repo.init() && repo.commitAt(utc("2026-12-16T10:00:00")) &&
           repo.commitAt(utc("2026-12-17T10:00:00")) && repo.commitAt(utc("2026-12-18T10:00:00")) &&
           repo.commitAt(tip);
}

// A machine whose clock was 40 days behind made the newest commit.
bool tipFortyDaysBack(GitRepository& repo) {
    return thisWeekUnder(repo, utc("2026-11-08T10:00:00"));
}

// A clock that reset to 1970.
bool tipFrom1970(GitRepository& repo) {
    return thisWeekUnder(repo, utc("1970-01-02T00:00:00"));
}

// Three days of spring 2025, one commit from a clock reset to 1970, then this week.
bool middleFrom1970(GitRepository& repo) {
    // The bad date separates two stretches that both lie within the two years. A walk that ended
    // at it would lose the three commits of March 2025.
    return repo.init() && repo.commitAt(utc("2025-03-01T10:00:00")) &&
           repo.commitAt(utc("2025-03-02T10:00:00")) && repo.commitAt(utc("2025-03-03T10:00:00")) &&
           repo.commitAt(utc("1970-01-02T00:00:00")) && repo.commitAt(utc("2026-12-17T10:00:00")) &&
           repo.commitAt(utc("2026-12-18T10:00:00"));
}

// A side branch of this week whose tip was committed on a clock reset to 1970, merged today
// into a branch with a long history from 2020: git reaches that tip only after all of 2020.
bool mergedSideBranchFrom1970(GitRepository& repo) {
    // 300 commits, one per day from 1 January to 26 October 2020: more than the run of old commits
    // that ends a pass in walkEndsAfterARunOfOldCommits, so a single pass stops before it gets to
    // the side branch.
    QList<QDateTime> old;
    for (int day = 0; day < 300; ++day)
        old.append(utc("2020-01-01T10:00:00").addDays(day));
    // The side branch starts at the commit of 1 December. It gains one commit on the 15th and two
    // written on the 16th, the later of them carrying the 1970 committer date; main gains the 17th
    // and the merge on the 18th.
    return repo.init() && repo.bulkCommits(old) && repo.commitAt(utc("2026-12-01T10:00:00")) &&
           repo.createBranch(QStringLiteral("side")) && repo.commitAt(utc("2026-12-17T10:00:00")) &&
           repo.switchTo(QStringLiteral("side")) && repo.commitAt(utc("2026-12-15T10:00:00")) &&
           repo.commitAt(utc("2026-12-16T10:00:00")) &&
           repo.commitAt(utc("2026-12-16T12:00:00"), utc("1970-01-02T00:00:00")) &&
           repo.switchTo(QStringLiteral("main")) &&
           repo.mergeAt(QStringLiteral("side"), utc("2026-12-18T10:00:00"));
}

} // namespace skewed

// A line of the walk's format for commit number id with its parents, as git prints it.
QByteArray commitLine(const QDateTime& author, const QDateTime& committer, int id,
                      const QList<int>& parents) {
    // Unlike logLine, this takes any number of parents, so it can describe a merge, and adds no
    // line feed, because CommitWalk::read is handed single lines.
    const auto hex = [](int n) { return QByteArray::number(n).rightJustified(40, '0'); };
    QByteArray line = QByteArray::number(author.toSecsSinceEpoch()) + ' ' +
                      QByteArray::number(committer.toSecsSinceEpoch()) + ' ' +
                      author.date().toString(Qt::ISODate).toLatin1() + ' ' + hex(id);
    for (const int parent : parents)
        line += ' ' + hex(parent);
    return line;
}

// Commits numbered from first, each the child of the next, all at one time.
QList<QByteArray> chain(int first, int count, const QDateTime& author, const QDateTime& committer) {
    // The last commit names first + count as its parent, so chains join when the next one starts
    // there: chain(1, 10, ...) is followed by chain(11, ...).
    QList<QByteArray> lines;
    for (int id = first; id < first + count; ++id)
        lines.append(commitLine(author, committer, id, {id + 1}));
    return lines;
}

QList<QByteArray> chain(int first, int count, const QDateTime& time) {
    return chain(first, count, time, time);
}

} // namespace

Q_DECLARE_METATYPE(MakeHistory)
Q_DECLARE_METATYPE(Hostility)
Q_DECLARE_METATYPE(Elsewhere)
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(Unanswered)

// The git directory comes last in git's answer, so no folder name can pass for a branch's ref.
void GitServiceTest::folderNameWithLineBreaks() {
    // The folder's own name contains lines that look like branch refs, and they reach git's output
    // as part of the git directory's path.
    GitRepository repo(folder(QStringLiteral("a\nrefs/heads/main\nrefs/heads/master")));
    QVERIFY(commitThreeDays(repo));
    // master stands at the 15th, two commits behind main, so choosing it by mistake would count
    // one day instead of three.
    QVERIFY(repo.createBranch(QStringLiteral("master"), QStringLiteral("HEAD~2")));
    GitService git(threeDaysClock);
    QCOMPARE(awaitTask(git.getDefaultBranch(repo.path())), QStringLiteral("main"));
    const QList<RepositoryActivity> activity =
        awaitTask(git.getRepositoriesActivity({repo.path()}, 7, utc("2025-01-01T00:00:00"),
                                              threeDaysClock.now(), threeDaysClock.timeZone()));
    QCOMPARE(activity.size(), 1);
    // The path comes back whole, with its line breaks, although the rest of the answer is split
    // into lines.
    QCOMPARE(activity[0].gitDirectory, repo.path() + QStringLiteral("/.git"));
    QCOMPARE(activity[0].history, std::optional<DayCounts>(countDays(threeDays)));
}

void GitServiceTest::skewedDates_data() {
    // "week" is the history of seven days, "twoYears" the days since 18 December 2024, and
    // "newest" the date of the branch's tip.
    QTest::addColumn<MakeHistory>("make");
    QTest::addColumn<DayCounts>("week");
    QTest::addColumn<DayCounts>("twoYears");
    QTest::addColumn<OptionalInstant>("newest");

    QTest::newRow("tip dated 40 days back")
        << &skewed::tipFortyDaysBack
        << days({{"2026-12-16", 1}, {"2026-12-17", 1}, {"2026-12-18", 1}})
        << days({{"2026-11-08", 1}, {"2026-12-16", 1}, {"2026-12-17", 1}, {"2026-12-18", 1}})
        << OptionalInstant(utc("2026-11-08T10:00:00"));
    // The tip lies outside both windows and so is counted in neither, yet it is still the date of
    // the last commit.
    QTest::newRow("tip dated 1970")
        << &skewed::tipFrom1970 << days({{"2026-12-16", 1}, {"2026-12-17", 1}, {"2026-12-18", 1}})
        << days({{"2026-12-16", 1}, {"2026-12-17", 1}, {"2026-12-18", 1}})
        << OptionalInstant(utc("1970-01-02T00:00:00"));
    QTest::newRow("a commit in the middle dated 1970")
        << &skewed::middleFrom1970 << days({{"2026-12-17", 1}, {"2026-12-18", 1}})
        << days({{"2025-03-01", 1},
                 {"2025-03-02", 1},
                 {"2025-03-03", 1},
                 {"2026-12-17", 1},
                 {"2026-12-18", 1}})
        << OptionalInstant(utc("2026-12-18T10:00:00"));
    // The 16th counts 2: the commit with the 1970 committer date was written on that day. None of
    // the 300 commits from 2020 appears in either window.
    QTest::newRow("a merged side branch whose tip was committed in 1970")
        << &skewed::mergedSideBranchFrom1970
        << days({{"2026-12-15", 1}, {"2026-12-16", 2}, {"2026-12-17", 1}, {"2026-12-18", 1}})
        << days({{"2026-12-01", 1},
                 {"2026-12-15", 1},
                 {"2026-12-16", 2},
                 {"2026-12-17", 1},
                 {"2026-12-18", 1}})
        << OptionalInstant(utc("2026-12-18T10:00:00"));
}

// Every commit reachable from the branch counts by its author date, whatever the dates of the
// commits around it, in each window a refresh asks about and in the single queries.
void GitServiceTest::skewedDates() {
    QFETCH(MakeHistory, make);
    QFETCH(DayCounts, week);
    QFETCH(DayCounts, twoYears);
    QFETCH(OptionalInstant, newest);
    GitRepository repo(folder(QStringLiteral("skewed")));
    QVERIFY(make(repo));
    const FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "UTC");
    const QDateTime since = utc("2024-12-18T00:00:00");
    GitService git(clock);

    // One call answers the week, the two years and the tip's date together; the single queries
    // below must come to the same results.
    const QList<RepositoryActivity> activity = awaitTask(
        git.getRepositoriesActivity({repo.path()}, 7, since, clock.now(), clock.timeZone()));
    QCOMPARE(activity.size(), 1);
    QVERIFY(!activity[0].error);
    QCOMPARE(activity[0].history, std::optional<DayCounts>(week));
    QCOMPARE(activity[0].commitDays, std::optional<DayCounts>(twoYears));
    QCOMPARE(activity[0].lastCommitDate, newest);

    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), week);
    const Result<QList<QDate>> commits = awaitTask(git.getCommits(repo.path(), since, clock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(countDays(commits.value()), twoYears);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), newest);
}

void GitServiceTest::walkEndsAfterARunOfOldCommits_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    // The number of lines taken in the first pass, including the one that ends it. "nextPass"
    // holds the commits a further pass has to start from, and "counted" those inside the window.
    QTest::addColumn<int>("read");
    QTest::addColumn<QList<int>>("nextPass");
    QTest::addColumn<qsizetype>("counted");

    // The window starts on 1 December 2026; old is before 24 November on both dates.
    const QDateTime recent = utc("2026-12-10T10:00:00");
    const QDateTime old = utc("2020-06-01T10:00:00");
    // Three days before the window. By the rule stated above such commits lie outside it but are
    // not yet old.
    const QDateTime justBefore = utc("2026-11-28T10:00:00");
    const QDateTime longAgo = utc("1970-01-02T00:00:00");

    // 10 recent lines and 100 old ones make 110; the other 200 are never read, which is what keeps
    // a long history cheap.
    QTest::newRow("a history past the window: 100 old commits end it")
        << chain(1, 10, recent) + chain(11, 300, old) << 110 << QList<int>() << qsizetype(10);
    // All 310 lines are read, because none of the 300 lower ones is old enough to add to the run.
    // They are outside the window all the same, so 10 are counted.
    QTest::newRow("commits just before the window are not yet old")
        << chain(1, 10, recent) + chain(11, 300, justBefore) << 310 << QList<int>()
        << qsizetype(10);
    // One short of the 100 that end a pass. The recent commits after them are reached, so all 119
    // lines are read and 10 + 10 counted.
    QTest::newRow("99 commits from 1970 in the middle")
        << chain(1, 10, recent) + chain(11, 99, longAgo) + chain(110, 10, recent) << 119
        << QList<int>() << qsizetype(20);
    // Old work rebased today keeping its author dates: its committer dates are recent.
    QTest::newRow("rebased old work on top") << chain(1, 300, old, recent) + chain(301, 10, recent)
                                             << 310 << QList<int>() << qsizetype(10);
    // git hands out the side branch's tip, 9000, only after every commit newer than 1970.
    QTest::newRow("a merge parent committed in 1970")
        << QList<QByteArray>{commitLine(recent, recent, 1, {2, 9000})} + chain(2, 1, recent) +
               chain(3, 300, old)
        << 202 << QList<int>{9000} << qsizetype(2);
}

// The walk's rule on lines as git prints them: where a pass ends and where the next begins.
void GitServiceTest::walkEndsAfterARunOfOldCommits() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, read);
    QFETCH(QList<int>, nextPass);
    QFETCH(qsizetype, counted);
    qsizetype seen = 0;
    // The bounds are in seconds since 1970 and the callback gets each commit that counts. Limits()
    // leaves the run lengths at their defaults, on which the numbers in the rows depend.
    CommitWalk walk(
        utc("2026-12-01T00:00:00").toSecsSinceEpoch(),
        utc("2026-12-19T00:00:00").toSecsSinceEpoch(), [&](const CommitWalk::Commit&) { ++seen; },
        CommitWalk::Limits());
    int taken = 0;
    // taken goes up before the result of read() is known, so the line that ends the pass is
    // included. A walk that is never stopped ends with taken equal to the number of lines.
    while (taken < lines.size() && walk.read(lines[taken++])) {
    }
    QCOMPARE(taken, read);
    QCOMPARE(seen, counted);
    QStringList starts;
    // The ids are written with the same padding to 40 digits as in commitLine, so they compare as
    // text. An empty list means that no further pass is needed.
    for (const int id : nextPass)
        starts.append(QString::number(id).rightJustified(40, u'0'));
    QCOMPARE(walk.nextPass(), starts);
}

void GitServiceTest::repositoryChoosesNothingGitRuns_data() {
    QTest::addColumn<Hostility>("hostility");
    // With log.showSignature on, git log would run gpg.program for the signed tip. The script in
    // its place leaves a line in the marker file, so a run cannot go unseen even though it exits
    // with 1.
    QTest::newRow("signature program") << Hostility([](GitRepository& repo, const QString& marker) {
        const QString program = QFileInfo(marker).path() + QStringLiteral("/gpg");
        return writeShellScript(program,
                                "echo ran >> '" + QFile::encodeName(marker) + "'\nexit 1\n") &&
               repo.signTip() &&
               repo.git({QStringLiteral("config"), QStringLiteral("log.showSignature"),
                         QStringLiteral("true")}) &&
               repo.git({QStringLiteral("config"), QStringLiteral("gpg.program"), program});
    });
    // The setting changes the encoding in which git log prints; the --encoding option on the
    // command line has to win, or the lines could not be parsed.
    QTest::newRow("UTF-16 log encoding") << Hostility([](GitRepository& repo, const QString&) {
        return repo
            .git({QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"),
                  QStringLiteral("UTF-16")})
            .has_value();
    });
    // For the short name "main" git prefers refs/tags to refs/heads. It would then start from
    // HEAD~2 and count the 15th alone.
    QTest::newRow("tag named like the branch") << Hostility([](GitRepository& repo,
                                                               const QString&) {
        return repo.git({QStringLiteral("tag"), QStringLiteral("main"), QStringLiteral("HEAD~2")})
            .has_value();
    });
    // refs/main comes even earlier than a tag in git's search for a short name, so this row too is
    // met by using the full refs/heads/main.
    QTest::newRow("ref named like the branch above refs/heads")
        << Hostility([](GitRepository& repo, const QString&) {
               return repo
                   .git({QStringLiteral("update-ref"), QStringLiteral("refs/main"),
                         QStringLiteral("HEAD~2")})
                   .has_value();
           });
    // The same clash for a branch that is found through the remote's HEAD and not by its usual
    // name.
    QTest::newRow("tag named like the remote's branch")
        << Hostility([](GitRepository& repo, const QString&) {
               return repo.createBranch(QStringLiteral("develop")) &&
                      repo.setRemoteHead(QStringLiteral("develop")) &&
                      repo.git({QStringLiteral("tag"), QStringLiteral("develop"),
                                QStringLiteral("HEAD~2")});
           });
    // Not a symbolic ref: it names no branch, and main stands.
    QTest::newRow("remote HEAD that is a plain ref")
        << Hostility([](GitRepository& repo, const QString&) {
               return repo
                   .git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                         QStringLiteral("HEAD~2")})
                   .has_value();
           });
}

// What a repository's own configuration and refs hold must neither run a program nor change
// which history is counted.
void GitServiceTest::repositoryChoosesNothingGitRuns() {
    QFETCH(Hostility, hostility);
    GitRepository repo(folder(QStringLiteral("hostile")));
    QVERIFY(commitThreeDays(repo));
    const QString marker = m_dir.filePath(QStringLiteral("program ran"));
    // An earlier row's marker would look like a program run by this one.
    QFile::remove(marker);
    QVERIFY(hostility(repo, marker));

    GitService git(threeDaysClock);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(commits.ok());
    // Each row expects the same three days: whatever the repository's settings or refs are, the
    // answer must be that of an untouched one.
    QCOMPARE(commits.value(), threeDays);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(history.ok());
    QCOMPARE(history.value(), countDays(threeDays));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(repo.path()));
    QVERIFY(last.ok());
    QCOMPARE(last.value(), OptionalInstant(utc("2026-12-17T12:00:00")));
    QVERIFY2(!QFile::exists(marker), qPrintable(readAll(marker)));
}

void GitServiceTest::environmentSelectsNoRepository_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Elsewhere>("value");
    // Followed by git, this would turn even the plain folder into a repository and answer with the
    // single commit of 10 December.
    QTest::newRow("GIT_DIR") << QByteArray("GIT_DIR") << Elsewhere([](const Surroundings& s) {
        return s.otherGitDirectory;
    });
    QTest::newRow("GIT_COMMON_DIR")
        << QByteArray("GIT_COMMON_DIR")
        << Elsewhere([](const Surroundings& s) { return s.otherGitDirectory; });
    // With an empty object folder git would know the refs but find no commit behind them.
    QTest::newRow("GIT_OBJECT_DIRECTORY")
        << QByteArray("GIT_OBJECT_DIRECTORY")
        << Elsewhere([](const Surroundings& s) { return s.emptyFolder; });
    // A file naming the parent of the repository's newest commit.
    QTest::newRow("GIT_SHALLOW_FILE")
        << QByteArray("GIT_SHALLOW_FILE")
        << Elsewhere([](const Surroundings& s) { return s.parentOfTip; });
    // A line with one id and nothing after it declares that commit to have no parents, so the
    // history would shrink to the tip.
    QTest::newRow("GIT_GRAFT_FILE")
        << QByteArray("GIT_GRAFT_FILE") << Elsewhere([](const Surroundings& s) { return s.tip; });
}

void GitServiceTest::environmentSelectsNoRepository() {
    QFETCH(QByteArray, name);
    QFETCH(Elsewhere, value);
    GitRepository other(folder(QStringLiteral("other")));
    QVERIFY(other.init());
    QVERIFY(other.commitAt(utc("2026-12-10T12:00:00")));
    GitRepository repo(folder(QStringLiteral("selected")));
    QVERIFY(commitThreeDays(repo));
    const QString plain = folder(QStringLiteral("plain"));
    // Writes what rev-parse prints for the revision. On failure the file is empty, and the
    // variable would then point at a file with no effect.
    const auto revisionFile = [&](const QString& fileName, const QString& revision) {
        const QString path = m_dir.filePath(fileName);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(
                repo.git({QStringLiteral("rev-parse"), revision}).value_or(QString()).toUtf8());
        return path;
    };
    const Surroundings surroundings{
        other.path() + QStringLiteral("/.git"), folder(QStringLiteral("empty")),
        revisionFile(QStringLiteral("parent of tip"), QStringLiteral("HEAD~1")),
        revisionFile(QStringLiteral("tip"), QStringLiteral("HEAD"))};

    GitService git(threeDaysClock);
    // Set after the repositories are built, so the variable bears on the queries below and not on
    // the preparation.
    const ScopedEnvironment environment({{name, QFile::encodeName(value(surroundings))}});
    QVERIFY(!awaitTask(git.isGitRepository(plain)));
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(commits.ok());
    QCOMPARE(commits.value(), threeDays);
}

void GitServiceTest::childEnvironment() {
    // The script writes down the environment it was started with, which is the only thing this
    // test looks at.
    const QString fake = fakeGit(QStringLiteral("env-git"), "env > '@DIR@/env'\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    // Three groups: variables that select or configure a repository and must be gone, three that
    // must be present with a value of the service's own, and one unrelated variable that must pass
    // through.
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
                                         {"GIT_FLUSH", "1"},
                                         {"TALLOWICK_TEST_KEPT", "kept"}});
    QVERIFY(!awaitTask(git.isGitRepository(m_dir.path())));
    const QStringList variables =
        readAll(QFileInfo(fake).path() + QStringLiteral("/env")).split(u'\n', Qt::SkipEmptyParts);
    for (const char* dropped :
         {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_CONFIG_PARAMETERS=",
          "GIT_CONFIG_COUNT=", "GIT_CONFIG_KEY_0=", "GIT_CONFIG_VALUE_0=", "GIT_NAMESPACE="}) {
        // The caret ties the match to the start of a line and the = to the end of the name, so a
        // name that merely contains another does not match.
        QVERIFY2(variables.filter(QRegularExpression(u'^' + QLatin1String(dropped))).isEmpty(),
                 dropped);
    }
    // Comparing the whole sorted list shows that each of the three appears exactly once, with the
    // service's value and not the one set above.
    QStringList set = variables.filter(
        QRegularExpression(QStringLiteral("^GIT_(ALLOW_PROTOCOL|TERMINAL_PROMPT|FLUSH)=")));
    set.sort();
    QCOMPARE(set,
             (QStringList{QStringLiteral("GIT_ALLOW_PROTOCOL=none"), QStringLiteral("GIT_FLUSH=0"),
                          QStringLiteral("GIT_TERMINAL_PROMPT=0")}));
    QVERIFY(variables.contains(QStringLiteral("TALLOWICK_TEST_KEPT=kept")));
    QVERIFY(variables.contains(QStringLiteral("HOME=") + TestEnvironment::home()));
}

// A partial clone that lacks an object would fetch it from its promisor remote, running the
// repository's own ssh command, and wait for it until the time limit.
void GitServiceTest::missingObjectIsNotFetched() {
    GitRepository repo(folder(QStringLiteral("partial clone")));
    QVERIFY(commitThreeDays(repo));
    const QString marker = m_dir.filePath(QStringLiteral("ssh ran"));
    const QString ssh = m_dir.filePath(QStringLiteral("ssh"));
    // A fetch would leave the marker at once and then hang for ten minutes, so it shows both in
    // the file and in the time taken.
    QVERIFY(writeShellScript(ssh, "touch '" + QFile::encodeName(marker) + "'\nexec sleep 600\n"));
    // Format version 1 is needed for git to honour extensions.partialClone; with the promisor
    // remote this makes a missing object something to fetch and not plain damage.
    for (const auto& [key, value] :
         {std::pair{"core.repositoryFormatVersion", QStringLiteral("1")},
          std::pair{"extensions.partialClone", QStringLiteral("origin")},
          std::pair{"remote.origin.url", QStringLiteral("ssh://example.invalid/repository")},
          std::pair{"remote.origin.promisor", QStringLiteral("true")},
          std::pair{"core.sshCommand", ssh}})
        QVERIFY(repo.git({QStringLiteral("config"), QString::fromLatin1(key), value}));
    QVERIFY(repo.deleteCommitObject(QStringLiteral("HEAD~1")));

    GitService git(threeDaysClock);
    git.setTimeout(20s);
    QElapsedTimer elapsed;
    elapsed.start();
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    // Half of the 20 seconds allowed, so a query that was ended by its time limit cannot pass for
    // a prompt failure.
    QVERIFY(elapsed.elapsed() < 10'000);
    QVERIFY(!commits.ok());
    // 128 is the status git exits with after a fatal error, so git gave up on the missing commit
    // by itself.
    QCOMPARE(commits.error().message, QStringLiteral("git log failed with exit status 128"));
    QVERIFY(!QFile::exists(marker));
}

void GitServiceTest::failingLogFailsTheQuery_data() {
    QTest::addColumn<Damage>("damage");
    QTest::newRow("missing object") << Damage(&damage::missingObject);
    QTest::newRow("truncated pack") << Damage(&damage::truncatedPack);
}

void GitServiceTest::failingLogFailsTheQuery() {
    // Parameter and namespace share the name damage; inside this function the fetched row hides
    // the namespace.
    QFETCH(Damage, damage);
    GitRepository repo(folder(QStringLiteral("damaged")));
    QVERIFY(commitThreeDays(repo));
    QVERIFY(damage(repo));

    GitService git(threeDaysClock);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(repo.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(!commits.ok());
    // The commits git may have printed before it failed are not passed on: a partial list would
    // look like a complete one with fewer commits.
    QCOMPARE(commits.error().message, QStringLiteral("git log failed with exit status 128"));
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(repo.path(), 7));
    QVERIFY(!history.ok());
    const QList<RepositoryActivity> activity =
        awaitTask(git.getRepositoriesActivity({repo.path()}, 7, utc("2025-01-01T00:00:00"),
                                              threeDaysClock.now(), threeDaysClock.timeZone()));
    QCOMPARE(activity.size(), 1);
    // The repository check still succeeds because the refs are intact. So the folder stays a
    // repository, with an error and no counts, and is kept apart from one that does not respond.
    QVERIFY(activity[0].isRepository && activity[0].error && !activity[0].notResponding);
    QVERIFY(!activity[0].history && !activity[0].commitDays);
}

void GitServiceTest::outputIsCountedAsItArrives() {
    // About 190 MB of commits: held whole, as text or as a list, they take several times that.
    constexpr int lines = 2'000'000;
    // Trimmed because yes adds the line feed itself. The same commit is printed again and again,
    // and each line counts.
    const QByteArray line = logLine(utc("2026-12-17T12:00:00"), 1).trimmed();
    const QString fake =
        fakeGit(QStringLiteral("flood-git"), "case \"$1\" in\n"
                                             "  rev-parse) echo /repository/.git ;;\n"
                                             "  log) yes '" +
                                                 line + "' | head -n " + QByteArray::number(lines) +
                                                 " ;;\n"
                                                 "esac\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    // Its subject is memory: the flood takes seconds under the sanitizers, more on a busy
    // machine, and no time limit may cut it short.
    git.setTimeout(4min);
    git.setResponseTimeout(4min);
    // ru_maxrss is the peak of this process, in KiB on Linux, and does not go down. The difference
    // is therefore what the query needed beyond the highest point reached before it.
    rusage before = {};
    ::getrusage(RUSAGE_SELF, &before);
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(m_dir.path(), 7));
    rusage after = {};
    ::getrusage(RUSAGE_SELF, &after);
    QVERIFY2(history.ok(), qPrintable(history.ok() ? QString() : history.error().message));
    // All two million lines must be counted, so memory was not saved by dropping some of them.
    QCOMPARE(history.value(), DayCounts({{QDate(2026, 12, 17), lines}}));
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QString::number(grownKiB)));
}

void GitServiceTest::absurdlyLongLineFails() {
    // Produces 1 MiB of the digit 2 without a line feed, sixteen times the longest line the
    // service accepts. A reader without such a limit would go on collecting it in memory.
    const QString fake = fakeGit(QStringLiteral("long-line-git"),
                                 "case \"$1\" in\n"
                                 "  rev-parse) echo /repository/.git ;;\n"
                                 "  log) head -c 1048576 /dev/zero | tr '\\0' 2 ;;\n"
                                 "esac\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    const Result<QList<QDate>> commits =
        awaitTask(git.getCommits(m_dir.path(), utc("2026-12-01T00:00:00"), threeDaysClock.now()));
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, QStringLiteral("a line of output is longer than 64 KiB"));
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(!last.ok());
}

void GitServiceTest::unansweredRepositoryIsNotResponding_data() {
    QTest::addColumn<Unanswered>("unanswered");
    // A HEAD that is a FIFO holds git in its repository check, as a hung file system would.
    QTest::newRow("HEAD is a FIFO") << Unanswered([](Stuck& stuck) {
        // Opening a FIFO for reading waits until somebody opens it for writing. Nobody does, so
        // git stays in its first look at HEAD.
        GitRepository repo(stuck.folder);
        const QByteArray head = QFile::encodeName(stuck.folder + QStringLiteral("/.git/HEAD"));
        return repo.init() && QFile::remove(QString::fromLocal8Bit(head)) &&
               ::mkfifo(head.constData(), 0600) == 0;
    });
    QTest::newRow("git ignores SIGTERM and sleeps") << Unanswered([](Stuck& stuck) {
        // The script lies beside the repository and serves both folders: it gets stuck where the
        // file "stuck here" exists and hands any other folder to the real git. The ignored signals
        // stay ignored across exec, so sleep does not react to them either.
        stuck.git = stuck.folder + QStringLiteral("/../deaf-git");
        return QFile(stuck.folder + QStringLiteral("/stuck here")).open(QIODevice::WriteOnly) &&
               writeShellScript(stuck.git, "if [ -e 'stuck here' ]; then\n"
                                           "  trap '' TERM HUP INT\n  exec sleep 600\nfi\n"
                                           "exec /usr/bin/git \"$@\"\n");
    });
    // A call into it waits in the kernel, where not even SIGKILL ends it before it returns.
    QTest::newRow("on a hung mount") << Unanswered([](Stuck& stuck) {
        // The repository is built in the ordinary folder first, since nothing could be written
        // through a mount that hangs from the start. The query then gets the mount's path instead.
        GitRepository repo(stuck.folder);
        if (!repo.init() || !repo.commitAt(utc("2026-12-17T12:00:00")))
            return false;
        stuck.mount.emplace(stuck.folder, HangingMount::Start::Hung);
        stuck.folder = stuck.mount->path();
        return true;
    });
}

// A repository whose first question goes unanswered costs the response time-out, not the
// time-out of a log, says why, and holds back no other; its child is never waited for.
void GitServiceTest::unansweredRepositoryIsNotResponding() {
    QFETCH(Unanswered, unanswered);
    GitRepository healthy(folder(QStringLiteral("healthy")));
    QVERIFY(commitThreeDays(healthy));
    Stuck stuck{folder(QStringLiteral("stuck")), QStringLiteral("/usr/bin/git"), std::nullopt};
    QVERIFY(unanswered(stuck));
    if (stuck.mount && !stuck.mount->isAvailable())
        QSKIP(qPrintable(stuck.mount->problem()));
    // Taken after the row has prepared its folder, so a child started for that belongs to the
    // baseline and is not mistaken for a leftover git.
    const QList<qint64> before = childPids();

    GitService git(threeDaysClock);
    git.setGitExecutable(stuck.git);
    git.setResponseTimeout(1s);
    QElapsedTimer elapsed;
    elapsed.start();
    // The stuck folder comes first, so the healthy one is reached only if the service moves on.
    const QList<RepositoryActivity> activities = awaitTask(
        git.getRepositoriesActivity({stuck.folder, healthy.path()}, 7, utc("2025-01-01T00:00:00"),
                                    threeDaysClock.now(), threeDaysClock.timeZone()));
    // The log's time-out is a minute.
    QVERIFY(elapsed.elapsed() < 30'000);
    QCOMPARE(activities.size(), 2);
    QVERIFY(activities[0].notResponding);
    QVERIFY(!activities[0].isRepository);
    QVERIFY(activities[0].error);
    QCOMPARE(activities[0].error->message,
             QStringLiteral("not responding: git gave no answer in 1 s"));
    QVERIFY(!activities[1].notResponding && !activities[1].error);
    QCOMPARE(activities[1].history, std::optional<DayCounts>(countDays(threeDays)));
    // A single query on the same folder must fail with the same words, so both ways of asking
    // report it alike.
    const Result<DayCounts> history = awaitTask(git.getCommitHistory(stuck.folder, 7));
    QVERIFY(!history.ok());
    QCOMPARE(history.error().message, activities[0].error->message);

    if (stuck.mount)
        stuck.mount->release();
    // Each later question reaps what has exited since: no child stays, not even a zombie.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Asks a new question on each try, since it is the next question that collects
            // children which have exited. The set of children must return to the baseline exactly.
            awaitTask(git.isGitRepository(healthy.path()));
            return childPids() == before;
        }(),
        20'000);
}

// Something done to a repository whose state was read; whether git's answer may differ since.
using Touch = std::function<bool(GitRepository& repo)>;

void GitServiceTest::repositoryStateFollowsWhatDecidesTheAnswer_data() {
    QTest::addColumn<Touch>("touch");
    QTest::addColumn<bool>("moved");
    // A time after the three commits, so a commit made with it also moves the tip's date.
    const QDateTime later = utc("2026-12-18T09:00:00");
    QTest::newRow("nothing") << Touch([](GitRepository&) { return true; }) << false;
    QTest::newRow("a file in the work tree") << Touch([](GitRepository& repo) {
        return QFile(repo.path() + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    }) << false;
    // The default branch stays main and keeps its commit, so a further branch cannot change any
    // answer.
    QTest::newRow("another branch made")
        << Touch([](GitRepository& repo) { return repo.createBranch(QStringLiteral("topic")); })
        << false;
    QTest::newRow("a commit") << Touch([later](GitRepository& repo) {
        return repo.commitAt(later);
    }) << true;
    QTest::newRow("a commit on another branch, checked out") << Touch([later](GitRepository& repo) {
        return repo.switchTo(QStringLiteral("topic")) && repo.commitAt(later);
    }) << true;
    // The commits are the same, but the branch's ref moves from its own file into packed-refs. The
    // state may report a change where there is none; that costs one more question and no wrong
    // answer.
    QTest::newRow("the refs packed (git gc)") << Touch([](GitRepository& repo) {
        return repo.git({QStringLiteral("gc"), QStringLiteral("--quiet")}).has_value();
    }) << true;
    // Renaming main leaves HEAD as the default. Once master exists it becomes the default, and it
    // stands one commit further back, so the answer changes without any new commit.
    QTest::newRow("master made beside a branch of another name") << Touch([](GitRepository& repo) {
        return repo.git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("work")}) &&
               repo.createBranch(QStringLiteral("master"), QStringLiteral("HEAD~1"));
    }) << true;
    QTest::newRow("the remote's HEAD set")
        << Touch([](GitRepository& repo) { return repo.setRemoteHead(QStringLiteral("main")); })
        << true;
    // Only the shallow file is written, with the id of the parent of the tip; git then treats that
    // commit as the beginning of the history.
    QTest::newRow("made shallow") << Touch([](GitRepository& repo) {
        QFile shallow(repo.path() + QStringLiteral("/.git/shallow"));
        const std::optional<QString> id =
            repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")});
        return id && shallow.open(QIODevice::WriteOnly) && shallow.write(id->toLatin1()) > 0;
    }) << true;
    QTest::newRow("cloned anew in its place") << Touch([later](GitRepository& repo) {
        return QDir(repo.path()).removeRecursively() && repo.init() && repo.commitAt(later);
    }) << true;
    // There is no state to read any more, and an empty optional differs from the one held.
    QTest::newRow("deleted") << Touch([](GitRepository& repo) {
        return QDir(repo.path()).removeRecursively();
    }) << true;
}

// The states getRepositoriesActivity reads with its answers, read again after a change.
void GitServiceTest::repositoryStateFollowsWhatDecidesTheAnswer() {
    QFETCH(Touch, touch);
    QFETCH(bool, moved);
    GitRepository repo(folder(QStringLiteral("repo")));
    QVERIFY(commitThreeDays(repo));
    GitService git(threeDaysClock);
    const QList<RepositoryActivity> activities =
        awaitTask(git.getRepositoriesActivity({repo.path()}, 7, utc("2025-01-01T00:00:00"),
                                              threeDaysClock.now(), threeDaysClock.timeZone()));
    QCOMPARE(activities.size(), 1);
    QVERIFY(activities[0].state);
    // The state remembers the git directory it was read from, and it must be the one git named in
    // the same answer.
    QCOMPARE(activities[0].state->gitDirectory(), activities[0].gitDirectory);

    QVERIFY(touch(repo));
    // Reads the state alone, without asking for commits again; the git directory is passed in from
    // the first answer.
    const QList<std::optional<RepositoryState>> states =
        awaitTask(git.getRepositoryStates({{repo.path(), activities[0].gitDirectory}}));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0] != activities[0].state, moved);
}

void GitServiceTest::repositoryStateFollowsSymbolicRefs_data() {
    // The text of refs/heads/main, which HEAD names; refs/heads/alias names team/trunk.
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<bool>("moved");
    // HEAD leads to main and main to team/trunk, so the commit made there is one this repository's
    // history would show.
    QTest::newRow("naming a branch") << QByteArray("ref: refs/heads/team/trunk\n") << true;
    QTest::newRow("naming a branch through another")
        << QByteArray("ref: refs/heads/alias\n") << true;
    // The chain returns to itself and reaches no commit. Reading must end all the same, and the
    // commit on team/trunk is then of no concern.
    QTest::newRow("in a loop") << QByteArray("ref: refs/heads/main\n") << false;
    // Followed nowhere outside refs/: the text is the repository's.
    QTest::newRow("naming a file out of refs/") << QByteArray("ref: refs/../../outside\n") << false;
    QTest::newRow("naming a path, not a ref") << QByteArray("ref: ../../outside\n") << false;
}

// main names the branch a linked worktree has checked out; a commit there moves what main
// leads to, and a file outside refs/ moves nothing.
void GitServiceTest::repositoryStateFollowsSymbolicRefs() {
    QFETCH(QByteArray, main);
    QFETCH(bool, moved);
    GitRepository repo(folder(QStringLiteral("repo")));
    QVERIFY(commitThreeDays(repo));
    QVERIFY(repo.createBranch(QStringLiteral("team/trunk")));
    const QString worktreePath = folder(QStringLiteral("wt"));
    // The linked worktree shares the refs of the repository, so a commit made in it moves
    // refs/heads/team/trunk here while HEAD and main keep their text.
    QVERIFY(repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                      worktreePath, QStringLiteral("team/trunk")}));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(repo.path() + QStringLiteral("/.git/refs/heads/alias"),
                  "ref: refs/heads/team/trunk\n"));
    // Written after the worktree is in place, because from here on main no longer holds a commit
    // id of its own.
    QVERIFY(write(repo.path() + QStringLiteral("/.git/refs/heads/main"), main));
    GitService git(threeDaysClock);
    // The second member is the git directory if it is known. Left empty, it has to be found from
    // the folder.
    const QList<RepositoryState::Location> locations{{repo.path(), QString()}};
    const QList<std::optional<RepositoryState>> before =
        awaitTask(git.getRepositoryStates(locations));
    QCOMPARE(before.size(), 1);
    QVERIFY(before[0]);

    GitRepository worktree(worktreePath);
    QVERIFY(worktree.commitAt(utc("2026-12-18T09:00:00")));
    // From the .git folder, refs/../../outside leads to this file. Were the path followed, the new
    // content would count as a change.
    QVERIFY(write(repo.path() + QStringLiteral("/outside"), "changed"));
    const QList<std::optional<RepositoryState>> after =
        awaitTask(git.getRepositoryStates(locations));
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0] != before[0], moved);
}

// A read that does not return within the response time-out reads as no state and holds back
// no other repository.
void GitServiceTest::repositoryStateOfAMountThatHangs() {
    GitRepository healthy(folder(QStringLiteral("healthy")));
    QVERIFY(commitThreeDays(healthy));
    GitRepository source(folder(QStringLiteral("source")));
    QVERIFY(commitThreeDays(source));
    HangingMount mount(source.path());
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    GitService git(threeDaysClock);
    git.setResponseTimeout(1s);
    const QList<RepositoryState::Location> locations{{mount.path(), QString()},
                                                     {healthy.path(), QString()}};
    // The mount still answers here, which gives the state to compare with later and shows that a
    // missing state further down is due to the hang.
    const QList<std::optional<RepositoryState>> answering =
        awaitTask(git.getRepositoryStates(locations));
    QCOMPARE(answering.size(), 2);
    QVERIFY(answering[0] && answering[1]);

    mount.hang();
    const QList<std::optional<RepositoryState>> hung =
        awaitTask(git.getRepositoryStates(locations));
    QCOMPARE(hung.size(), 2);
    QVERIFY(!hung[0]);
    // The healthy repository stands after the hanging one in the list and still gets the same
    // state as before.
    QCOMPARE(hung[1], answering[1]);
    // Its thread, given up, leaves the next read free.
    const QList<std::optional<RepositoryState>> again =
        awaitTask(git.getRepositoryStates({{healthy.path(), QString()}}));
    QCOMPARE(again.value(0), answering[1]);
    // Lets the call that still waits inside the mount return.
    mount.release();
}

// A folder inside a repository names no git folder of its own until git has named one, so its
// state could only be read after git ran, and might see a commit git's answer does not hold.
// Such an answer has no state (the next check asks git again), and the next question reads the
// state first, from the git folder git named.
void GitServiceTest::stateReadAfterGitIsNotPairedWithItsAnswer() {
    GitRepository repo(folder(QStringLiteral("outer")));
    QVERIFY(commitThreeDays(repo));
    const QString inner = repo.path() + QStringLiteral("/inner");
    QVERIFY(QDir().mkpath(inner));
    // A commit lands after git's first log has read the history, before its answer is in.
    const QString fake = fakeGit(QStringLiteral("committing-git"),
                                 "[ \"$1\" = log ] && [ ! -e '@DIR@/committed' ] || "
                                 "exec /usr/bin/git \"$@\"\n"
                                 "answer=$(/usr/bin/git \"$@\")\n"
                                 "touch '@DIR@/committed'\n"
                                 "/usr/bin/git commit -q --allow-empty -m late\n"
                                 "printf '%s\\n' \"$answer\"\n");
    GitService git(threeDaysClock);
    git.setGitExecutable(fake);
    const auto ask = [&] {
        return awaitTask(git.getRepositoriesActivity({inner}, 7, utc("2025-01-01T00:00:00"),
                                                     threeDaysClock.now(),
                                                     threeDaysClock.timeZone()));
    };
    const QList<RepositoryActivity> first = ask();
    QCOMPARE(first.size(), 1);
    // The late commit must not turn the answer into an error; what it lacks is only a state.
    QVERIFY(first[0].isRepository && !first[0].error);
    QVERIFY2(QFile::exists(QFileInfo(fake).path() + QStringLiteral("/committed")),
             qPrintable(calls(fake).join(u'\n')));
    QVERIFY(!first[0].state);

    const QList<RepositoryActivity> second = ask();
    QCOMPARE(second.size(), 1);
    QVERIFY(second[0].state);
    QCOMPARE(second[0].state->gitDirectory(), second[0].gitDirectory);
    const QList<std::optional<RepositoryState>> now =
        awaitTask(git.getRepositoryStates({{inner, second[0].gitDirectory}}));
    // Nothing has changed since the second question, so a fresh reading must equal the state given
    // with it.
    QCOMPARE(now.value(0), second[0].state);
}

// A search stuck below a watched folder costs git's time limit, holds up no git question, and
// is not started again into the same folder while its thread is stuck.
void GitServiceTest::folderSearchOfAMountThatHangs() {
    // The repository lies one level below the mounted folder, so the search has to enter the mount
    // to find it.
    const QString outer = folder(QStringLiteral("outer"));
    GitRepository source(outer + QStringLiteral("/inner"));
    QVERIFY(commitThreeDays(source));
    HangingMount mount(outer);
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    GitService git(threeDaysClock);
    git.setTimeout(1s);
    QCOMPARE(awaitTask(git.scanForRepositories(mount.path(), 5)),
             std::optional(QStringList{mount.path() + QStringLiteral("/inner")}));

    mount.hang();
    // Started but not awaited, so that the git question below is asked while the search is stuck.
    // That question uses the ordinary path and does not touch the mount.
    QCoro::Task<std::optional<QStringList>> hung = git.scanForRepositories(mount.path(), 5);
    QVERIFY(awaitTask(git.isGitRepository(source.path())));
    QVERIFY(!hung.isReady());
    // The optional is empty and not an empty list: a caller can tell a search that was given up
    // from one that found nothing.
    QCOMPARE(awaitTask(std::move(hung)), std::nullopt);
    QCoro::Task<std::optional<QStringList>> again = git.scanForRepositories(mount.path(), 5);
    // Ready at once, without waiting for the time limit again: the folder is refused while its
    // earlier search is still stuck.
    QVERIFY(again.isReady());
    QCOMPARE(awaitTask(std::move(again)), std::nullopt);
    // The refusal is for that one folder; a search elsewhere works as usual.
    QCOMPARE(awaitTask(git.scanForRepositories(source.path(), 5)),
             std::optional(QStringList{source.path()}));
    // Nor does a stuck walk hold up the end of its service.
    auto ending = std::make_unique<GitService>(threeDaysClock);
    // This service has no stuck search of its own yet, so it does start one. The service is then
    // destroyed, and the task that outlives it must still finish, with an empty optional.
    QCoro::Task<std::optional<QStringList>> stuck = ending->scanForRepositories(mount.path(), 5);
    ending.reset();
    QCOMPARE(awaitTask(std::move(stuck)), std::nullopt);

    // Once the stuck call returns, the folder is searched again.
    mount.release();
    // Tried repeatedly because the stuck thread needs a moment to finish after the release, and
    // until then the folder is still refused.
    QTRY_COMPARE(awaitTask(git.scanForRepositories(mount.path(), 5)),
                 std::optional(QStringList{mount.path() + QStringLiteral("/inner")}));
}

void GitServiceTest::timeout() {
    // The repository check is answered, so it is the log that hangs. The script starts a sleep of
    // its own and writes down both process ids, to show that what git started is ended along with
    // it.
    const QString fake = fakeGit(QStringLiteral("hanging-git"),
                                 "[ \"$1\" = rev-parse ] && echo /repository/.git && exit 0\n"
                                 "echo $$ > '@DIR@/git.pid'\nsleep 600 &\n"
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
    // Far below the 600 seconds of the sleep and far above the limit of one second, which leaves
    // room for a busy machine.
    QVERIFY(elapsed.elapsed() < 60'000);
    QVERIFY(!commits.ok());
    QCOMPARE(commits.error().message, QStringLiteral("git timed out after 1 s"));
    // A hanging log ends the query: the repository check, then the log.
    QCOMPARE(calls(fake).size(), 2);
    QVERIFY(ProcessProbe::isDead(ProcessProbe::readPid(dir + QStringLiteral("/git.pid"))));
    // The sleep is a child of the script and not of this process, so its end may show a little
    // later and is waited for.
    QTRY_VERIFY(ProcessProbe::isDead(ProcessProbe::readPid(dir + QStringLiteral("/sleep.pid"))));

    // A limit that is not a whole number of seconds, to check that the message says 1.5 s.
    git.setTimeout(1500ms);
    const Result<OptionalInstant> last = awaitTask(git.getLastCommitDate(m_dir.path()));
    QVERIFY(!last.ok());
    QCOMPARE(last.error().message, QStringLiteral("git timed out after 1.5 s"));
    const QList<RepositoryActivity> activity = awaitTask(git.getRepositoriesActivity(
        {m_dir.path()}, 7, clock.now().addDays(-730), clock.now(), clock.timeZone()));
    QCOMPARE(activity.size(), 1);
    // The repository check did answer, so this is a log that took too long and not a folder that
    // does not respond.
    QVERIFY(activity[0].isRepository && !activity[0].notResponding);
    QCOMPARE(activity[0].error,
             std::optional<Error>(Error{QStringLiteral("git timed out after 1.5 s")}));
}

void GitServiceTest::destructorStopsTheRunningChild() {
    const QString fake =
        fakeGit(QStringLiteral("sleeping-git"), "echo $$ > '@DIR@/git.pid'\nexec sleep 600\n");
    const QString pidFile = QFileInfo(fake).path() + QStringLiteral("/git.pid");
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    // Held by pointer so that the service can be destroyed in the middle of the test while its
    // tasks live on.
    auto git = std::make_unique<GitService>(clock);
    git->setGitExecutable(fake);

    QCoro::Task<Result<QList<QDate>>> running =
        git->getCommits(m_dir.path(), clock.now().addDays(-7), clock.now());
    // Waits behind the first query, which occupies the one git process. The search below it needs
    // no git.
    QCoro::Task<bool> waiting = git->isGitRepository(m_dir.path());
    QCoro::Task<std::optional<QStringList>> walk = git->scanForRepositories(m_dir.path(), 5);
    // The process id in the file shows that the script is running; destroying the service earlier
    // might find no child to stop.
    QTRY_VERIFY(ProcessProbe::readPid(pidFile) > 0);
    const qint64 pid = ProcessProbe::readPid(pidFile);
    QVERIFY(!ProcessProbe::isDead(pid));

    QElapsedTimer elapsed;
    elapsed.start();
    git.reset();
    QVERIFY(elapsed.elapsed() < 60'000);
    // Checked without a retry: the child must be dead by the time the destructor returns.
    QVERIFY(ProcessProbe::isDead(pid));
    // The queued queries start no git of their own.
    QCOMPARE(calls(fake).size(), 1);

    // The tasks are still owned here and must complete although their service is gone, the queries
    // with an error or with false. Tasks that never completed would hang the test.
    QVERIFY(!awaitTask(std::move(running)).ok());
    QVERIFY(!awaitTask(std::move(waiting)));
    // The search may have finished before the service ended, so its answer is left open; it has to
    // return.
    awaitTask(std::move(walk));
}

void GitServiceTest::oneGitProcessAtATime() {
    // mkdir either creates the folder or fails, in one step, so it serves as a lock: a second
    // process running at the same time fails and leaves a line in "overlaps". The short sleep
    // keeps each process alive long enough for an overlap to show.
    const QString fake = fakeGit(QStringLiteral("exclusive-git"),
                                 "if ! mkdir '@DIR@/lock' 2>/dev/null; then\n"
                                 "  echo overlap >> '@DIR@/overlaps'\nfi\n"
                                 "[ \"$1\" = rev-parse ] && echo /repository/.git\n"
                                 "sleep 0.05\nrmdir '@DIR@/lock' 2>/dev/null\nexit 0\n");
    const QString dir = QFileInfo(fake).path();
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QString path = m_dir.path();

    // All queries are started before the first is awaited, so they compete for git from the
    // beginning.
    auto repository = git.isGitRepository(path);
    auto branch = git.getDefaultBranch(path);
    auto commits = git.getCommits(path, clock.now().addDays(-7), clock.now());
    auto history = git.getCommitHistory(path, 7);
    auto last = git.getLastCommitDate(path);
    auto walk = git.scanForRepositories(path, 3);
    auto activity = git.getRepositoriesActivity({path}, 7, clock.now().addDays(-730), clock.now(),
                                                clock.timeZone());
    auto again = git.isGitRepository(path);

    QVERIFY(awaitTask(std::move(repository)));
    // The script names a git directory and no branch, hence the last resort.
    QCOMPARE(awaitTask(std::move(branch)), QStringLiteral("HEAD"));
    QVERIFY(awaitTask(std::move(commits)).ok());
    QVERIFY(awaitTask(std::move(history)).ok());
    QVERIFY(awaitTask(std::move(last)).ok());
    awaitTask(std::move(walk));
    QCOMPARE(awaitTask(std::move(activity)).size(), 1);
    QVERIFY(awaitTask(std::move(again)));

    // 1 + 1 + 2 * 4 + 1 processes, never two at once.
    QCOMPARE(calls(fake).size(), 11);
    QVERIFY2(!QFile::exists(dir + QStringLiteral("/overlaps")),
             qPrintable(readAll(dir + QStringLiteral("/overlaps"))));
}

void GitServiceTest::repositoriesGiveWayToAWaitingQuery() {
    // Each repository check waits for the go file, so that a query can be queued while the
    // first repository of the list is being asked.
    const QString fake =
        fakeGit(QStringLiteral("gated-git"), "if [ \"$1\" = rev-parse ]; then\n"
                                             "  touch '@DIR@/started'\n"
                                             "  while [ ! -e '@DIR@/go' ]; do sleep 0.01; done\n"
                                             "  echo /repository/.git\n"
                                             "fi\n");
    const QString dir = QFileInfo(fake).path();
    const FakeClock clock = FakeClock::at("2026-06-02T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QStringList paths{folder(QStringLiteral("a")), folder(QStringLiteral("b")),
                            folder(QStringLiteral("c"))};
    const QDateTime since = clock.now().addDays(-730);

    auto list = git.getRepositoriesActivity(paths, 7, since, clock.now(), clock.timeZone());
    // Without this wait the other query might be queued before the list has begun, and the order
    // under test would be left to chance.
    QTRY_VERIFY(QFile::exists(dir + QStringLiteral("/started")));
    auto waiting = git.isGitRepository(folder(QStringLiteral("d")));
    QVERIFY(QFile(dir + QStringLiteral("/go")).open(QIODevice::WriteOnly));

    const QList<RepositoryActivity> first = awaitTask(std::move(list));
    // The list is cut short and holds only what was finished when the other query came in. The
    // caller sees from its size where to go on.
    QCOMPARE(first.size(), 1);
    QVERIFY(first[0].isRepository);
    QVERIFY(first[0].history && first[0].commitDays && !first[0].error);
    QVERIFY(awaitTask(std::move(waiting)));
    // One repository: its check and its log. Then the waiting query, before any other
    // repository of the list.
    const QStringList made = calls(fake);
    QCOMPARE(made.size(), 3);
    QCOMPARE(made.last(), QStringLiteral("[rev-parse][--git-dir]"));

    // With nothing waiting, the rest comes in one answer.
    const QList<RepositoryActivity> rest = awaitTask(
        git.getRepositoriesActivity(paths.mid(1), 7, since, clock.now(), clock.timeZone()));
    QCOMPARE(rest.size(), 2);
    QVERIFY(rest[0].isRepository && rest[1].isRepository);
    // Three calls from before and two for each of the two repositories, a check and a log, which
    // makes 7.
    QCOMPARE(calls(fake).size(), 3 + 2 * 2);
    // An empty list is answered with an empty list.
    QVERIFY(awaitTask(git.getRepositoriesActivity({}, 7, since, clock.now(), clock.timeZone()))
                .isEmpty());
}

void GitServiceTest::authorsAreComparedAsData_data() {
    QTest::addColumn<AuthorFilter>("authors");
    // Days of June 2026 with their commit counts, all in the two-year window.
    QTest::addColumn<DayList>("days");
    // The week runs from 4 to 10 June, so the commit of 1 June counts in the days but not here:
    // for everyone that is 6 of 7 commits.
    QTest::addColumn<int>("weekCommits");
    QTest::addColumn<OptionalInstant>("lastCommitDate");

    const QStringList me{QStringLiteral("me@example.org")};
    QTest::newRow("everyone") << AuthorFilter()
                              << DayList{{1, 1}, {5, 2}, {7, 1}, {8, 1}, {9, 1}, {10, 1}} << 6
                              << OptionalInstant(utc("2026-06-10T09:00:00"));
    QTest::newRow("one email; its domain in any case")
        << AuthorFilter::only(me) << DayList{{1, 1}, {5, 1}, {9, 1}} << 2
        << OptionalInstant(utc("2026-06-09T10:00:00"));
    // Only the domain is compared without regard to case, so "ME" does not match "me".
    QTest::newRow("the local part is exact")
        << AuthorFilter::only({QStringLiteral("ME@example.org")}) << DayList{} << 0
        << OptionalInstant();
    QTest::newRow("an email that looks like an option")
        << AuthorFilter::only({QStringLiteral("--all")}) << DayList{{7, 1}} << 1
        << OptionalInstant(utc("2026-06-07T10:00:00"));
    // The blanks around it are ignored, and the rest is compared character by character. Read as a
    // pattern it would also match abc@x and count the 5th.
    QTest::newRow("an email that looks like a pattern")
        << AuthorFilter::only({QStringLiteral(" a.*@x ")}) << DayList{{8, 1}} << 1
        << OptionalInstant(utc("2026-06-08T10:00:00"));
    QTest::newRow("two emails") << AuthorFilter::only(me + QStringList{QStringLiteral("abc@x")})
                                << DayList{{1, 1}, {5, 2}, {9, 1}} << 3
                                << OptionalInstant(utc("2026-06-09T10:00:00"));
    QTest::newRow("no email counts nothing")
        << AuthorFilter::only({QString()}) << DayList{} << 0 << OptionalInstant();
}

void GitServiceTest::authorsAreComparedAsData() {
    QFETCH(AuthorFilter, authors);
    QFETCH(DayList, days);
    QFETCH(int, weekCommits);
    QFETCH(OptionalInstant, lastCommitDate);

    const QString path = m_dir.filePath(QStringLiteral("two-authors"));
    // Built by the first row and used by all the others, so the path is made directly: folder()
    // would empty it each time.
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
            // Set before each commit, so that every commit carries the author of its own entry.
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
    QCOMPARE(activity.commitDays, std::optional<DayCounts>(expected));
    QVERIFY(activity.history);
    int week = 0;
    for (const int count : std::as_const(*activity.history))
        week += count;
    // The history is held as counts per day, so its sum is compared with the number of commits
    // expected for the week.
    QCOMPARE(week, weekCommits);
    QCOMPARE(activity.lastCommitDate, lastCommitDate);
}

// Another author's email in another encoding leaves the user's commits counted.
void GitServiceTest::authorEmailThatIsNotUtf8() {
    const QByteArray nul(1, '\0');
    // With an author filter each line carries the email after a NUL. chopped(1) takes off the line
    // feed so that the email can be added before it. The first email holds the byte E9, which is
    // not valid UTF-8 before "@".
    const QByteArray output =
        logLine(utc("2026-06-09T10:00:00"), 1).chopped(1) + nul + "caf\xE9@x\n" +
        logLine(utc("2026-06-08T10:00:00"), 2, false).chopped(1) + nul + "me@x\n";
    const QString fake = fakeLog(QStringLiteral("latin1-git"), output);
    const FakeClock clock = FakeClock::at("2026-06-10T12:00:00", "UTC");
    GitService git(clock);
    git.setGitExecutable(fake);
    const QList<RepositoryActivity> answer = awaitTask(git.getRepositoriesActivity(
        {folder(QStringLiteral("latin1"))}, 7, clock.now().addDays(-730), clock.now(),
        clock.timeZone(), AuthorFilter::only({QStringLiteral("me@x")})));
    QCOMPARE(answer.size(), 1);
    QCOMPARE(answer[0].commitDays, std::optional<DayCounts>(DayCounts{{QDate(2026, 6, 8), 1}}));
    // The date is that of the selected author's commit on the 8th, not of the unreadable one on
    // the 9th, which is the tip.
    QCOMPARE(answer[0].lastCommitDate, OptionalInstant(utc("2026-06-08T10:00:00")));
}

void GitServiceTest::globalUserEmail_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("email");
    QTest::newRow("set") << QByteArray("[user]\n\temail = me@example.org\n")
                         << QStringLiteral("me@example.org");
    // A relative path in an include is resolved from the folder of the file that contains it,
    // where "identity" is written below.
    QTest::newRow("in an included file")
        << QByteArray("[include]\n\tpath = identity\n") << QStringLiteral("ident@example.org");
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
    // Written in every row, but only the row with the include refers to it.
    QFile included(dir + QStringLiteral("/identity"));
    QVERIFY(included.open(QIODevice::WriteOnly));
    included.write("[user]\n\temail = ident@example.org\n");
    included.close();
    // A repository's own identity is not the user's.
    const QString repo = folder(QStringLiteral("global-config/repo"));
    GitRepository(repo).init();
    QVERIFY(GitRepository(repo).git(
        {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("repo@x")}));

    const QByteArray saved = qgetenv("GIT_CONFIG_GLOBAL");
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(file.fileName()));
    const QString previous = QDir::currentPath();
    // From inside this repository git would also read its local settings, and an answer that took
    // them in would be repo@x.
    QDir::setCurrent(repo);
    GitService git;
    const QString answer = awaitTask(git.getGlobalUserEmail());
    // The folder and the variable are put back before the comparison, because a failing QCOMPARE
    // returns at once and would leave both changed.
    QDir::setCurrent(previous);
    qputenv("GIT_CONFIG_GLOBAL", saved);
    QCOMPARE(answer, email);
}

// Supplies main() with an application object and its event loop but without a display; the child
// processes, timers and coroutine tasks of these tests need that loop.
QTEST_GUILESS_MAIN(GitServiceTest)
#include "tst_gitservice.moc"
