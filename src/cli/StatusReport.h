#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

class Clock;
struct StatusSnapshot;

// What `tallowick status` prints of the figures, whether they come from the running tray or a
// refresh of its own: the one text and the one JSON object.
namespace StatusReport {

// The streaks, today, the week and its days, then one line per repository, its last commit
// said relative to the clock's now.
QString plainText(const StatusSnapshot& figures, const Clock& clock);
// One compact JSON object and a line feed; "source" says where the figures come from
// ("running" or "refreshed").
QByteArray json(const StatusSnapshot& figures, QLatin1String source);

} // namespace StatusReport
