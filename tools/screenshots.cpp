// Renders the README's pictures to PNG files: the popup from fixture repositories, the tray icon
// states, the settings window's tabs, light and dark, and the year as an SVG picture.
// tallowick_screenshots OUTPUT_DIR [SCENE...]; no scene names every scene of the README.

#include "PopupWorld.h"
#include "SettingsWorld.h"
#include "TestEnvironment.h"
#include "cli/HeatmapSvg.h"
#include "tray/TrayIconPainter.h"
#include "tray/TrayPresenter.h"
#include "views/DashboardView.h"
#include "views/RepositoriesTab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace {

// Starts from the default palette, so roles not set here keep the values they have there.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(40, 40, 44), base(30, 30, 33), text(236, 236, 240);
    const QColor disabled(120, 120, 124);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Light, QColor(70, 70, 76));
    palette.setColor(QPalette::Midlight, QColor(60, 60, 66));
    palette.setColor(QPalette::Mid, QColor(50, 50, 55));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes the active, inactive and disabled colours alike. The
    // dimmed text must therefore come after the calls above, or they would overwrite it.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

// The application's palette for one scene, the light one again afterwards.
class PaletteScope {
public:
    // The current palette is stored before it is replaced; with dark false the scope changes
    // nothing.
    explicit PaletteScope(bool dark)
        : m_light(QApplication::palette()) {
        if (dark)
            QApplication::setPalette(darkPalette());
    }
    // Runs on early returns as well, so a dark scene that fails does not darken the ones after it.
    ~PaletteScope() { QApplication::setPalette(m_light); }

private:
    QPalette m_light;
};

