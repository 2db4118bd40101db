#include "cli/HeatmapCommand.h"

#include "cli/HeatmapRenderer.h"
#include "cli/HeatmapSvg.h"
#include "cli/StatusCommand.h"
#include "platform/Clock.h"
#include "streak/StreakManager.h"

#include <unistd.h>

namespace {

QByteArray render(const StreakManager& manager, const Clock& clock) {
    const HeatmapRenderer renderer(HeatmapRenderer::coloursFor(
        qgetenv("COLORTERM"), qgetenv("NO_COLOR"), ::isatty(STDOUT_FILENO) == 1));
    return renderer
        .render(manager.yearHistory(), clock.today(), manager.currentStreak(),
                manager.longestStreak())
        .toUtf8();
}

QByteArray renderSvg(const StreakManager& manager, const Clock& clock) {
    return HeatmapSvg().write(manager.yearHistory(), clock.today());
}

} // namespace

QCoro::Task<int> HeatmapCommand::run(CommandEnvironment& environment, QStringList paths,
                                     QStringList authors) {
    StatusCommand::Options options;
    options.paths = std::move(paths);
    options.authors = std::move(authors);
    options.report = &render;
    return StatusCommand::run(std::move(options), environment);
}

QCoro::Task<int> HeatmapCommand::runSvg(CommandEnvironment& environment, QStringList paths,
                                        QStringList authors) {
    StatusCommand::Options options;
    options.paths = std::move(paths);
    options.authors = std::move(authors);
    options.report = &renderSvg;
    return StatusCommand::run(std::move(options), environment);
}
