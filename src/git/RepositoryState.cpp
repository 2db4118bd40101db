#include "git/RepositoryState.h"

#include "git/GitFolders.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// A loose or symbolic ref is one line; anything longer is not git's.
constexpr qsizetype refFileLimit = 4096;

class Digest {
public:
    // Which file system object a folder is: one deleted and made again (a repository cloned
    // anew) differs. Its times are left out, as every file made in it changes them.
    void folder(const QString& path) {
        struct stat st {};
        const bool found = named(path, st);
        add(found ? st.st_dev : 0, found ? st.st_ino : 0, found ? st.st_mode & S_IFMT : 0);
    }

    // A file git rewrites whole (a new file renamed into place): its identity, size and times.
    void file(const QString& path) {
        struct stat st {};
        if (!named(path, st))
            return add(0);
        add(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    }

    // A ref file's text: the commit it names or the ref it points to. Only a regular file is
    // read, and never waited on: a FIFO planted in a repository opens and reads as nothing.
    QByteArray ref(const QString& path) {
        m_bytes.append(QFile::encodeName(path)).append('\0');
        const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                                 O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        QByteArray text;
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            text.resize(refFileLimit);
            const ssize_t size = ::read(fd.get(), text.data(), size_t(text.size()));
            text.resize(size > 0 ? qsizetype(size) : 0);
        }
        m_bytes.append(fd ? "+" : "-").append(text).append('\0');
        return text.trimmed();
    }

    QByteArray take() { return std::move(m_bytes); }

private:
    bool named(const QString& path, struct stat& st) {
        m_bytes.append(QFile::encodeName(path)).append('\0');
        return ::stat(QFile::encodeName(path).constData(), &st) == 0;
    }
    template <typename... Numbers> void add(Numbers... numbers) {
        ((m_bytes.append(QByteArray::number(qint64(numbers))).append(' ')), ...);
        m_bytes.append('\n');
    }

    QByteArray m_bytes;
};

// The ref a symbolic ref's text points to, as the path of its loose file below commonDir; none
// for a commit id or anything that would lead out of refs/.
std::optional<QString> targetFile(const QByteArray& text, const QString& commonDir) {
    return GitFolders::symbolicRefFile(QString::fromUtf8(text), commonDir);
}

// A ref, and the refs it leads to as a symbolic ref ("main" naming "team/trunk"), as far as git
// follows them.
QByteArray followRef(Digest& digest, const QString& file, const QString& commonDir) {
    const QByteArray first = digest.ref(file);
    QByteArray text = first;
    for (int depth = 0; depth < GitFolders::symbolicRefDepth; ++depth) {
        const std::optional<QString> next = targetFile(text, commonDir);
        if (!next)
            break;
        text = digest.ref(*next);
    }
    return first;
}

} // namespace

