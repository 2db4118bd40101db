#pragma once

#include "models/DayCounts.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// One machine's commit days as it leaves them in the shared folder, and as another machine
// reads them back.
struct MachineDays {
    // 32 lower-case hexadecimal digits (MachineIdentity).
    QString id;
    QString displayName;
    // UTC.
    QDateTime writtenAt;
    // Commits per day by that machine's calendar and rules.
    DayCounts days;

    friend bool operator==(const MachineDays&, const MachineDays&) = default;
};

// The file of one machine in the shared folder. It holds the format, the machine's id and name,
// when it was written and its commit days; never a repository, path, branch, email or message.
// Another machine's file is outside input: it is read strictly and refused whole when any part
// of it is off.
namespace MachineFile {

inline constexpr int formatVersion = 1;
// A window of two years of days is about 25 KiB.
inline constexpr qint64 maximumSize = 256 * 1024;
inline constexpr qint64 maximumDayCount = 100000;
inline constexpr int maximumNameLength = 64;
// How far a machine's days may lie outside the window its file was written with: its time zone
// may be a day ahead or behind ours.
inline constexpr int dayTolerance = 2;

// "tallowick-<id>.json"
QString fileName(const QString& id);
// Whether a name in the shared folder may hold a machine at all: not a dot file (partial
// downloads, the sync engines' own folders), not a conflict copy a sync engine made.
bool mayHoldMachine(const QString& name);
bool isMachineId(const QString& text);

QByteArray encode(const MachineDays& machine);
// The machine, or the word that says why the file is not one. windowDays is how many days before
// its writing a file may name; now refuses a file written in the future.
Result<MachineDays> decode(const QByteArray& content, int windowDays, const QDateTime& now);

} // namespace MachineFile
