/*
 * Chooses between the command line and the tray, and sets up what either needs. Log and signal
 * handling are installed first, then any argument leads to CommandLine::run() under a
 * QCoreApplication. A bare start needs a desktop session for the tray and otherwise falls back to
 * the command line. The tray path claims the single instance before it builds the TrayApplication,
 * so a start that hands over to a running tray returns without creating one.
 */
#include "cli/CommandLine.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/LaunchAtLogin.h"
#include "platform/Log.h"
#include "platform/ProcessEnd.h"
#include "platform/StandardError.h"
#include "platform/TerminationSignals.h"
#include "reminder/NotificationService.h"
#include "tray/PublishedFigures.h"
#include "tray/SingleInstance.h"
#include "tray/TrayApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>

#include <chrono>

namespace {

void setNames() {
    QCoreApplication::setApplicationName(QStringLiteral("tallowick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLOWICK_VERSION));
}

// A variable that is set but empty counts as no session.
bool hasDesktopSession() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Tests set TALLOWICK_TRAY_PATIENCE_MS to wait less than a user's session would for its panel.
std::chrono::milliseconds trayPatience() {
    bool ok = false;
    // ok is false when the variable is unset or not a number, so both take the default, as does a
    // negative value such as -5. 0 is accepted and means no wait at all; 200 gives 200 ms.
    const int ms = qEnvironmentVariableIntValue("TALLOWICK_TRAY_PATIENCE_MS", &ok);
    if (!ok || ms < 0)
        return TrayApplication::defaultTrayPatience;
    return std::chrono::milliseconds(ms);
}

// Any argument is a command (or a usage error); only a bare `tallowick` is the tray.
int runCommandLine(int argc, char* argv[]) {
    // QCoreApplication and not QApplication: the latter needs a display, and commands must also
    // run on a console or over a remote shell.
    QCoreApplication app(argc, argv);
    setNames();
    return CommandLine::run(argc, argv);
}

int runTray(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setNames();
    QGuiApplication::setDesktopFileName(QStringLiteral("tallowick"));
    // The tray lives on when its windows close.
    QApplication::setQuitOnLastWindowClosed(false);

    const QDBusConnection bus = QDBusConnection::sessionBus();
    SingleInstance instance(bus);
    const SingleInstance::Outcome outcome = instance.claim();
    // HandedOver and Failed both end here, with 0 and 1. First and NoBus go on to the tray, and
    // the outcome is looked at again below before the figures are published.
    switch (outcome) {
    case SingleInstance::Outcome::First:
        break;
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::NoBus:
        writeStandardError(
            QStringLiteral("tallowick: no session bus; running without the one-instance check\n"));
        break;
    case SingleInstance::Outcome::Failed:
        writeStandardError(
            QStringLiteral("tallowick: another Tallowick is running but did not answer: %1\n")
                .arg(instance.errorText()));
        return 1;
    }

    TrayApplication application({.git = GitService::shared(),
                                 .settings = AppSettings::shared(),
                                 .notifications = NotificationService::shared(),
                                 .launchAtLogin = LaunchAtLogin::shared(),
                                 .clock = Clock::system(),
                                 .bus = bus,
                                 .trayPatience = trayPatience()});
    QObject::connect(&instance, &SingleInstance::openRequested, &application,
                     &TrayApplication::showPopup);
    // The figures for `tallowick status` and status bars, under the name this instance owns.
    PublishedFigures figures(application.streakManager(), DefaultsStore::shared().filePath());
    QObject::connect(&figures, &PublishedFigures::dashboardRequested, &application,
                     &TrayApplication::showPopup);
    // With NoBus there is no bus to publish on, so the export is not tried. A failed export is
    // only reported; the tray starts all the same.
    if (outcome == SingleInstance::Outcome::First && !figures.exportOn(bus))
        writeStandardError(QStringLiteral("tallowick: cannot publish the figures on the session "
                                          "bus: %1\n")
                               .arg(figures.errorText()));
    application.start();
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    Log::install();
    // Before any git child can exist: a Ctrl-C or a logout must not leave one behind.
    TerminationSignals::install();
    // Looked at before the desktop session, so that a named command never depends on DISPLAY or
    // WAYLAND_DISPLAY.
    if (argc > 1)
        return runCommandLine(argc, argv);
    if (!hasDesktopSession()) {
        writeStandardError(QStringLiteral("tallowick: the tray needs a desktop session (DISPLAY or "
                                          "WAYLAND_DISPLAY); here are the figures instead\n"));
        // No argument is left at this point, and CommandLine::run() takes an empty command as
        // `status`.
        return runCommandLine(argc, argv);
    }
    return ProcessEnd::end(runTray(argc, argv));
}
