// Renders the popup (and whatever else a scene draws) to PNG files from fixture repositories,
// for the README: tallowick_screenshots OUTPUT_DIR [SCENE...]; no scene names every scene.

#include "PopupWorld.h"
#include "TestEnvironment.h"
#include "views/MenuBarView.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(40, 40, 44);
    const QColor text(236, 236, 240);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(30, 30, 33));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Light, QColor(70, 70, 76));
    palette.setColor(QPalette::Midlight, QColor(60, 60, 66));
    palette.setColor(QPalette::Mid, QColor(50, 50, 55));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

bool save(QWidget& widget, const QDir& out, const QString& name) {
    // Layouts settle in posted events; a picture taken before them shows the last view's.
    QApplication::processEvents();
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

// The popup as its window shows it: the dashboard on the window's background, in week and
// year view.
bool savePopup(PopupWorld& world, const QDir& out, const QString& name, bool dark = false) {
    world.clock.advance(120);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    if (dark)
        window.setPalette(darkPalette());
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarView(world.manager, world.clock, &window));
    window.setFixedSize(MenuBarView::viewWidth, MenuBarView::viewHeight);
    window.show();
    world.manager.setShowYearView(false);
    bool saved = save(window, out, name + QStringLiteral("-week"));
    world.manager.setShowYearView(true);
    saved = save(window, out, name + QStringLiteral("-year")) && saved;
    return saved;
}

bool popupEmpty(const QDir& out) {
    PopupWorld world;
    world.refresh();
    return savePopup(world, out, QStringLiteral("popup-empty"));
}

bool addProjects(PopupWorld& world, int todayCommits) {
    return world.addBusyRepository(QStringLiteral("tallowick"), 1, todayCommits, 11) &&
           world.addRepository(QStringLiteral("dotfiles"), {0, 0, 0, 2, 0, 1}) &&
           world.addRepository(QStringLiteral("garden-notes"),
                               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
}

bool popupAtRisk(const QDir& out) {
    PopupWorld world("2026-12-18T19:30:00");
    if (!addProjects(world, 0))
        return false;
    world.refresh();
    return savePopup(world, out, QStringLiteral("popup-at-risk"));
}

bool popupCommitted(const QDir& out, bool dark) {
    PopupWorld world;
    if (!addProjects(world, 4) || !world.addRepository(QStringLiteral("website"), {1}))
        return false;
    world.refresh();
    return savePopup(
        world, out,
        dark ? QStringLiteral("popup-committed-dark") : QStringLiteral("popup-committed"), dark);
}

bool popupTwelve(const QDir& out) {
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
    return savePopup(world, out, QStringLiteral("popup-twelve"));
}

// Every scene by name; a new picture is one more entry.
const std::map<QString, std::function<bool(const QDir&)>>& scenes() {
    static const std::map<QString, std::function<bool(const QDir&)>> table = {
        {QStringLiteral("popup-empty"), popupEmpty},
        {QStringLiteral("popup-at-risk"), popupAtRisk},
        {QStringLiteral("popup-committed"),
         [](const QDir& out) { return popupCommitted(out, false); }},
        {QStringLiteral("popup-committed-dark"),
         [](const QDir& out) { return popupCommitted(out, true); }},
        {QStringLiteral("popup-twelve"), popupTwelve},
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
    const QDir out(arguments.takeFirst());
    if (!QDir().mkpath(out.path()))
        return 1;
    if (arguments.isEmpty()) {
        for (const auto& [name, scene] : scenes())
            arguments.append(name);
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
