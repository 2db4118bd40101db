#include "cli/StatusCommand.h"

#include "cli/CommandEnvironment.h"
#include "cli/StatusReport.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/PrintableText.h"
#include "streak/StatusSnapshot.h"
#include "streak/StreakManager.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

void printError(const CommandEnvironment& environment, const QString& line) {
    environment.error(QStringLiteral("tallowick: %1\n").arg(printableText(line)));
}

// The current folder as text; none, said on standard error, when its path is not UTF-8 (text
// would name another folder) or it cannot be found (it was removed).
std::optional<QString> currentFolder(const CommandEnvironment& environment) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) {
        printError(environment, QStringLiteral("cannot find the current folder: %1")
                                    .arg(QString::fromStdString(error.message())));
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromStdString(here.native());
    const QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes) {
        printError(environment,
                   QStringLiteral("the current folder \"%1\" is not valid UTF-8, so Tallowick "
                                  "cannot represent its path")
                       .arg(printableBytes(bytes)));
        return std::nullopt;
    }
    return text;
}

// The named folders as absolute paths, each once; none when a relative one cannot be resolved.
std::optional<QList<TrackedRepository>> namedRepositories(const CommandEnvironment& environment,
                                                          const QStringList& paths) {
    const bool anyRelative = std::any_of(
        paths.cbegin(), paths.cend(), [](const QString& path) { return !path.startsWith(u'/'); });
    QDir base(QStringLiteral("/"));
    if (anyRelative) {
        const std::optional<QString> here = currentFolder(environment);
        if (!here)
            return std::nullopt;
        base.setPath(*here);
    }
    QList<TrackedRepository> repositories;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString absolute = QDir::cleanPath(base.absoluteFilePath(path));
        if (!seen.contains(absolute)) {
            seen.insert(absolute);
            repositories.append(TrackedRepository::create(absolute, false));
        }
    }
    return repositories;
}

// Disabled entries are not reported on, so a list of them is as good as none.
qsizetype enabledCount(const QList<TrackedRepository>& repositories) {
    return std::count_if(repositories.cbegin(), repositories.cend(),
                         [](const TrackedRepository& repository) { return repository.isEnabled; });
}

// Says in one line why stored settings are not used, where that is so.
void reportUnusableSettings(const CommandEnvironment& environment, const DefaultsStore& store,
                            const AppSettings& settings) {
    if (store.isUnreadable()) {
        printError(environment, QStringLiteral("the settings file %1 %2; its settings are not used")
                                    .arg(store.filePath(), store.problem()));
    } else if (settings.hasUnusableValues()) {
        printError(environment,
                   QStringLiteral("some settings in %1 cannot be used; their defaults apply")
                       .arg(store.filePath()));
    }
}

// Named folders replace the tracked repositories, not the user's choice of whose commits count.
void useStoredAuthorChoice(const CommandEnvironment& environment, AppSettings& settings) {
    DefaultsStore userStore(environment.settingsFile(), DefaultsStore::Mode::ReadOnly);
    const AppSettings stored(userStore);
    settings.setOnlyMyCommits(stored.onlyMyCommits());
    settings.setMyEmails(stored.myEmails());
}

// Nor their rest days.
RestDays storedRestDays(const CommandEnvironment& environment) {
    DefaultsStore userStore(environment.settingsFile(), DefaultsStore::Mode::ReadOnly);
    return AppSettings(userStore).restDays();
}

} // namespace

QCoro::Task<int> StatusCommand::run(Options options, CommandEnvironment& environment) {
    const Clock& clock = *environment.clock;
    const bool namedPaths = !options.paths.isEmpty();
    // Named folders stand alone: an empty path is a store that never reads or writes a file.
    DefaultsStore store(namedPaths ? QString() : environment.settingsFile(),
                        DefaultsStore::Mode::ReadOnly);
    AppSettings settings(store);
    reportUnusableSettings(environment, store, settings);
    settings.setAutoDiscoveryEnabled(false);
    GitService git(clock);
    if (environment.gitTimeout)
        git.setTimeout(*environment.gitTimeout);
    if (environment.responseTimeout)
        git.setResponseTimeout(*environment.responseTimeout);

    if (namedPaths) {
        const std::optional<QList<TrackedRepository>> repositories =
            namedRepositories(environment, options.paths);
        if (!repositories)
            co_return 1;
        settings.setTrackedRepositories(*repositories);
    } else if (enabledCount(settings.trackedRepositories()) == 0) {
        const std::optional<QString> here = currentFolder(environment);
        if (!here)
            co_return 1;
        const bool isRepository = co_await git.isGitRepository(*here);
        if (!isRepository) {
            printError(environment,
                       QStringLiteral("no repositories are tracked and this folder is not a git "
                                      "repository; add one in Tallowick's settings, or name it: "
                                      "tallowick status PATH"));
            co_return 1;
        }
        settings.setTrackedRepositories({TrackedRepository::create(*here, false)});
    }

    // Named or stored, each folder that is not a repository is said; with none left there is
    // nothing to report on.
    StreakManager manager(git, settings, nullptr, clock, StreakManager::Schedule::None);
    if (!options.authors.isEmpty())
        manager.countOnlyAuthors(options.authors);
    else if (namedPaths)
        useStoredAuthorChoice(environment, settings);
    // Fixed on the manager, not assigned to the settings: an assignment would start a refresh.
    if (options.restDays)
        manager.useRestDays(*options.restDays);
    else if (namedPaths)
        manager.useRestDays(storedRestDays(environment));
    qsizetype skipped = 0;
    QObject::connect(
        &manager, &StreakManager::repositorySkipped, &manager, [&](const QString& path) {
            ++skipped;
            printError(environment, QStringLiteral("not a git repository: %1").arg(path));
        });
    co_await manager.refresh();

    if (skipped == enabledCount(settings.trackedRepositories()))
        co_return 1;
    const StatusSnapshot figures = StatusSnapshot::of(manager);
    const bool written =
        environment.output(options.report ? options.report(figures, clock)
                                          : StatusReport::plainText(figures, clock).toUtf8());
    co_return written ? 0 : 1;
}
