/*
 * Runs the real program beside SingleInstance objects on a private session bus and checks who ends
 * up as the first instance. The three cases take the roles in turn: the test holds the name and
 * the program hands over, the program holds it and the test hands over, and neither has a bus to
 * reach. The tests share one bus, so a name still owned when one ends would be met by the next.
 */
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "tray/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The instances here are this test and the real program, each on its own connection to a
// private session bus; a blocking call between two connections of one thread could not be
// answered.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondProgramHandsOverToTheFirst();
    void firstProgramOwnsTheSession();
    void withoutABusEachRunsAlone();

private:
    // The program as the tray, on the private bus, with a desktop session it can use here.
    void startProgram(QProcess& process, const QString& busAddress) const;

    PrivateBus m_bus;
    QTemporaryDir m_dir;
};

// QtTest calls this once before the tests and runs none of them if the check fails.
void SingleInstanceTest::initTestCase() {
    TestEnvironment::isolate();
    QVERIFY(m_bus.isRunning());
}

// Returns as soon as the launch is requested, so callers wait for the state, name or output they
// need. The changed variables override a copy of this process's environment, and the settings
// directory moves into the temporary one.
void SingleInstanceTest::startProgram(QProcess& process, const QString& busAddress) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("tallowick-test"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(TALLOWICK_EXECUTABLE), {});
}

void SingleInstanceTest::secondProgramHandsOverToTheFirst() {
    SingleInstance first(m_bus.connect(QStringLiteral("first")));
    QCOMPARE(first.claim(), SingleInstance::Outcome::First);
    QSignalSpy opened(&first, &SingleInstance::openRequested);

    QProcess second;
    startProgram(second, m_bus.address());
    // This wait runs the event loop, which lets the test's own connection receive the program's
    // request while the program is still alive. NotRunning would also hold for a program that
    // failed to start; the signal count below tells the two apart.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20'000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(opened.count(), 1);
}

void SingleInstanceTest::firstProgramOwnsTheSession() {
    QProcess program;
    startProgram(program, m_bus.address());
    const QDBusConnection bus = m_bus.connect(QStringLiteral("observer"));
    // Claiming before the program has the name could make this test the first instance.
    QTRY_VERIFY_WITH_TIMEOUT(
        bus.interface()->isServiceRegistered(QLatin1String(SingleInstance::serviceName)).value(),
        20'000);

    SingleInstance second(m_bus.connect(QStringLiteral("second")));
    QCOMPARE(second.claim(), SingleInstance::Outcome::HandedOver);
    QCOMPARE(program.state(), QProcess::Running);

    // Killed, the program cannot give the name up itself; the bus has to notice the lost
    // connection, hence the second wait.
    program.kill();
    QVERIFY(program.waitForFinished());
    // The name goes with its owner, so the next start is the first again.
    QTRY_VERIFY(
        !bus.interface()->isServiceRegistered(QLatin1String(SingleInstance::serviceName)).value());
    SingleInstance next(m_bus.connect(QStringLiteral("next")));
    QCOMPARE(next.claim(), SingleInstance::Outcome::First);
}

void SingleInstanceTest::withoutABusEachRunsAlone() {
    SingleInstance alone(m_bus.unreachable(QStringLiteral("alone")));
    QCOMPARE(alone.claim(), SingleInstance::Outcome::NoBus);

    QProcess program;
    startProgram(program, QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    // Each read drains the pipe, so the output is gathered here across the polls. An early exit
    // also ends the wait, and the state check then fails without using up the 20 seconds.
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += program.readAllStandardError()).contains("no session bus") ||
            program.state() == QProcess::NotRunning,
        20'000);
    QCOMPARE(program.state(), QProcess::Running);
    // Leaves time for a repeated message to arrive, so that the count of one means something.
    QTest::qWait(200);
    errors += program.readAllStandardError();
    QCOMPARE(errors.count("no session bus"), 1);
    program.kill();
    QVERIFY(program.waitForFinished());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
