#pragma once

#include "models/DayCounts.h"
#include "streak/MachineFile.h"
#include "streak/MachineIdentity.h"
#include "watch/FolderWatches.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class DeadlineWorkers;
class QTimer;

// What a reading of the shared folder found.
struct SharedFolderRead {
    // A file that holds no machine we count, and the word that says why.
    struct Skipped {
        QString fileName;
        QString reason;

        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    // The other machines, one for each id (its newest file), by display name; their days
    // inside the window read for.
    QList<MachineDays> machines;
    QList<Skipped> skipped;
    // Why the folder itself could not be read; the machines are then those of the last reading.
    std::optional<QString> problem;
    // This machine's own file as found under its own name; none when it is missing or unusable.
    std::optional<DayCounts> ownDays;

    friend bool operator==(const SharedFolderRead&, const SharedFolderRead&) = default;
};

// The folder a sync engine keeps alike on the user's machines: this engine's file in it, and
// everyone else's read back. Every call into the folder runs on a thread of its own with a
// deadline, since the folder may be a network mount whose server went away. GUI thread only.
class SharedFolder : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline{5000};
    static constexpr std::chrono::milliseconds quietPeriod{300};

    explicit SharedFolder(MachineIdentity self,
                          std::chrono::milliseconds deadline = defaultDeadline,
                          QObject* parent = nullptr);
    ~SharedFolder() override;

    const MachineIdentity& self() const { return m_self; }
    // Empty turns sharing off.
    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    bool isEnabled() const { return !m_folder.isEmpty(); }

    // Every other machine's file, its days from first to last. windowDays and now bound what a
    // file may name (MachineFile::decode).
    QCoro::Task<SharedFolderRead> read(QDate first, QDate last, int windowDays, QDateTime now);
    // Leaves this machine's days in its file, unless they are the days it holds already (as
    // far as this engine knows): a file rewritten while nothing changed only makes the sync
    // engine busy, and two engines race.
    void write(const DayCounts& days, const QDateTime& now);
    // From now on, changed() follows a file of another machine appearing, changing or going.
    void enableWatching();
    // The last reading.
    const SharedFolderRead& lastRead() const { return m_lastRead; }
    // Writes finished or given up; for tests that wait for the file.
    qsizetype pendingWrites() const { return m_pendingWrites; }

Q_SIGNALS:
    void changed();
    void lastReadChanged();
    void written();

private:
    void watchFolder();
    void onEvents(const QList<FolderWatches::Event>& events);

    MachineIdentity m_self;
    QString m_folder;
    DeadlineWorkers* m_workers;
    SharedFolderRead m_lastRead;
    std::optional<DayCounts> m_lastWritten;
    qsizetype m_pendingWrites = 0;
    // Watching: the system's watches, the one on the folder, and the quiet period after events.
    FolderWatches* m_watches = nullptr;
    int m_watch = -1;
    bool m_isAddingWatch = false;
    QTimer* m_quiet;
    quint64 m_generation = 0;
};
