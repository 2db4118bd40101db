#pragma once

#include "platform/UniqueFd.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <variant>

// The system's watches on folders (inotify), whose events are read on this object's thread.
// Adding a watch looks its folder up, which does not return for as long as a mount does not
// answer; so add() is for worker threads, which share the descriptor (a call still inside the
// kernel keeps it open). Reading events and removing a watch by its number look nothing up.
class FolderWatches : public QObject {
    Q_OBJECT

public:
    struct Event {
        int watch = -1;
        // The entry of the folder that changed; empty for the folder itself.
        QString name;
        // The folder itself went or moved, or the system ended its watch.
        bool isAboutFolder = false;
        // The system ended the watch (its folder went, or the watch was removed).
        bool isWatchGone = false;
    };
    enum class Refusal {
        // The folder is not there (any more).
        Missing,
        // The system's limit of watches is reached.
        Limit,
        // Anything else: no permission, not a folder.
        Other,
    };
    using Descriptor = std::shared_ptr<const UniqueFd>;

    explicit FolderWatches(QObject* parent = nullptr);
    ~FolderWatches() override;

    // Invalid where the system gives no watcher (its limit of watchers is reached).
    const Descriptor& descriptor() const { return m_descriptor; }
    // A watch on folder, or the same one again where the folder is watched already. Blocks on a
    // mount that does not answer; any thread.
    static std::variant<int, Refusal> add(const UniqueFd& descriptor, const QString& folder);
    void remove(int watch);
    // Reads now what the system has queued, instead of at the next turn of the event loop.
    void readPending();

Q_SIGNALS:
    void eventsRead(const QList<FolderWatches::Event>& events);
    // The system dropped events: anything may have changed.
    void overflowed();

private:
    Descriptor m_descriptor;
    // Declared after the descriptor, so that it goes first.
    QSocketNotifier m_notifier{QSocketNotifier::Read};
};
