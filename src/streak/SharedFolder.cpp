/*
 * Exchanges commit days with other machines through files in one folder. Jobs handed to the
 * workers get copies of what they need, and their answers come back through callbacks that update
 * the members. m_generation rises with each change of folder, so an answer about an earlier folder
 * is told apart and dropped. m_lastWritten decides whether write() has anything to do; read()
 * clears it when the file found no longer matches. Events from the watch start a quiet timer,
 * whose end emits changed().
 */
#include "streak/SharedFolder.h"

#include "platform/DeadlineWorkers.h"
#include "platform/PrintableText.h"
#include "platform/UniqueFd.h"
#include "streak/Logging.h"

#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <memory>

namespace {

using Skipped = SharedFolderRead::Skipped;

// The file's bytes, or why there are none. Only a regular file, never through a link (a synced
// folder holds none of ours) and never waiting on a pipe someone left there.
Result<QByteArray> readBounded(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK lets the open of a pipe
    // without a writer return at once. The checks below use the descriptor, so they concern the
    // very file that is read.
    const UniqueFd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return Error{QStringLiteral("unreadable")};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Error{QStringLiteral("not a file")};
    if (status.st_size > MachineFile::maximumSize)
        return Error{QStringLiteral("too large")};
    QByteArray content;
    // One byte more than allowed, since the file may grow after fstat: 262144 bytes still pass,
    // while a filled buffer of 262145 shows that the file is too large.
    content.resize(MachineFile::maximumSize + 1);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t got =
            ::read(fd.get(), content.data() + filled, size_t(content.size() - filled));
        // An interrupted read took nothing and is repeated. A read may also return less than asked
        // for, so only 0 means the end of the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error{QStringLiteral("unreadable")};
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > MachineFile::maximumSize)
        return Error{QStringLiteral("too large")};
    content.truncate(filled);
    return content;
}

// Everything readFolder() needs, by value, so that the job does not touch the SharedFolder, which
// may change or be destroyed meanwhile.
struct ReadJob {
    QString folder;
    QString ownId;
    QDate first;
    QDate last;
    int windowDays = 0;
    QDateTime now;
};

SharedFolderRead readFolder(const ReadJob& job) {
    SharedFolderRead result;
    const QDir dir(job.folder);
    if (!dir.exists()) {
        // Reported as a problem and not as an empty folder, so that read() keeps the machines it
        // knew.
        result.problem = QStringLiteral("folder missing");
        return result;
    }
    // Dot files are left out: partial downloads, the sync engines' own folders.
    const QStringList names = dir.entryList(QDir::Files | QDir::System, QDir::Name);
    std::map<QString, MachineDays> newest;
    for (const QString& name : names) {
        if (!MachineFile::mayHoldMachine(name))
            continue;
        const Result<QByteArray> content = readBounded(dir.filePath(name));
        // A file that could not be read carries its error on in the same type, so both kinds of
        // failure end in the skipped list below.
        Result<MachineDays> machine =
            content ? MachineFile::decode(content.value(), job.windowDays, job.now)
                    : Result<MachineDays>(content.error());
        if (!machine) {
            result.skipped.append({name, machine.error().message});
            continue;
        }
        // Our own file, perhaps back from a backup under another name: our days come from git.
        if (machine.value().id == job.ownId) {
            // A copy under another name leaves ownDays unset, which makes read() have the proper
            // file written again. The days are kept whole, not cut to the window, because they are
            // compared with all that was written.
            if (name == MachineFile::fileName(job.ownId))
                result.ownDays = machine.value().days;
            continue;
        }
        MachineDays& kept = newest[machine.value().id];
        // An empty id marks the entry operator[] has just made. Of two files with the same time
        // the first by name stays, as the comparison is strict.
        if (kept.id.isEmpty() || machine.value().writtenAt > kept.writtenAt)
            kept = std::move(machine).value();
    }
    for (auto& [id, machine] : newest) {
        DayCounts inWindow;
        // Both first and last belong to the window. A machine with no day inside it stays in the
        // list with empty days.
        for (auto it = machine.days.lowerBound(job.first);
             it != machine.days.cend() && it.key() <= job.last; ++it)
            inWindow.insert(it.key(), it.value());
        machine.days = std::move(inWindow);
        result.machines.append(std::move(machine));
    }
    // Machines with equal names keep the map's order by id, so two readings of the same files
    // compare equal and no change is announced.
    std::stable_sort(result.machines.begin(), result.machines.end(),
                     [](const MachineDays& a, const MachineDays& b) {
                         return a.displayName.localeAwareCompare(b.displayName) < 0;
                     });
    return result;
}

