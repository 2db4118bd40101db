#pragma once

#include <QCoroTask>
#include <QStringList>

// `tallowick heatmap`: the year view of the last 365 days in the terminal, from the repositories
// `tallowick status` would report on, after one refresh.
namespace HeatmapCommand {

// The exit status, as `tallowick status` answers it.
QCoro::Task<int> run(QStringList paths);

} // namespace HeatmapCommand
