/*
 * Picks the repositories to report on, refreshes them once and prints the figures to stdout as
 * text or JSON, with messages on stderr. Named folders come first, then the tracked repositories,
 * and with neither the current folder if it is a git repository. The chosen list goes into the
 * settings before the StreakManager is built on them, and the refresh is awaited before any figure
 * is printed.
 */
#include "app/StatusCommand.h"

#include "app/StatusReport.h"
#include "models/AppSettings.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "services/GitService.h"
#include "services/StreakManager.h"

#include <QDir>
#include <QSet>

#include <cstdio>

namespace {

void printTo(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printError(const QString& line) {
    printTo(stderr, QStringLiteral("tallowick: %1\n").arg(line).toUtf8());
}

// Named folders replace the tracked repositories, not the user's choice of whose commits count.
void useStoredAuthorChoice(AppSettings& settings) {
    // The caller's settings sit on a store without a file when folders are named, so the two
    // author settings are copied over from the user's own file.
    DefaultsStore userStore(DefaultsStore::defaultFilePath(), DefaultsStore::Mode::ReadOnly);
    const AppSettings stored(userStore);
    settings.setOnlyMyCommits(stored.onlyMyCommits());
    settings.setMyEmails(stored.myEmails());
}

} // namespace

QCoro::Task<int> StatusCommand::run(Options options) {
    Log::setStream(stderr);
    const Clock& clock = Clock::system();
    const bool namedPaths = !options.paths.isEmpty();
    // Named folders stand alone: an empty path is a store that never reads or writes a file.
    DefaultsStore store(namedPaths ? QString() : DefaultsStore::defaultFilePath(),
                        DefaultsStore::Mode::ReadOnly);
    AppSettings settings(store);
    settings.setAutoDiscoveryEnabled(false);
    GitService git(clock);

    if (namedPaths) {
        QList<TrackedRepository> repositories;
        QSet<QString> seen;
        for (const QString& path : options.paths) {
            // Made absolute and cleaned before the comparison, so spellings of one folder count
            // once: in /home/u, "b", "./b" and "a/../b" all become /home/u/b and give one entry.
            const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
            if (!seen.contains(absolute)) {
                seen.insert(absolute);
                repositories.append(TrackedRepository::create(absolute, false));
            }
        }
        settings.setTrackedRepositories(repositories);
    } else if (settings.trackedRepositories().isEmpty()) {
        const QString here = QDir::currentPath();
        const bool isRepository = co_await git.isGitRepository(here);
        if (!isRepository) {
            printError(QStringLiteral("no repositories are tracked and this folder is not a git "
                                      "repository; add one in Tallowick's settings, or name it: "
                                      "tallowick status PATH"));
            co_return 1;
        }
        settings.setTrackedRepositories({TrackedRepository::create(here, false)});
    }

    StreakManager manager(git, settings, nullptr, clock);
    if (!options.authors.isEmpty())
        manager.countOnlyAuthors(options.authors);
    else if (namedPaths)
        useStoredAuthorChoice(settings);
    qsizetype skipped = 0;
    // Connected before the refresh, as the skips are reported while it runs.
    QObject::connect(&manager, &StreakManager::repositorySkipped, &manager,
                     [&](const QString& path) {
                         ++skipped;
                         if (namedPaths)
                             printError(QStringLiteral("not a git repository: %1").arg(path));
                     });
    co_await manager.refresh();

    // Compared with the list without duplicates: for "a a b" it holds two entries, so two skips
    // end with 1 and no report, while one skip still prints the rest.
    if (namedPaths && skipped == settings.trackedRepositories().size())
        co_return 1;
    printTo(stdout, options.json ? StatusReport::json(manager)
                                 : StatusReport::plainText(manager, clock).toUtf8());
    co_return 0;
}
