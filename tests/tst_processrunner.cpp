/*
 * Runs real programs and small shell scripts through ProcessRunner and checks what comes back:
 * status, exit code, output, error text and the processes left afterwards. Most tests go through
 * CollectedRun, which gathers the output as text; those about single lines call run() or
 * runWhile() with a reader of their own. The scripts are written into one temporary folder shared
 * by the tests. Since init() demands that no child is left, a test that leaks one also fails the
 * next, so a run must have reaped its child by the time it returns.
 */
#include "CapturedLog.h"
#include "CollectedRun.h"
#include "HangingMount.h"
#include "ProcessProbe.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "platform/ProcessRunner.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Status = ProcessResult::Status;

namespace {

// Builds the expected text from the errno value, so the comparison holds in whatever language the
// system gives its messages.
QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// True when this process has no child left, running or zombie.
bool noChildren() {
    // waitpid() gives 0 for a child still running and a pid for a zombie; only -1 with ECHILD
    // means none. A zombie found here is reaped by the call, so a second call could answer
    // differently from the first.
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// This process's children, running or zombie, found without reaping any.
QList<qint64> childPids() {
    // Sorted so that two lists taken at different times can be compared with ==.
    QList<qint64> pids = ProcessProbe::childrenOf(::getpid());
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A child that does not end when it is told to: its program, arguments and working folder,
// given the folder of the test's scripts and a folder seen through a mount that is hung.
struct Unending {
    QString program;
    QStringList arguments;
    QString folder;
};
using MakeUnending = std::function<Unending(const QString& scripts, const QString& hung)>;

} // namespace

// Lets the functions that build a child be a column of test data. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MakeUnending)

class ProcessRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void argumentsPassVerbatim();
    void workingDirectory_data();
    void workingDirectory();
    void startFailures_data();
    void startFailures();
    void childDescriptors();
    void childLeadsItsOwnGroup();
    void exitStatus_data();
    void exitStatus();
    void largeOutputIsReadCompletely();
    void outputIsReadToItsEnd_data();
    void outputIsReadToItsEnd();
    void lines_data();
    void lines();
    void environmentIsTheOneGiven();
    void decodeUtf8_data();
    void decodeUtf8();
    void invalidUtf8OutputIsEmpty();
    void timeoutKillsTheWholeGroup();
    void timeoutHoldsAfterOutputCloses();
    void cancelStopsARunningChild();
    void cancelledRunsDoNotStart();
    void readerEndsTheRun();
    void childThatWillNotEndIsLeftBehind_data();
    void childThatWillNotEndIsLeftBehind();

private:
    QString script(const QString& name, const QByteArray& body);

    // Holds the scripts and also serves as the working folder of most runs. QTemporaryDir removes
    // it when the test object goes.
    QTemporaryDir m_dir;
};

void ProcessRunnerTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_dir.isValid());
}

// Qt Test calls this before each test function and each data row. A child left by the one before
// shows up here, before it can upset the counts of the next.
void ProcessRunnerTest::init() {
    QVERIFY(noChildren());
}

// A failed write is only logged and the path is returned all the same, so the trouble then shows
// as a run that does not give what the test expects. Rows that pass the same name share one path.
QString ProcessRunnerTest::script(const QString& name, const QByteArray& body) {
    const QString path = m_dir.filePath(name);
    if (!writeShellScript(path, body))
        qWarning() << "cannot write" << path;
    return path;
}

