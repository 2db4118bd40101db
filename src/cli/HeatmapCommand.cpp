/*
 * Draws the year as terminal text or as SVG, leaving the choice of repositories, the refresh and
 * the exit status to StatusCommand. Both entry points fill the same options and differ only in the
 * report function, which StatusCommand calls with the figures and the clock.
 */
#include "cli/HeatmapCommand.h"

#include "cli/HeatmapRenderer.h"
#include "cli/HeatmapSvg.h"
#include "cli/StatusCommand.h"
#include "platform/Clock.h"
#include "streak/StatusSnapshot.h"

#include <optional>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::optional<int> terminalColumns() {
    // No value when the output is a pipe or a file, or the terminal does not tell its size;
    // widthFor() then has only COLUMNS to go by.
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return std::nullopt;
    return size.ws_col;
}

// Colours and width are worked out when the report is drawn, from the process's own standard
// output and variables, not from the CommandEnvironment.
QByteArray render(const StatusSnapshot& figures, const Clock& clock) {
    const HeatmapRenderer renderer(HeatmapRenderer::coloursFor(
        qgetenv("COLORTERM"), qgetenv("NO_COLOR"), ::isatty(STDOUT_FILENO) == 1));
    const std::optional<int> width =
        HeatmapRenderer::widthFor(terminalColumns(), qgetenv("COLUMNS"));
    return renderer
        .render(figures.yearHistory, clock.today(), figures.currentStreak, figures.longestStreak,
                width)
        .toUtf8();
}

QByteArray renderSvg(const StatusSnapshot& figures, const Clock& clock) {
    return HeatmapSvg().write(figures.yearHistory, clock.today());
}

} // namespace

QCoro::Task<int> HeatmapCommand::run(CommandEnvironment& environment, QStringList paths,
                                     QStringList authors) {
    StatusCommand::Options options;
    options.paths = std::move(paths);
    options.authors = std::move(authors);
    options.report = &render;
    // Not a coroutine itself: it hands on the task, so the environment must live until that task
    // has finished.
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
