// Shows the popup's dashboard with fixture figures in a window, for popup_accessibility.py to
// read over AT-SPI. Prints "ready" once shown; quits when its standard input closes.

#include "PopupWorld.h"
#include "TestEnvironment.h"
#include "views/DashboardView.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

int main(int argc, char** argv) {
    // Isolation runs before the QApplication is constructed, so that what the application reads
    // while starting is already the test environment.
    TestEnvironment::isolate();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tallowick-accessibility"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    PopupWorld world;
    // Index 100 is the last valid one, and all entries from 2 to 99 stay zero.
    QList<int> counts(101, 0);
    counts[0] = 2;
    counts[1] = 1;
    counts[100] = 3;
    if (!world.addRepository(QStringLiteral("alpha"), counts) ||
        !world.addRepository(QStringLiteral("beta"), {0, 0, 1})) {
        QTextStream(stderr) << "cannot make the fixture repositories\n";
        return 1;
    }
    world.refresh();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tallowick"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is a child of window, which is declared after world, so it is destroyed while the
    // manager and clock it was given still exist.
    layout->addWidget(new DashboardView(world.manager, world.clock, &window));
    window.resize(window.sizeHint());
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        // Input is read and dropped, or the notifier would keep firing; end of file (0) and an
        // error (-1) both quit.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QApplication::quit();
    });
    // A zero timer fires once exec() runs, and Qt::endl flushes the line through a pipe.
    QTimer::singleShot(0, &app, [] { QTextStream(stdout) << "ready" << Qt::endl; });
    return QApplication::exec();
}