void ProcessRunnerTest::argumentsPassVerbatim() {
    const ProcessRunner printf(QStringLiteral("/usr/bin/printf"), 10s);
    // The first argument is printf's format. printf uses it again for as long as arguments remain,
    // so the eight that follow give eight bracketed items, and one that was split, dropped or
    // expanded by a shell would change their number or text.
    const QStringList arguments{
        QStringLiteral("[%s]\\n"), QStringLiteral("two words"),  QStringLiteral("$HOME"),
        QStringLiteral("*"),       QStringLiteral("; rm -rf x"), QStringLiteral("--flag"),
        QStringLiteral("a\nb"),    QStringLiteral("Grüße"),      QString()};
    const CollectedRun result = CollectedRun::of(printf, arguments, m_dir.path());
    QCOMPARE(result.status, Status::Finished);
    QCOMPARE(result.output, QStringLiteral("[two words]\n[$HOME]\n[*]\n[; rm -rf x]\n[--flag]\n"
                                           "[a\nb]\n[Grüße]\n[]\n"));
    QVERIFY(noChildren());
}

void ProcessRunnerTest::workingDirectory_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << QStringLiteral("with  two spaces");
    QTest::newRow("newline") << QStringLiteral("line\nbreak");
    QTest::newRow("non-ASCII") << QStringLiteral("Ærøskøbing 東京");
    QTest::newRow("leading dash") << QStringLiteral("--output=x");
}

void ProcessRunnerTest::workingDirectory() {
    QFETCH(QString, name);
    const QString folder = m_dir.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    const CollectedRun result =
        CollectedRun::of(ProcessRunner(QStringLiteral("/bin/pwd"), 10s), {}, folder);
    QCOMPARE(result.status, Status::Finished);
    // pwd adds one line feed of its own; a line feed within the folder's name has to come through
    // as well, so the output is compared whole and not by lines.
    QCOMPARE(result.output, folder + u'\n');
}

// Covers both things that can go wrong before the program runs: entering the folder and executing
// the file. The expected error is the errno of the step that failed.
void ProcessRunnerTest::startFailures_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("error");

    const QString existing = m_dir.path();
    const QString file = m_dir.filePath(QStringLiteral("plain-file"));
    QFile(file).open(QIODevice::WriteOnly);
    QDir().mkpath(m_dir.filePath(QStringLiteral("vanished")));
    // Made and then removed, so the path was once a real folder, unlike the one that was never
    // made.
    QDir(m_dir.filePath(QStringLiteral("vanished"))).removeRecursively();
    const QString notExecutable = m_dir.filePath(QStringLiteral("not-executable"));
    // QFile creates files without an execute bit. With none set, exec is refused even to root, so
    // the row holds for whichever user runs the tests.
    QFile(notExecutable).open(QIODevice::WriteOnly);

    QTest::newRow("missing executable")
        << m_dir.filePath(QStringLiteral("no-such-git")) << existing << ENOENT;
    QTest::newRow("executable without x bit") << notExecutable << existing << EACCES;
    QTest::newRow("missing folder")
        << QStringLiteral("/bin/true") << m_dir.filePath(QStringLiteral("never-made")) << ENOENT;
    QTest::newRow("vanished folder")
        << QStringLiteral("/bin/true") << m_dir.filePath(QStringLiteral("vanished")) << ENOENT;
    // The path exists but cannot be entered, hence ENOTDIR and not ENOENT.
    QTest::newRow("folder is a file") << QStringLiteral("/bin/true") << file << ENOTDIR;
    QTest::newRow("empty folder path") << QStringLiteral("/bin/true") << QString() << ENOENT;
}

void ProcessRunnerTest::startFailures() {
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(int, error);
    const CollectedRun result = CollectedRun::of(ProcessRunner(program, 10s), {}, folder);
    // A program that could not start is Failed, with the system's reason; it must not look like a
    // program that ran and gave an exit code.
    QCOMPARE(result.status, Status::Failed);
    QCOMPARE(result.error, systemMessage(error));
    QVERIFY(result.output.isEmpty());
    // Nothing may be left to reap, even though the program never ran.
    QVERIFY(noChildren());
}

