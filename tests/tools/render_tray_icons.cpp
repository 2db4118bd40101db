// Renders the tray icon states to PNG files, each on a light and on a dark panel, at the panel
// sizes that matter: 22 pixels, and 44 for a panel at twice the scale.
#include "app/TrayIconPainter.h"
#include "app/TrayPresenter.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

// The three values after name go to TrayPresenter::present; name goes into the file name, so it
// has to differ between cases or a later picture would overwrite an earlier one.
struct Case {
    const char* name;
    qint64 streak;
    bool isRefreshing;
    bool hasCommittedToday;
};

struct Panel {
    const char* name;
    QColor background;
    QColor foreground;
};

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // Checked after QGuiApplication is built, because it takes the options it knows out of argc
    // and argv: with "-platform offscreen out" argc drops from 4 to 2 and the folder is argv[1].
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const Case cases[] = {
        {"syncing", 12, true, false},      {"no-streak", 0, false, false},
        {"at-risk-7", 7, false, false},    {"committed-7", 7, false, true},
        {"committed-42", 42, false, true}, {"committed-365", 365, false, true},
    };
    const Panel panels[] = {{"light", QColor(0xf2, 0xf2, 0xf2), QColor(0x20, 0x20, 0x20)},
                            {"dark", QColor(0x2b, 0x2b, 0x30), QColor(0xf0, 0xf0, 0xf0)}};
    for (const Case& c : cases) {
        const TrayState state =
            TrayPresenter::present(c.streak, c.isRefreshing, c.hasCommittedToday, true);
        for (const Panel& panel : panels) {
            for (int pixels : {22, 44}) {
                // Each size gets its own image and is painted for that size, so the 44 pixel
                // picture shows what the painter draws there and not an enlarged 22 pixel one.
                QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
                picture.fill(panel.background);
                QPainter painter(&picture);
                painter.drawImage(0, 0, TrayIconPainter::image(state, panel.foreground, pixels));
                // Painting has to end before the image is saved below.
                painter.end();
                // The second case on the dark panel at 44 pixels becomes
                // tray-no-streak-dark-44.png.
                const QString file =
                    out.filePath(QStringLiteral("tray-%1-%2-%3.png")
                                     .arg(QLatin1String(c.name), QLatin1String(panel.name))
                                     .arg(pixels));
                if (!picture.save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    // The first failed write ends the run with 1, and pictures already written
                    // stay; 2 is kept for wrong usage.
                    return 1;
                }
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    return 0;
}