// Written paths go to standard output and errors to standard error. A failure is returned, not
// fatal, so the callers can go on with their other pictures.
bool saveImage(const QImage& image, const QDir& out, const QString& name) {
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

// The grabbed picture has the device's pixels: at the scale factor of 2 set in main() it is twice
// as wide and high as the widget.
bool save(QWidget& widget, const QDir& out, const QString& name) {
    // Layouts settle in posted events; a picture taken before them shows the last view's.
    QApplication::processEvents();
    return saveImage(widget.grab().toImage(), out, name);
}

// ---- the popup

// The popup as its window shows it: the dashboard on the window's background, in week and
// year view.
// heightLimit: the screen's, 0 for one with room for every row.
bool savePopup(PopupWorld& world, const QDir& out, const QString& name, int heightLimit = 0) {
    world.clock.advance(120);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new DashboardView(world.manager, world.clock, &window);
    view->setHeightLimit(heightLimit);
    layout->addWidget(view);
    // As the popup is: as tall as what the view shows.
    const auto fit = [&] {
        QApplication::processEvents();
        window.setFixedSize(view->sizeHint());
    };
    window.show();
    world.manager.setShowYearView(false);
    fit();
    bool saved = save(window, out, name + QStringLiteral("-week"));
    world.manager.setShowYearView(true);
    fit();
    saved = save(window, out, name + QStringLiteral("-year")) && saved;
    return saved;
}

// Refreshes with no repository added, which shows the empty popup after a refresh and not the
// state before one.
bool popupEmpty(const QDir& out) {
    PopupWorld world;
    world.refresh();
    return savePopup(world, out, QStringLiteral("popup-empty"));
}

// Stops at the first repository that cannot be set up; the scene then returns false without
// writing a picture.
bool addProjects(PopupWorld& world, int todayCommits) {
    return world.addBusyRepository(QStringLiteral("tallowick"), 1, todayCommits, 11) &&
           world.addRepository(QStringLiteral("dotfiles"), {0, 0, 0, 2, 0, 1}) &&
           world.addRepository(QStringLiteral("garden-notes"),
                               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
}

bool popupAtRisk(const QDir& out) {
    // The start time is fixed to an evening, and the 0 passed below leaves the busy repository
    // without commits today.
    PopupWorld world("2026-12-18T19:30:00");
    if (!addProjects(world, 0))
        return false;
    world.refresh();
    return savePopup(world, out, QStringLiteral("popup-at-risk"));
}

bool popupCommitted(const QDir& out, bool dark) {
    // Declared before the world so that it is destroyed last: the light palette returns once the
    // world is gone.
    const PaletteScope palette(dark);
    PopupWorld world;
    if (!addProjects(world, 4) || !world.addRepository(QStringLiteral("website"), {1}))
        return false;
    world.refresh();
    return savePopup(world, out,
                     dark ? QStringLiteral("popup-committed-dark")
                          : QStringLiteral("popup-committed"));
}

// Monday morning after a weekend kept free (one commit on the Saturday): the streak goes on.
bool popupRestDays(const QDir& out) {
    PopupWorld world("2026-12-21T10:00:00");
    world.settings.setRestDays(RestDays{Qt::Saturday, Qt::Sunday});
    if (!world.addRepository(QStringLiteral("tallowick"), {0, 0, 1, 2, 3, 1, 4, 2, 0, 0, 3, 1}) ||
        !world.addRepository(QStringLiteral("dotfiles"), {0, 0, 0, 1, 0, 0, 1}))
        return false;
    world.refresh();
    return savePopup(world, out, QStringLiteral("popup-rest-days"));
}

bool popupTwelve(const QDir& out, int heightLimit) {
    PopupWorld world;
    const QStringList names = {
        QStringLiteral("tallowick"),         QStringLiteral("api-gateway"),
        QStringLiteral("dotfiles"),          QStringLiteral("website"),
        QStringLiteral("garden-notes"),      QStringLiteral("photo-sorter"),
        QStringLiteral("recipes"),           QStringLiteral("thesis"),
        QStringLiteral("keyboard-firmware"), QStringLiteral("advent-of-code"),
        QStringLiteral("old-blog"),          QStringLiteral("scratch"),
    };
    for (int i = 0; i < names.size(); ++i) {
        const bool ok = i == 0 ? world.addBusyRepository(names[i], 7, 5, 20)
                               : world.addRepository(names[i], QList<int>(i * 3 + 1, 0) << 1);
        if (!ok)
            return false;
    }
    world.refresh();
    return savePopup(world, out,
                     heightLimit ? QStringLiteral("popup-twelve-small-screen")
                                 : QStringLiteral("popup-twelve"),
                     heightLimit);
}

// ---- the year as an SVG picture

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    return true;
}

bool renderSvg(const QString& svg, const char* background, const QString& png) {
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty()) {
        QTextStream(stderr) << "rsvg-convert (librsvg2-bin) is missing\n";
        return false;
    }
    QProcess convert;
    convert.start(rsvg, {QStringLiteral("--background-color=%1").arg(QLatin1String(background)),
                         QStringLiteral("-o"), png, svg});
    if (!convert.waitForFinished(60'000) || convert.exitCode() != 0) {
        QTextStream(stderr) << "rsvg-convert failed: " << convert.readAllStandardError() << '\n';
        return false;
    }
    QTextStream(stdout) << png << '\n';
    return true;
}

// `tallowick heatmap --svg` of the committed popup's repositories, and how a light and a dark
// page show it. rsvg-convert follows no colour scheme, so for the dark page the picture's dark
// rules are taken out of their media query.
bool heatmapSvg(const QDir& out) {
    PopupWorld world;
    if (!addProjects(world, 4) || !world.addRepository(QStringLiteral("website"), {1}))
        return false;
    world.refresh();
    const QByteArray svg = HeatmapSvg().write(world.manager.yearHistory(), world.today());
    QByteArray dark = svg;
    const QByteArray query = "@media (prefers-color-scheme:dark){";
    const qsizetype styleEnd = dark.indexOf("}</style>");
    if (!dark.contains(query) || styleEnd < 0) {
        QTextStream(stderr) << "the picture has no dark rules to show\n";
        return false;
    }
    dark.remove(styleEnd, 1).replace(query, "");
    QTemporaryDir scratch;
    const QString light = out.filePath(QStringLiteral("heatmap.svg"));
    const QString forcedDark = scratch.filePath(QStringLiteral("heatmap-dark.svg"));
    if (!writeFile(light, svg) || !writeFile(forcedDark, dark))
        return false;
    QTextStream(stdout) << light << '\n';
    const bool lightShown =
        renderSvg(light, "#ffffff", out.filePath(QStringLiteral("heatmap-svg-light.png")));
    return renderSvg(forcedDark, "#0d1117", out.filePath(QStringLiteral("heatmap-svg-dark.png"))) &&
           lightShown;
}

// ---- the tray icon

struct TrayScene {
    const char* name;
    qint64 streak;
    bool isRefreshing;
    bool hasCommittedToday;
};

const TrayScene trayScenes[] = {
    {"at-risk-7", 7, false, false},      {"at-risk-42", 42, false, false},
    {"committed-7", 7, false, true},     {"committed-42", 42, false, true},
    {"committed-365", 365, false, true}, {"no-streak", 0, false, false},
    {"syncing", 12, true, false},
};

struct TrayPanel {
    const char* name;
    QColor background;
    // The text colour such a panel names, where its tray tells it.
    QColor text;
};

const TrayPanel trayPanels[] = {
    {"light", QColor(0xf0, 0xf0, 0xf0), QColor(0x20, 0x20, 0x20)},
    {"grey", QColor(0x80, 0x80, 0x80), QColor(0xff, 0xff, 0xff)},
    {"dark", QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0)},
};