void ProcessRunnerTest::childDescriptors() {
    // A descriptor the parent leaves inheritable must still not reach the child.
    const int leaked = ::open("/dev/zero", O_RDONLY);
    // Above 2, so that the number cannot be one of the standard descriptors, which the child has
    // in any case.
    QVERIFY(leaked > 2);
    // readlink prints a line for each link it can read and nothing for one that does not exist.
    // Output is a pipe and errors go to /dev/null, which makes two lines; an inherited descriptor
    // would add a third, /dev/zero.
    const CollectedRun result =
        CollectedRun::of(ProcessRunner(QStringLiteral("/usr/bin/readlink"), 10s),
                         {QStringLiteral("/proc/self/fd/1"), QStringLiteral("/proc/self/fd/2"),
                          QStringLiteral("/proc/self/fd/%1").arg(leaked)},
                         m_dir.path());
    ::close(leaked);
    QCOMPARE(result.status, Status::Finished);
    const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QLatin1String("pipe:")), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("/dev/null"));
}

void ProcessRunnerTest::childLeadsItsOwnGroup() {
    const CollectedRun result = CollectedRun::of(ProcessRunner(QStringLiteral("/bin/cat"), 10s),
                                                 {QStringLiteral("/proc/self/stat")}, m_dir.path());
    QCOMPARE(result.status, Status::Finished);
    // "pid (comm) state ppid pgrp ..."
    const QStringList fields = result.output.mid(result.output.lastIndexOf(u')') + 2).split(u' ');
    // For "12 (cat) R 10 12 ..." the split after the last parenthesis gives R, 10, 12, so index 2
    // is the process group. The last parenthesis is used because the name in the brackets may hold
    // spaces and parentheses itself.
    const QString pid = result.output.section(u' ', 0, 0);
    QCOMPARE(fields.value(2), pid);
    // A group apart from the test's own is what lets a whole group be killed without hitting the
    // test.
    QVERIFY(pid.toLongLong() != ::getpgrp());
}

// Finished means that the program ran and ended, however it ended. A non-zero code is passed on,
// and a death by signal is told as -1.
void ProcessRunnerTest::exitStatus_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << QByteArray("echo partial\n") << 0;
    // The noise goes to the error stream and must not turn up in the output.
    QTest::newRow("failure") << QByteArray("echo partial; echo noise >&2; exit 3\n") << 3;
    QTest::newRow("killed by a signal") << QByteArray("echo partial; kill -9 $$\n") << -1;
}

void ProcessRunnerTest::exitStatus() {
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    const QString program = script(QStringLiteral("exiting"), body);
    const CollectedRun result = CollectedRun::of(ProcessRunner(program, 10s), {}, m_dir.path());
    QCOMPARE(result.status, Status::Finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.output, QStringLiteral("partial\n"));
    QVERIFY(noChildren());
}

void ProcessRunnerTest::largeOutputIsReadCompletely() {
    // Far more than a pipe holds: a runner that waited before reading would hang here.
    const CollectedRun result = CollectedRun::of(ProcessRunner(QStringLiteral("/usr/bin/seq"), 60s),
                                                 {QStringLiteral("1000000")}, m_dir.path());
    // The numbers come to about 6.9 MB, while a Linux pipe holds 64 KiB by default.
    QCOMPARE(result.status, Status::Finished);
    QCOMPARE(result.output.count(u'\n'), 1000000);
    QVERIFY(result.output.startsWith(QLatin1String("1\n2\n")));
    QVERIFY(result.output.endsWith(QLatin1String("\n999999\n1000000\n")));
    QVERIFY(noChildren());
}

