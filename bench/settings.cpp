// The settings window with many tracked repositories, opened and closed as the tray opens and
// closes it: the CPU time each opening costs and what the process holds after it.
//
// Usage: tallowick_bench_settings [--repositories N] [--opens K] [--tab INDEX] [--scroll]
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Each opening is
// TrayApplication::showSettings() followed by 300 ms of the event loop (layout and painting), each
// closing the window's close() followed by the same; CPU time is the process's (user + system)
// over the opening and its 300 ms, resident memory is read from /proc/self/statm afterwards.
// --scroll then scrolls the repository list to its end, as a user reading every row would, and
// measures that and one more opening.

#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/AutostartEntry.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/LaunchAtLogin.h"
#include "reminder/NotificationService.h"
#include "tray/TrayApplication.h"
#include "views/ListPanel.h"
#include "views/RepositoriesTab.h"
#include "views/SettingsView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* text) {
    std::fprintf(stderr, "tallowick_bench_settings: %s\n", text);
    std::exit(1);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

void runEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

int intArgument(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return fallback;
    bool ok = false;
    const int value = arguments.value(at + 1).toInt(&ok);
    if (!ok || value < 0)
        fail("a number must follow --repositories, --opens and --tab");
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        fail("no temporary folder");
    // Nothing of the user's: no settings file, no autostart entry, no git configuration.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int repositories = intArgument(arguments, QStringLiteral("--repositories"), 1000);
    const int opens = intArgument(arguments, QStringLiteral("--opens"), 5);
    const int tab = intArgument(arguments, QStringLiteral("--tab"), 0);

    DefaultsStore store(home.filePath(QStringLiteral("defaults.json")));
    AppSettings settings(store);
    // Folders that exist, named as a user's projects are; the window runs no git to show them.
    QStringList paths;
    for (int i = 0; i < repositories; ++i) {
        const QString path =
            home.filePath(QStringLiteral("Projects/project-%1").arg(i, 4, 10, QLatin1Char('0')));
        if (!QDir().mkpath(path))
            fail("cannot make the repository folders");
        paths.append(path);
    }
    settings.addRepositories(paths, false);
    settings.setAutoDiscoveryEnabled(false);

    GitService git(Clock::system());
    QDBusConnection noBus(QStringLiteral("tallowick-bench-no-bus"));
    NotificationService notifications(store, Clock::system(), noBus);
    AutostartEntry autostart(home.filePath(QStringLiteral("autostart/tallowick.desktop")));
    LaunchAtLogin launchAtLogin(autostart);
    TrayApplication application({.git = git,
                                 .settings = settings,
                                 .notifications = notifications,
                                 .launchAtLogin = launchAtLogin,
                                 .clock = Clock::system(),
                                 .bus = noBus});
    runEventLoop(300);

    std::printf("repositories %d, tab %d\n", repositories, tab);
    std::printf("before the first opening: %.1f MB resident\n", residentMegabytes());
    for (int i = 1; i <= opens; ++i) {
        const double before = cpuSeconds();
        application.showSettings();
        SettingsView* window = application.settingsWindow();
        if (!window)
            fail("no settings window");
        window->tabs()->setCurrentIndex(tab);
        runEventLoop(300);
        const double cpu = cpuSeconds() - before;
        const double opened = residentMegabytes();
        window->close();
        runEventLoop(300);
        std::printf("opening %d: %4.0f ms CPU, %.1f MB resident open, %.1f MB after closing\n", i,
                    cpu * 1000, opened, residentMegabytes());
    }
    if (!arguments.contains(QStringLiteral("--scroll")))
        return 0;
    application.showSettings();
    SettingsView* window = application.settingsWindow();
    window->tabs()->setCurrentIndex(0);
    runEventLoop(300);
    auto* list = window->repositoriesTab()->findChild<ListPanel*>();
    if (!list)
        fail("no repository list");
    const double before = cpuSeconds();
    // Page by page, as the scroll bar moves, until every row is built.
    while (list->rows().size() < list->count()) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    runEventLoop(300);
    std::printf("scrolled to the end: %4.0f ms CPU, %lld rows, %.1f MB resident\n",
                (cpuSeconds() - before) * 1000, static_cast<long long>(list->rows().size()),
                residentMegabytes());
    window->close();
    runEventLoop(300);
    const double reopened = cpuSeconds();
    application.showSettings();
    runEventLoop(300);
    std::printf("opening after that: %4.0f ms CPU, %.1f MB resident\n",
                (cpuSeconds() - reopened) * 1000, residentMegabytes());
    return 0;
}
