#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class Clock;
class StreakManager;

// What `tallowick status` prints of the manager's figures after a refresh.
namespace StatusReport {

QString plainText(const StreakManager& manager, const Clock& clock);
// One compact JSON object and a line feed.
QByteArray json(const StreakManager& manager);

} // namespace StatusReport
