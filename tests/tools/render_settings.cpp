// Renders the settings window's three tabs, empty and filled, in a light and a dark palette,
// as PNG files into the folder given as the only argument. Run under QT_QPA_PLATFORM=offscreen.

#include "SettingsWorld.h"
#include "TestEnvironment.h"
#include "views/GeneralTab.h"
#include "views/RepositoriesTab.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

namespace {

// Starts from the default palette and replaces the roles named here; the others keep their default
// colours.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(40, 40, 42), base(30, 30, 32), text(235, 235, 235);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Light, QColor(70, 70, 72));
    palette.setColor(QPalette::Midlight, QColor(60, 60, 62));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    // The calls above set a role for all colour groups, the disabled one included, so these greys
    // have to come after them.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    return palette;
}

// Polls every 10 ms for at most 30 seconds. qWait runs the event loop between the tests, without
// which the awaited work could not proceed. A timeout is not reported; the caller simply goes on.
template <typename Predicate> void waitUntil(Predicate done) {
    QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
}

// Shows one tab and writes it as a picture, printing the path on success. The false it returns on
// failure ends the chain of calls in the render functions.
bool save(SettingsView& view, int tab, const QString& path) {
    view.tabs()->setCurrentIndex(tab);
    // Gives the event loop time for pending layout and paint work after the tab change, before the
    // picture is taken.
    QTest::qWait(50);
    if (!view.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Uses a world of its own with nothing added, so the tabs show their empty state. The suffix keeps
// the light and dark pictures under different names.
bool renderEmpty(const QString& out, const QString& suffix) {
    SettingsWorld world;
    SettingsView& view = world.open();
    return save(view, 0, out + u"/settings-repositories-empty"_qs + suffix + u".png"_qs) &&
           save(view, 1, out + u"/settings-autodiscover-empty"_qs + suffix + u".png"_qs) &&
           save(view, 2, out + u"/settings-general-empty"_qs + suffix + u".png"_qs);
}

// Fills a new world in a fixed order: a discovery run, then the lists and options, then the
// window, and last the events that need an open window.
bool renderFilled(const QString& out, const QString& suffix) {
    SettingsWorld world;
    // A real discovery run, so the report of the last run is what the manager publishes.
    const QString projects = world.folder(QStringLiteral("Projects"));
    for (const char* name : {"tallowick", "dotfiles", "website", "notes", "scripts"})
        world.repository(QStringLiteral("Projects/") + QLatin1String(name));
    world.settings.addWatchedFolder(projects, 5);
    // Blocks until the run has finished. It has to be complete before the lists below are
    // replaced, or its results could still arrive among them.
    QCoro::waitFor(world.manager.forceAutoDiscovery());

    // Then lists with paths that read well in a picture.
    const QString home = QStringLiteral("/home/robin/");
    // Clears what the run may have added, so that only the entries below appear.
    world.settings.setTrackedRepositories({});
    world.settings.addRepository(home + u"Projects/tallowick"_qs, false);
    world.settings.addRepository(home + u"Projects/dotfiles"_qs, true);
    world.settings.addRepository(
        home + u"Work/clients/northwind/services/billing-gateway/payment-reconciliation"_qs, false);
    world.settings.addRepository(home + u"Projects/old-experiment"_qs, true);
    QList<TrackedRepository> repositories = world.settings.trackedRepositories();
    // The list is a local copy, so the change takes effect only when it is written back. One
    // disabled entry puts both states in the picture.
    repositories[3].isEnabled = false;
    world.settings.setTrackedRepositories(repositories);
    world.settings.setWatchedFolders({});
    world.settings.addWatchedFolder(home + u"Projects"_qs, 5);
    world.settings.addWatchedFolder(home + u"Work/clients"_qs, 3);
    QList<WatchedFolder> folders = world.settings.watchedFolders();
    folders[1].isEnabled = false;
    world.settings.setWatchedFolders(folders);
    // A fixed local time keeps the picture's text the same at whatever hour it is made. It is
    // stored in UTC, and the tab turns it back into local time.
    world.settings.setLastAutoDiscoveryScan(QDateTime(QDate::currentDate(), QTime(9, 41)).toUTC());
    world.settings.setRefreshInterval(900);
    world.settings.setNotifyOnStreakRisk(false);

    SettingsView& view = world.open();
    // Emitted by hand once the window is open, because a signal reaches only the receivers
    // connected at that moment.
    Q_EMIT world.manager.repositorySkipped(home + u"Projects/old-experiment"_qs);
    // A message line, from a real check of a folder that is no repository.
    world.chooser.answer(world.plainFolder(QStringLiteral("Downloads")));
    // findChild without a name takes the first push button it finds in the tab. The chooser's
    // answer has to be set before this click, which asks for it.
    view.repositoriesTab()->findChild<QPushButton*>()->click();
    // The folder check finishes later than the click, so the pictures wait for its message.
    waitUntil([&] { return view.repositoriesTab()->validationError().has_value(); });
    return save(view, 0, out + u"/settings-repositories-filled"_qs + suffix + u".png"_qs) &&
           save(view, 1, out + u"/settings-autodiscover-filled"_qs + suffix + u".png"_qs) &&
           save(view, 2, out + u"/settings-general-filled"_qs + suffix + u".png"_qs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exactly one argument is needed; a wrong call returns 2, while a picture that fails returns
    // 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    TestEnvironment::isolate();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fusion draws from the palette on each platform, so the dark colours take effect.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    const QPalette light = QApplication::palette();
    // The calls are chained, so the first failure skips all the pictures after it, the dark ones
    // included.
    bool ok = renderEmpty(out, QString()) && renderFilled(out, QString());
    // Set between the two passes. Each render function opens a window of its own, so the second
    // pass builds its widgets under the dark palette.
    QApplication::setPalette(darkPalette());
    ok = ok && renderEmpty(out, QStringLiteral("-dark")) &&
         renderFilled(out, QStringLiteral("-dark"));
    QApplication::setPalette(light);
    return ok ? 0 : 1;
}
