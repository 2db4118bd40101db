#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class Clock;
class StreakManager;
struct StatusSnapshot;

// What `tallowick status` prints of the manager's figures after a refresh.
namespace StatusReport {

QString plainText(const StreakManager& manager, const Clock& clock);
// One compact JSON object and a line feed; "source" says it comes from a refresh of its own.
QByteArray json(const StreakManager& manager);

// The same of the running tray's figures: without the repositories' rows and the year, which
// the tray does not publish; "source" is "running", and lastRefresh says how old they are.
QString plainText(const StatusSnapshot& figures);
QByteArray json(const StatusSnapshot& figures, QLatin1String source = QLatin1String("running"));

} // namespace StatusReport
