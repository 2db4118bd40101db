#pragma once

#include <QCoroTask>
#include <QStringList>

struct CommandEnvironment;

// `tallowick heatmap`: the year view of the last 365 days in the terminal, from the repositories
// `tallowick status` would report on, after one refresh.
namespace HeatmapCommand {

// The exit status, as `tallowick status` answers it. authors, when given, are the only ones
// whose commits count.
QCoro::Task<int> run(CommandEnvironment& environment, QStringList paths, QStringList authors = {});
// The same from the same refresh, as a standalone SVG picture (`--svg`).
QCoro::Task<int> runSvg(CommandEnvironment& environment, QStringList paths,
                        QStringList authors = {});

} // namespace HeatmapCommand