void ProcessRunnerTest::outputIsReadToItsEnd_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("output");

    QString lines;
    for (int i = 1; i <= 30; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("a line at a time")
        << QByteArray("for i in $(seq 1 30); do echo \"line $i\"; sleep 0.01; done\n") << lines;
    // The shell exits at once, but the subshell in the background keeps the pipe open for 0.3 s
    // more. Reading must go on until the pipe closes and not stop when the child has exited, or
    // "late" is lost.
    QTest::newRow("written after the child has exited")
        << QByteArray("(sleep 0.3; echo late) &\necho early\n") << QStringLiteral("early\nlate\n");
    QString numbers;
    for (int i = 1; i <= 200000; ++i)
        numbers += QString::number(i) + u'\n';
    // Small writes at both ends with pauses between, and over a megabyte in the middle: neither an
    // idle pipe nor a full one may be taken for the end.
    QTest::newRow("a burst after a pause")
        << QByteArray("echo start; sleep 0.1; seq 1 200000; sleep 0.1; echo end\n")
        << QStringLiteral("start\n") + numbers + QStringLiteral("end\n");
}

void ProcessRunnerTest::outputIsReadToItsEnd() {
    QFETCH(QByteArray, body);
    QFETCH(QString, output);
    const QString program = script(QStringLiteral("writer"), body);
    const CollectedRun result = CollectedRun::of(ProcessRunner(program, 60s), {}, m_dir.path());
    QCOMPARE(result.status, Status::Finished);
    QCOMPARE(result.output, output);
    QVERIFY(noChildren());
}

void ProcessRunnerTest::lines_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("error");

    // Built from maxLineLength while the scripts below write 65536 and 65537 bytes, so these rows
    // also tie the constant to the 64 KiB named in the error.
    const QByteArray longest(ProcessRunner::maxLineLength, 'x');
    const QString tooLong = QStringLiteral("a line of output is longer than 64 KiB");
    QTest::newRow("last line without a line feed")
        << QByteArray("printf 'a\\nb'\n") << QList<QByteArray>{"a", "b"} << QString();
    QTest::newRow("empty lines") << QByteArray("printf '\\n\\nc\\n'\n")
                                 << QList<QByteArray>{"", "", "c"} << QString();
    // The pipe delivers "one ", then "line\nnext", then "\n". Lines have to be joined across
    // reads: the first two pieces make "one line", and "next" waits for the last.
    QTest::newRow("a line written in parts")
        << QByteArray("printf 'one '; sleep 0.1; printf 'line\\nnext'; sleep 0.1; echo\n")
        << QList<QByteArray>{"one line", "next"} << QString();
    QTest::newRow("the longest line") << QByteArray("head -c 65536 /dev/zero | tr '\\0' x\n")
                                      << QList<QByteArray>{longest} << QString();
    // The limit applies to the line itself, so a line feed after byte 65537 does not help, and no
    // part of the line reaches the reader.
    QTest::newRow("one byte longer, ended")
        << QByteArray("head -c 65537 /dev/zero | tr '\\0' x; echo\n") << QList<QByteArray>()
        << tooLong;
    // tr never ends by itself, so the runner has to end it once the line grows too long. The line
    // before it has been delivered by then.
    QTest::newRow("endless line") << QByteArray("echo first; exec tr '\\0' x < /dev/zero\n")
                                  << QList<QByteArray>{"first"} << tooLong;
}

void ProcessRunnerTest::lines() {
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, error);
    const QString program = script(QStringLiteral("lines"), body);
    QList<QByteArray> seen;
    const ProcessResult result =
        ProcessRunner(program, 60s).run({}, m_dir.path(), [&](QByteArrayView line) {
            // The view does not own its bytes, so the line is copied to outlast the call.
            seen.append(line.toByteArray());
        });
    QCOMPARE(result.status, error.isEmpty() ? Status::Finished : Status::Failed);
    QCOMPARE(result.error, error);
    QCOMPARE(seen, lines);
    QVERIFY(noChildren());
}