std::optional<QString> writeFile(const QString& path, const QByteArray& content) {
    // A temporary file beside the target, renamed over it: a reader, or the sync engine, sees
    // the old file or the new one, never half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

SharedFolder::SharedFolder(MachineIdentity self, std::chrono::milliseconds deadline,
                           QObject* parent)
    : QObject(parent)
    , m_self(std::move(self))
    , m_workers(new DeadlineWorkers(1, deadline, this))
    , m_quiet(new QTimer(this)) {
    m_quiet->setSingleShot(true);
    // Each event starts the timer afresh: events at 0, 100 and 250 ms give one changed() at 550
    // ms.
    m_quiet->setInterval(quietPeriod);
    connect(m_quiet, &QTimer::timeout, this, &SharedFolder::changed);
}

SharedFolder::~SharedFolder() = default;

void SharedFolder::setFolder(const QString& folder) {
    if (folder == m_folder)
        return;
    m_folder = folder;
    ++m_generation;
    // What the former folder holds says nothing about the new one, so the next write() must go
    // through even with the same days.
    m_lastWritten.reset();
    if (m_watches && m_watch >= 0)
        m_watches->remove(m_watch);
    m_watch = -1;
    if (m_lastRead != SharedFolderRead()) {
        m_lastRead = {};
        Q_EMIT lastReadChanged();
    }
    if (m_watches)
        watchFolder();
}

// The arguments are taken by value because the coroutine suspends, and references could outlive
// what they refer to.
QCoro::Task<SharedFolderRead> SharedFolder::read(QDate first, QDate last, int windowDays,
                                                 QDateTime now) {
    if (m_folder.isEmpty())
        co_return SharedFolderRead();
    // Tries again where the watch was refused earlier or went away with its folder.
    if (m_watches && m_watch < 0)
        watchFolder();
    const QPointer<SharedFolder> self(this);
    const ReadJob job{m_folder, m_self.id, first, last, windowDays, now};
    const quint64 generation = m_generation;
    // A QPromise cannot be copied, so the two callbacks share one. An empty optional stands for a
    // folder that did not answer in time.
    auto promise = std::make_shared<QPromise<std::optional<SharedFolderRead>>>();
    promise->start();
    QFuture<std::optional<SharedFolderRead>> future = promise->future();
    const auto answer = [promise](std::optional<SharedFolderRead> read) {
        if (promise->future().isFinished())
            return;
        promise->addResult(std::move(read));
        promise->finish();
    };
    m_workers->run<SharedFolderRead>(
        m_folder, [job] { return readFolder(job); },
        [answer](SharedFolderRead read, bool isLate) {
            if (!isLate)
                answer(std::move(read));
        },
        [answer] { answer(std::nullopt); });
    co_await future;
    // The object may have been destroyed during the wait, so this comes before any use of a
    // member.
    if (!self)
        co_return SharedFolderRead();
    std::optional<SharedFolderRead> read = future.result();
    // A copy on purpose: QCoro 0.8 moves from a non-const lvalue that is co_returned.
    const SharedFolderRead kept = m_lastRead;
    // The folder changed during the wait. What was read belongs to the former one and must not
    // replace m_lastRead.
    if (generation != m_generation)
        co_return kept;
    if (!read) {
        // The machines stay as last read: a mount that is slow for a moment takes no one away.
        read = m_lastRead;
        read->problem = QStringLiteral("not answering");
    } else if (read->problem) {
        read->machines = m_lastRead.machines;
    }
    if (*read != m_lastRead) {
        // Only a new problem is logged; a folder that stays missing gives one warning, not one at
        // each refresh. The same holds for skipped files below.
        if (read->problem && read->problem != m_lastRead.problem)
            qCWarning(lcRefresh).noquote() << QStringLiteral("Shared folder %1: %2")
                                                  .arg(printableText(m_folder), *read->problem);
        for (const Skipped& skipped : std::as_const(read->skipped)) {
            if (!m_lastRead.skipped.contains(skipped))
                qCWarning(lcRefresh).noquote()
                    << QStringLiteral("Shared folder: skipped %1 (%2)")
                           .arg(printableText(skipped.fileName), skipped.reason);
        }
        m_lastRead = *read;
        Q_EMIT lastReadChanged();
    }
    // Our file went, or something else (a backup brought back) took its place: written again,
    // though our days did not change. Not while a write of ours is on its way.
    if (!read->problem && m_pendingWrites == 0 && m_lastWritten && read->ownDays != m_lastWritten)
        m_lastWritten.reset();
    const SharedFolderRead found = m_lastRead;
    co_return found;
}

void SharedFolder::write(const DayCounts& days, const QDateTime& now) {
    if (m_folder.isEmpty() || m_lastWritten == days)
        return;
    // Noted before the write has finished, so that a second call with the same days does not start
    // another. failed() takes it back.
    m_lastWritten = days;
    const MachineDays machine{m_self.id, m_self.displayName, now.toUTC(), days};
    const QString path = QDir(m_folder).filePath(MachineFile::fileName(m_self.id));
    const QByteArray content = MachineFile::encode(machine);
    const QPointer<SharedFolder> self(this);
    const quint64 generation = m_generation;
    ++m_pendingWrites;
    const auto failed = [self, generation, path](const QString& why) {
        qCWarning(lcRefresh).noquote()
            << QStringLiteral("Could not write %1: %2").arg(printableText(path), why);
        // The next refresh tries again.
        if (self && generation == self->m_generation)
            self->m_lastWritten.reset();
    };
    m_workers->run<std::optional<QString>>(
        m_folder, [path, content] { return writeFile(path, content); },
        [self, failed](std::optional<QString> error, bool isLate) {
            if (error && !isLate)
                failed(*error);
            if (self) {
                // Counted down for a late result too: until the job has ended it may still replace
                // the file, and read() must not judge our file before that.
                --self->m_pendingWrites;
                Q_EMIT self->written();
            }
        },
        [failed] { failed(QStringLiteral("the folder did not answer")); });
}

void SharedFolder::enableWatching() {
    if (m_watches)
        return;
    m_watches = new FolderWatches(this);
    connect(m_watches, &FolderWatches::eventsRead, this, &SharedFolder::onEvents);
    // Lost events may have concerned any file, so an overflow counts as a change.
    connect(m_watches, &FolderWatches::overflowed, m_quiet, qOverload<>(&QTimer::start));
    watchFolder();
}

void SharedFolder::watchFolder() {
    if (m_folder.isEmpty() || m_isAddingWatch || !m_watches->descriptor() ||
        !m_watches->descriptor()->isValid())
        return;
    // One request at a time. The flag is cleared in both callbacks, or no watch could be added
    // again.
    m_isAddingWatch = true;
    const QPointer<SharedFolder> self(this);
    const FolderWatches::Descriptor descriptor = m_watches->descriptor();
    const QString folder = m_folder;
    const quint64 generation = m_generation;
    using Added = std::variant<int, FolderWatches::Refusal>;
    m_workers->run<Added>(
        folder, [descriptor, folder] { return FolderWatches::add(*descriptor, folder); },
        [self, generation](Added added, bool isLate) {
            if (!self)
                return;
            self->m_isAddingWatch = false;
            // m_watch stays -1 after a refusal, and the next read() asks again.
            if (isLate || !std::holds_alternative<int>(added))
                return;
            if (generation != self->m_generation) {
                // setFolder() could not add a watch while this request was under way, so the new
                // folder gets its watch now.
                self->watchFolder();
                return;
            }
            self->m_watch = std::get<int>(added);
        },
        [self] {
            if (self)
                self->m_isAddingWatch = false;
        });
}

void SharedFolder::onEvents(const QList<FolderWatches::Event>& events) {
    const QString own = MachineFile::fileName(m_self.id);
    for (const FolderWatches::Event& event : events) {
        // Events of a former folder's watch may still arrive.
        if (event.watch != m_watch)
            continue;
        if (event.isWatchGone || event.isAboutFolder) {
            // Watched again at the next reading, should the folder be back.
            if (event.isWatchGone)
                m_watch = -1;
            m_quiet->start();
            continue;
        }
        // Our own writes, temporary files and what is not a machine change nothing we count.
        if (event.name != own && MachineFile::mayHoldMachine(event.name))
            m_quiet->start();
    }
}