// Whose colours the icon is drawn in: the light or the dark theme's text colour, which need not
// suit the panel, or the colour the panel's tray names.
enum class TrayInk { LightTheme, DarkTheme, Panel };

const std::pair<TrayInk, const char*> trayInks[] = {
    {TrayInk::LightTheme, "light-theme"},
    {TrayInk::DarkTheme, "dark-theme"},
    {TrayInk::Panel, "panel-colour"},
};

// The README's sizes: the common panels' and a HiDPI panel's.
const int stripSizes[] = {16, 22, 24, 44};
// Every size some tray asks for: an XEmbed tray's 22 x 14 and 22 x 20 windows, the sizes a
// StatusNotifierItem offers.
const int iconSizes[] = {14, 16, 20, 22, 24, 32, 44, 48, 64};

TrayIconPainter::Colors trayColors(TrayInk ink, const TrayPanel& panel) {
    switch (ink) {
    case TrayInk::LightTheme:
        return TrayIconPainter::Colors::forUnknownPanel(
            QApplication::style()->standardPalette().color(QPalette::WindowText));
    case TrayInk::DarkTheme:
        return TrayIconPainter::Colors::forUnknownPanel(darkPalette().color(QPalette::WindowText));
    case TrayInk::Panel:
        break;
    }
    return TrayIconPainter::Colors::forPanel(panel.text);
}

QImage trayImage(const TrayScene& scene, const TrayIconPainter::Colors& colors, int pixels) {
    return TrayIconPainter::image(
        TrayPresenter::present(scene.streak, scene.isRefreshing, scene.hasCommittedToday, true),
        colors, pixels);
}

// Every state alone on its panel, at every size, in every ink.
bool trayIcons(const QDir& out) {
    bool ok = true;
    for (const auto& [ink, inkName] : trayInks) {
        for (const TrayPanel& panel : trayPanels) {
            for (const TrayScene& scene : trayScenes) {
                for (int pixels : iconSizes) {
                    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
                    picture.fill(panel.background);
                    QPainter painter(&picture);
                    painter.drawImage(0, 0, trayImage(scene, trayColors(ink, panel), pixels));
                    painter.end();
                    const QString name = QStringLiteral("tray-%1-%2-%3-%4")
                                             .arg(QLatin1String(scene.name),
                                                  QLatin1String(panel.name), QLatin1String(inkName))
                                             .arg(pixels);
                    ok = saveImage(picture, out, name) && ok;
                }
            }
        }
    }
    return ok;
}

// One strip per ink, panel and size: the states side by side as a panel shows them, each in a
// slot of the icon's size with a quarter of it between slots, magnified without smoothing.
QImage trayStrip(TrayInk ink, const TrayPanel& panel, int pixels, int magnify) {
    const int gap = std::max(4, pixels / 4);
    const int count = int(std::size(trayScenes));
    QImage strip(count * pixels + (count + 1) * gap, pixels + 2 * gap,
                 QImage::Format_ARGB32_Premultiplied);
    strip.fill(panel.background);
    QPainter painter(&strip);
    for (int i = 0; i < count; ++i)
        painter.drawImage(gap + i * (pixels + gap), gap,
                          trayImage(trayScenes[i], trayColors(ink, panel), pixels));
    painter.end();
    return magnify > 1
               ? strip.scaled(strip.size() * magnify, Qt::IgnoreAspectRatio, Qt::FastTransformation)
               : strip;
}