void ProcessRunnerTest::environmentIsTheOneGiven() {
    qputenv("TALLOWICK_TEST_INHERITED", "yes");
    const CollectedRun own =
        CollectedRun::of(ProcessRunner(QStringLiteral("/usr/bin/env"), 10s, nullptr,
                                       QByteArrayList{"A=1", "B=two words", "EMPTY="}),
                         {}, m_dir.path());
    // Compared whole: a list replaces the environment, and nothing of the parent's is added to it.
    QCOMPARE(own.output, QStringLiteral("A=1\nB=two words\nEMPTY=\n"));
    // Without a list the child gets the parent's environment, including the variable set above.
    const CollectedRun inherited =
        CollectedRun::of(ProcessRunner(QStringLiteral("/usr/bin/env"), 10s), {}, m_dir.path());
    QVERIFY(inherited.output.contains(QStringLiteral("\nTALLOWICK_TEST_INHERITED=yes\n")));
    qunsetenv("TALLOWICK_TEST_INHERITED");
}

// One invalid sequence makes the whole result empty; no replacement characters are put in and no
// valid part is kept.
void ProcessRunnerTest::decodeUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII") << QByteArray("2024-03-08\n") << QStringLiteral("2024-03-08\n");
    QTest::newRow("multi-byte") << QByteArray("Grüße € \xF0\x9F\x94\xA5")
                                << QStringLiteral("Grüße € 🔥");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBFmain") << QStringLiteral("\uFEFFmain");
    QTest::newRow("invalid byte") << QByteArray("main\xFF\n") << QString();
    QTest::newRow("Latin-1 text") << QByteArray("caf\xE9\n") << QString();
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QString();
    // These two bytes decode to 0x2F, the slash, which fits in one byte. UTF-8 allows only the
    // shortest form.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QString();
    // Decodes to U+D800, half of a UTF-16 pair and not a character by itself.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QString();
    // Decodes to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString();
    // The first two bytes of a three-byte character, with the third cut off.
    QTest::newRow("truncated at the end") << QByteArray("2024-03-08\n\xE2\x82") << QString();
    // The bad byte comes after 1,100,000 valid ones, so a check of the beginning alone would not
    // find it.
    QTest::newRow("one bad byte in a long text")
        << QByteArray(QByteArray("2024-03-08\n").repeated(100000) + "\xFE") << QString();
}

void ProcessRunnerTest::decodeUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The leading :: is needed: inside this class the plain name means the test slot.
    QCOMPARE(::decodeUtf8(bytes), text);
}

void ProcessRunnerTest::invalidUtf8OutputIsEmpty() {
    // printf turns \377 into the byte 0xFF. It spoils the text, the valid first line included, but
    // not the status, which stays Finished.
    const QString bad = script(QStringLiteral("bad-bytes"), "printf 'main\\n\\377\\n'\n");
    const CollectedRun result = CollectedRun::of(ProcessRunner(bad, 10s), {}, m_dir.path());
    QCOMPARE(result.status, Status::Finished);
    QVERIFY(result.output.isEmpty());
}

