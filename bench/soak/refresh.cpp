// Refreshes over and over in one process while scripts/soak deletes, renames, re-creates and
// hides some of the tracked repositories, and checks the figures of the ones left alone.
//
//   tallowick_soak_refresh SETTINGS_FILE REFRESHES PATH=WEEK_COMMITS...
//
// Prints "baseline" after the first refresh (the churn starts then), one line per refresh
// ("refresh I MILLISECONDS RSS_KB"), and exits 1 at the first refresh that got the figures of
// a named repository wrong.

#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "streak/StreakManager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>
#include <unistd.h>

namespace {

long residentKb() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The first wrong figure among the named repositories, or an empty text.
QString checkFigures(const StreakManager& manager, const QHash<QString, qint64>& expected) {
    QHash<QString, RepositoryStats> rows;
    for (const RepositoryStats& row : manager.repositoryStats())
        rows.insert(row.path, row);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto row = rows.constFind(it.key());
        if (row == rows.cend())
            return it.key() + QStringLiteral(": missing from the figures");
        if (row->weekCommits != it.value() || !row->lastCommitDate)
            return it.key() + QStringLiteral(": %1 commits this week, expected %2")
                                  .arg(row->weekCommits)
                                  .arg(it.value());
    }
    return {};
}

QCoro::Task<int> soak(StreakManager& manager, int refreshes,
                      const QHash<QString, qint64>& expected) {
    for (int i = 1; i <= refreshes; ++i) {
        QElapsedTimer timer;
        timer.start();
        co_await manager.refresh();
        const qint64 ms = timer.elapsed();
        const QString wrong = checkFigures(manager, expected);
        if (!wrong.isEmpty()) {
            std::printf("wrong %d %s\n", i, qPrintable(wrong));
            co_return 1;
        }
        if (i == 1)
            std::printf("baseline\n");
        std::printf("refresh %d %lld %ld\n", i, static_cast<long long>(ms), residentKb());
    }
    co_return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: tallowick_soak_refresh SETTINGS_FILE REFRESHES PATH=WEEK...\n", stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QHash<QString, qint64> expected;
    for (int i = 3; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = argument.lastIndexOf(QLatin1Char('='));
        expected.insert(argument.left(equals), argument.mid(equals + 1).toLongLong());
    }
    // The churned repositories fail on every refresh; their lines are counted, not printed.
    static long errorLines = 0;
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) { ++errorLines; });

    DefaultsStore store(QString::fromLocal8Bit(argv[1]), DefaultsStore::Mode::ReadOnly);
    AppSettings settings(store);
    GitService git;
    StreakManager manager(git, settings, nullptr);
    long skipped = 0;
    QObject::connect(&manager, &StreakManager::repositorySkipped, &app,
                     [&skipped](const QString&) { ++skipped; });
    const int status = QCoro::waitFor(soak(manager, std::atoi(argv[2]), expected));
    std::printf("errors %ld skipped %ld\n", errorLines, skipped);
    return status;
}
