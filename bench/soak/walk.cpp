// Times the repository walk over a folder tree, for scripts/soak to compare with find.
//
//   tallowick_soak_walk DIR MAX_DEPTH RUNS
//
// Prints the repositories found and the wall time of each run in milliseconds.

#include "git/RepositoryWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: tallowick_soak_walk DIR MAX_DEPTH RUNS\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int maxDepth = std::atoi(argv[2]);
    const int runs = std::atoi(argv[3]);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QStringList found = RepositoryWalk(maxDepth).run(dir);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("found %lld ms %.3f\n", static_cast<long long>(found.size()), ms);
    }
    return 0;
}