std::optional<RepositoryState> RepositoryState::read(const Location& location) {
    QString gitDirectory = location.gitDirectory;
    if (gitDirectory.isEmpty()) {
        const std::optional<GitFolders> named = GitFolders::of(location.path);
        if (!named)
            return std::nullopt;
        // As git names it, links resolved, so that the state holds for git's answer.
        gitDirectory = QFileInfo(named->gitDir).canonicalFilePath();
        if (gitDirectory.isEmpty())
            return std::nullopt;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(gitDirectory).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    const GitFolders folders = GitFolders::ofGitDir(gitDirectory);
    const QString& commonDir = folders.commonDir;

    Digest digest;
    // Which repository the folder leads to: a `.git` made, replaced or pointed elsewhere.
    digest.folder(location.path);
    digest.folder(location.path + QStringLiteral("/.git"));
    digest.ref(location.path + QStringLiteral("/.git"));
    digest.folder(folders.gitDir);
    digest.folder(commonDir);
    // HEAD, and the branch it names (for a repository on neither main nor master).
    followRef(digest, folders.gitDir + QStringLiteral("/HEAD"), commonDir);
    followRef(digest, commonDir + QStringLiteral("/refs/heads/main"), commonDir);
    followRef(digest, commonDir + QStringLiteral("/refs/heads/master"), commonDir);
    // The remote's HEAD, what it points to, and where that branch's name leads as git looks it
    // up: a local branch first.
    const QByteArray remoteHead =
        followRef(digest, commonDir + QStringLiteral("/refs/remotes/origin/HEAD"), commonDir);
    if (const auto target = targetFile(remoteHead, commonDir)) {
        const QString prefix = commonDir + QStringLiteral("/refs/remotes/origin/");
        if (target->startsWith(prefix)) {
            const QString name = target->mid(prefix.size());
            for (const char* place : {"/refs/heads/", "/refs/tags/", "/refs/", "/refs/remotes/"})
                followRef(digest, commonDir + QLatin1StringView(place) + name, commonDir);
            followRef(digest,
                      commonDir + QStringLiteral("/refs/remotes/") + name + QStringLiteral("/HEAD"),
                      commonDir);
        }
    }
    // Every ref that is not loose, and where a shallow history ends.
    digest.file(commonDir + QStringLiteral("/packed-refs"));
    digest.file(commonDir + QStringLiteral("/shallow"));

    RepositoryState state;
    state.m_gitDirectory = gitDirectory;
    state.m_digest = digest.take();
    return state;
}

struct RepositoryStateReader::Worker {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    std::optional<RepositoryState::Location> question;
    std::optional<std::optional<RepositoryState>> answer;
    bool isStopped = false;

    // Holds its own share of the worker, which the reader may have given up.
    static void serve(std::shared_ptr<Worker> self) {
        std::unique_lock lock(self->mutex);
        while (true) {
            self->asked.wait(lock, [&] { return self->isStopped || self->question; });
            if (self->isStopped)
                return;
            const RepositoryState::Location location = *std::exchange(self->question, {});
            lock.unlock();
            std::optional<RepositoryState> state = RepositoryState::read(location);
            lock.lock();
            self->answer.emplace(std::move(state));
            self->answered.notify_all();
        }
    }

    void stop() {
        const std::lock_guard lock(mutex);
        isStopped = true;
        asked.notify_all();
    }
};

RepositoryStateReader::RepositoryStateReader(std::chrono::milliseconds deadline)
    : m_deadline(deadline) {}

RepositoryStateReader::~RepositoryStateReader() {
    if (m_worker)
        m_worker->stop();
}

std::optional<RepositoryState>
RepositoryStateReader::read(const RepositoryState::Location& location) {
    start(location);
    return finish();
}

void RepositoryStateReader::start(const RepositoryState::Location& location) {
    if (!m_worker) {
        m_worker = std::make_shared<Worker>();
        std::thread(&Worker::serve, m_worker).detach();
    }
    m_started = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_worker->mutex);
    m_worker->answer.reset();
    m_worker->question = location;
    m_worker->asked.notify_all();
}

bool RepositoryStateReader::waitFor(std::chrono::milliseconds wait) {
    if (!m_worker)
        return true;
    std::unique_lock lock(m_worker->mutex);
    return m_worker->answered.wait_for(lock, wait, [&] { return m_worker->answer.has_value(); });
}

std::optional<RepositoryState> RepositoryStateReader::finish() {
    if (!m_worker)
        return std::nullopt;
    std::unique_lock lock(m_worker->mutex);
    if (!m_worker->answered.wait_until(lock, m_started + m_deadline,
                                       [&] { return m_worker->answer.has_value(); })) {
        // Stuck in the kernel: it stops once its call returns.
        m_worker->isStopped = true;
        lock.unlock();
        m_worker.reset();
        return std::nullopt;
    }
    std::optional<RepositoryState> state = std::move(*m_worker->answer);
    m_worker->answer.reset();
    return state;
}