// The README's table at the icons' own size; magnify 4 for a closer look.
bool trayStrips(const QDir& out, int magnify) {
    bool ok = true;
    for (const auto& [ink, inkName] : trayInks) {
        for (const TrayPanel& panel : trayPanels) {
            for (int pixels : stripSizes) {
                QString name = QStringLiteral("tray-strip-%1-%2-%3")
                                   .arg(QLatin1String(inkName), QLatin1String(panel.name))
                                   .arg(pixels);
                if (magnify > 1)
                    name += QStringLiteral("-x%1").arg(magnify);
                ok = saveImage(trayStrip(ink, panel, pixels, magnify), out, name) && ok;
            }
        }
    }
    return ok;
}

// The layout of the number and the flame at each size, as a table (tray-layout.txt).
bool trayLayout(const QDir& out) {
    QFile file(out.filePath(QStringLiteral("tray-layout.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream table(&file);
    table << "pixels digits halo flame-square(x,y,side) core(x,y,d) digit-box(x,y,w,h) squeeze\n";
    for (int pixels : {14, 16, 20, 22, 24, 32, 44, 48, 64}) {
        for (int digits = 0; digits <= 4; ++digits) {
            const TrayIconPainter::Layout layout = TrayIconPainter::layout(pixels, digits);
            table << pixels << ' ' << digits << ' ' << QString::number(layout.halo, 'f', 2) << ' '
                  << layout.symbol.x() << ',' << layout.symbol.y() << ',' << layout.symbol.width()
                  << ' ' << QString::number(layout.core.x(), 'f', 1) << ','
                  << QString::number(layout.core.y(), 'f', 1) << ','
                  << QString::number(layout.core.width(), 'f', 1) << ' ' << layout.digits.x() << ','
                  << layout.digits.y() << ',' << layout.digits.width() << ','
                  << layout.digits.height() << ' ' << QString::number(layout.squeeze, 'f', 2)
                  << '\n';
        }
    }
    QTextStream(stdout) << file.fileName() << '\n';
    return true;
}

// ---- the settings window

template <typename Predicate> void waitUntil(Predicate done) {
    // Gives up after 30 seconds and returns as if done, so a caller cannot take the condition for
    // granted afterwards.
    QDeadlineTimer deadline(30'000);
    // qWait() runs the event loop between checks. A plain sleep would hold up the very work that
    // is being waited for.
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
}

bool saveTabs(SettingsView& view, const QDir& out, const QString& state) {
    const char* tabs[] = {"repositories", "autodiscover", "general"};
    // The size it opens at on a screen larger than the offscreen one.
    view.resize(view.defaultSize());
    bool ok = true;
    for (int tab = 0; tab < 3; ++tab) {
        view.tabs()->setCurrentIndex(tab);
        QTest::qWait(50);
        ok = save(view, out,
                  QStringLiteral("settings-%1-%2").arg(QLatin1String(tabs[tab]), state)) &&
             ok;
    }
    return ok;
}

bool settingsEmpty(const QDir& out, bool dark) {
    const PaletteScope palette(dark);
    SettingsWorld world;
    return saveTabs(world.open(), out,
                    dark ? QStringLiteral("empty-dark") : QStringLiteral("empty"));
}

bool settingsFilled(const QDir& out, bool dark) {
    const PaletteScope palette(dark);
    SettingsWorld world;
    // A real discovery run, so the report of the last run is what the manager publishes.
    const QString projects = world.folder(QStringLiteral("Projects"));
    for (const char* name : {"tallowick", "dotfiles", "website", "notes", "scripts"})
        world.repository(QStringLiteral("Projects/") + QLatin1String(name));
    world.settings.addWatchedFolder(projects, 5);
    QCoro::waitFor(world.manager.forceAutoDiscovery());

    // Then lists with paths that read well in a picture.
    const QString home = QStringLiteral("/home/robin/");
    world.settings.setTrackedRepositories({});
    world.settings.addRepository(home + u"Projects/tallowick"_qs, false);
    world.settings.addRepository(home + u"Projects/dotfiles"_qs, true);
    world.settings.addRepository(
        home + u"Work/clients/northwind/services/billing-gateway/payment-reconciliation"_qs, false);
    world.settings.addRepository(home + u"Projects/old-experiment"_qs, true);
    QList<TrackedRepository> repositories = world.settings.trackedRepositories();
    repositories[3].isEnabled = false;
    world.settings.setTrackedRepositories(repositories);
    world.settings.setWatchedFolders({});
    world.settings.addWatchedFolder(home + u"Projects"_qs, 5);
    world.settings.addWatchedFolder(home + u"Work/clients"_qs, 3);
    QList<WatchedFolder> folders = world.settings.watchedFolders();
    folders[1].isEnabled = false;
    world.settings.setWatchedFolders(folders);
    world.settings.setLastAutoDiscoveryScan(QDateTime(QDate::currentDate(), QTime(9, 41)).toUTC());
    world.settings.setRefreshInterval(900);
    world.settings.setReminderTime(QTime(21, 30));
    world.settings.setRestDays(RestDays{Qt::Saturday, Qt::Sunday});
    // Found by a scan, then removed: kept out of the next ones.
    world.settings.setIgnoredRepositories({home + u"Projects/website"_qs});

    SettingsView& view = world.open();
    // The refresh these settings start ends first: its report of problems replaces the one
    // before it, so a skip noted earlier would be in the picture only when the refresh is slow.
    world.settle();
    Q_EMIT world.manager.repositorySkipped(home + u"Projects/old-experiment"_qs);
    // A message line, from a real check of a folder that is no repository.
    world.chooser.answer(world.plainFolder(QStringLiteral("Downloads")));
    view.repositoriesTab()->findChild<QPushButton*>()->click();
    waitUntil([&] { return view.repositoriesTab()->validationError().has_value(); });
    return saveTabs(view, out, dark ? QStringLiteral("filled-dark") : QStringLiteral("filled"));
}

// The pictures every scene but these makes are the README's; these are for a closer look.
const QStringList extraScenes = {QStringLiteral("tray-icons"), QStringLiteral("tray-strips-x4"),
                                 QStringLiteral("tray-layout")};

// Every scene by name; a new picture is one more entry.
const std::map<QString, std::function<bool(const QDir&)>>& scenes() {
    static const std::map<QString, std::function<bool(const QDir&)>> table = {
        {QStringLiteral("popup-empty"), popupEmpty},
        {QStringLiteral("popup-at-risk"), popupAtRisk},
        {QStringLiteral("popup-committed"),
         [](const QDir& out) { return popupCommitted(out, false); }},
        {QStringLiteral("popup-committed-dark"),
         [](const QDir& out) { return popupCommitted(out, true); }},
        {QStringLiteral("popup-rest-days"), popupRestDays},
        {QStringLiteral("popup-twelve"), [](const QDir& out) { return popupTwelve(out, 0); }},
        // A netbook's 600 pixels less its panels: the list scrolls by whole rows.
        {QStringLiteral("popup-twelve-small-screen"),
         [](const QDir& out) { return popupTwelve(out, 440); }},
        {QStringLiteral("tray-icons"), trayIcons},
        {QStringLiteral("tray-strips"), [](const QDir& out) { return trayStrips(out, 1); }},
        {QStringLiteral("tray-strips-x4"), [](const QDir& out) { return trayStrips(out, 4); }},
        {QStringLiteral("tray-layout"), trayLayout},
        {QStringLiteral("heatmap-svg"), heatmapSvg},
        {QStringLiteral("settings-empty"),
         [](const QDir& out) { return settingsEmpty(out, false); }},
        {QStringLiteral("settings-empty-dark"),
         [](const QDir& out) { return settingsEmpty(out, true); }},
        {QStringLiteral("settings-filled"),
         [](const QDir& out) { return settingsFilled(out, false); }},
        {QStringLiteral("settings-filled-dark"),
         [](const QDir& out) { return settingsFilled(out, true); }},
    };
    return table;
}

} // namespace

int main(int argc, char** argv) {
    TestEnvironment::isolate();
    // Pictures for HiDPI screens and the README alike; the same on every machine.
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        QTextStream(stderr) << "usage: tallowick_screenshots OUTPUT_DIR [SCENE...]\nscenes:";
        for (const auto& [name, scene] : scenes())
            QTextStream(stderr) << ' ' << name;
        QTextStream(stderr) << '\n';
        return 2;
    }
    const QDir out(QDir(arguments.takeFirst()).absolutePath());
    if (!QDir().mkpath(out.path()))
        return 1;
    if (arguments.isEmpty()) {
        for (const auto& [name, scene] : scenes()) {
            if (!extraScenes.contains(name))
                arguments.append(name);
        }
    }
    bool ok = true;
    for (const QString& name : arguments) {
        const auto scene = scenes().find(name);
        if (scene == scenes().end()) {
            QTextStream(stderr) << "unknown scene " << name << '\n';
            return 2;
        }
        ok = scene->second(out) && ok;
    }
    return ok ? 0 : 1;
}