void ProcessRunnerTest::timeoutKillsTheWholeGroup() {
    QTemporaryDir pids;
    // The script notes its own pid and that of the sleep in the folder given as $1, then waits.
    // The sleep is a grandchild of the test, in the script's process group.
    const QString hanging =
        script(QStringLiteral("hanging"), "echo $$ > \"$1/child\"\nsleep 600 &\n"
                                          "echo $! > \"$1/grandchild\"\necho started\nwait\n");
    QElapsedTimer elapsed;
    elapsed.start();
    const CollectedRun result =
        CollectedRun::of(ProcessRunner(hanging, 1s), {pids.path()}, m_dir.path());
    // The sleep holds the output pipe open for ten minutes: only the kill ends the read.
    QVERIFY(elapsed.elapsed() < 60'000);
    QCOMPARE(result.status, Status::TimedOut);
    // What was read before the time ran out is kept.
    QCOMPARE(result.output, QStringLiteral("started\n"));

    const qint64 child = ProcessProbe::readPid(pids.filePath(QStringLiteral("child")));
    const qint64 grandchild = ProcessProbe::readPid(pids.filePath(QStringLiteral("grandchild")));
    QVERIFY(child > 0 && grandchild > 0);
    QVERIFY(noChildren());
    // The runner can reap only its own child. The grandchild dies of the group's signal in its own
    // time and is reaped elsewhere, so its end is awaited.
    QTRY_VERIFY(ProcessProbe::isDead(grandchild));
}

void ProcessRunnerTest::timeoutHoldsAfterOutputCloses() {
    // exec >&- closes the output, so reading ends at once while the process sleeps on. The time
    // limit must also cover the wait for the exit, or the run would take ten minutes.
    const QString silent =
        script(QStringLiteral("closes-output"), "echo early\nexec >&-\nexec sleep 600\n");
    const CollectedRun result = CollectedRun::of(ProcessRunner(silent, 1s), {}, m_dir.path());
    QCOMPARE(result.status, Status::TimedOut);
    QVERIFY(noChildren());
}

void ProcessRunnerTest::cancelStopsARunningChild() {
    QTemporaryDir pids;
    // exec keeps the pid, so the number in the file is that of the sleep itself.
    const QString hanging =
        script(QStringLiteral("hanging-for-cancel"), "echo $$ > \"$1/child\"\nexec sleep 600\n");
    CancelSignal cancel;
    // With a limit as long as the sleep, only the cancel can end this run early.
    const ProcessRunner runner(hanging, 600s, &cancel);
    // run() blocks its caller, so it goes to another thread and leaves this one free to cancel.
    QFuture<CollectedRun> run = QtConcurrent::run(
        [&runner, &pids] { return CollectedRun::of(runner, {pids.path()}, pids.path()); });
    // Once the pid is written the child is surely running; a cancel before that could hit a run
    // not yet started, which is another test's case.
    QTRY_VERIFY(ProcessProbe::readPid(pids.filePath(QStringLiteral("child"))) > 0);
    QVERIFY(!run.isFinished());

    cancel.cancel();
    QVERIFY(cancel.isCancelled());
    run.waitForFinished();
    QCOMPARE(run.result().status, Status::Cancelled);
    QVERIFY(noChildren());
    // No retry is needed here: the run has returned, so the child is already reaped.
    QVERIFY(ProcessProbe::isDead(ProcessProbe::readPid(pids.filePath(QStringLiteral("child")))));
}

void ProcessRunnerTest::cancelledRunsDoNotStart() {
    QTemporaryDir marks;
    const QString marker = script(QStringLiteral("marker"), "touch \"$1/ran\"\n");
    CancelSignal cancel;
    const ProcessRunner runner(marker, 10s, &cancel);
    // Shows first that the script does leave its mark, without which the missing file at the end
    // would prove nothing.
    QCOMPARE(CollectedRun::of(runner, {marks.path()}, marks.path()).status, Status::Finished);
    QVERIFY(QFile::remove(marks.filePath(QStringLiteral("ran"))));

    cancel.cancel();
    // Asked twice: the signal stays set and is not used up by the first run it stops.
    QCOMPARE(CollectedRun::of(runner, {marks.path()}, marks.path()).status, Status::Cancelled);
    QCOMPARE(CollectedRun::of(runner, {marks.path()}, marks.path()).status, Status::Cancelled);
    QVERIFY(!QFile::exists(marks.filePath(QStringLiteral("ran"))));
}

void ProcessRunnerTest::readerEndsTheRun() {
    // Deaf to the signals a polite stop would send, and writing without end.
    const QString endless = script(QStringLiteral("endless"), "trap '' TERM PIPE\nexec yes\n");
    QList<QByteArray> seen;
    const ProcessResult result =
        ProcessRunner(endless, 60s).runWhile({}, m_dir.path(), [&](QByteArrayView line) {
            seen.append(line.toByteArray());
            return seen.size() < 3;
        });
    QCOMPARE(result.status, Status::Stopped);
    QCOMPARE(seen, QList<QByteArray>({"y", "y", "y"}));
    QVERIFY(noChildren());
}

void ProcessRunnerTest::childThatWillNotEndIsLeftBehind_data() {
    QTest::addColumn<bool>("onHungMount");
    QTest::addColumn<MakeUnending>("make");
    // Says whether the run is expected to log that it left a child behind; the status is TimedOut
    // in either case.
    QTest::addColumn<bool>("leftToExitLater");

    QTest::newRow("ignores SIGTERM") << false << MakeUnending([](const QString& scripts, auto) {
        const QString program = scripts + QStringLiteral("/deaf");
        // Ignored signals stay ignored across exec, so the sleep is deaf too. SIGKILL cannot be
        // ignored and ends it within the run, so no child is left over.
        writeShellScript(program, "trap '' TERM HUP INT\nexec sleep 600\n");
        return Unending{program, {}, scripts};
    }) << false;
    // Its read waits in the kernel for an answer that does not come; SIGKILL waits with it.
    QTest::newRow("reads from a hung mount")
        << true << MakeUnending([](const QString& scripts, const QString& hung) {
               // cat itself is harmless to wait for elsewhere; it is the file it opens that never
               // answers.
               return Unending{
                   QStringLiteral("/bin/cat"), {hung + QStringLiteral("/HEAD")}, scripts};
           })
        << true;
    // It never gets as far as the program: entering the folder waits.
    QTest::newRow("starts in a folder on a hung mount")
        << true << MakeUnending([](const QString&, const QString& hung) {
               return Unending{QStringLiteral("/bin/true"), {}, hung};
           })
        << false;
}

void ProcessRunnerTest::childThatWillNotEndIsLeftBehind() {
    QFETCH(bool, onHungMount);
    QFETCH(MakeUnending, make);
    QFETCH(bool, leftToExitLater);
    QTemporaryDir source;
    // Gives the mount a file for the second row's cat to open.
    QFile head(source.filePath(QStringLiteral("HEAD")));
    QVERIFY(head.open(QIODevice::WriteOnly));
    head.close();
    // Filled only for the rows that need a mount, so the first row runs even where none can be
    // made.
    std::optional<HangingMount> mount;
    if (onHungMount) {
        mount.emplace(source.path(), HangingMount::Start::Hung);
        if (!mount->isAvailable())
            QSKIP(qPrintable(mount->problem()));
    }
    // Taken after the mount is set up, so a process it may run as a child of the test counts as
    // there before. That is why the end compares with this list and does not ask for no children.
    const QList<qint64> before = childPids();
    const Unending child = make(m_dir.path(), mount ? mount->path() : QString());

    // Has to exist before the run, as it is searched both for the message about leaving the child
    // and for the later one about its exit.
    const CapturedLog log;
    QElapsedTimer elapsed;
    elapsed.start();
    const CollectedRun result =
        CollectedRun::of(ProcessRunner(child.program, 1s), child.arguments, child.folder);
    // Waiting for the mount would be waiting for ever: it answers only once released below.
    QVERIFY(elapsed.elapsed() < 30'000);
    QCOMPARE(result.status, Status::TimedOut);
    QCOMPARE(log.lines().filter(QStringLiteral("left to exit later")).size(),
             leftToExitLater ? 1 : 0);

    // The waiting call can now return, and the kill that was pending takes effect.
    if (mount)
        mount->release();
    // Every later run reaps what has exited since; nothing stays behind, not even a zombie.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Run again at each try, because it is a later run that reaps the child left behind;
            // waiting alone would leave a zombie in the list.
            CollectedRun::of(ProcessRunner(QStringLiteral("/bin/true"), 10s), {}, m_dir.path());
            return childPids() == before;
        }(),
        20'000);
    if (leftToExitLater)
        QVERIFY(log.lines().filter(QStringLiteral("exited at last")).size() == 1);
}

// Creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_processrunner.moc"
