#include "git/RepositoryState.h"

#include "git/GitFolders.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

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

RepositoryStateReader::RepositoryStateReader(std::chrono::milliseconds deadline,
                                             const CancelSignal* cancel)
    : m_deadline(deadline)
    , m_cancel(cancel) {}

std::optional<RepositoryState>
RepositoryStateReader::read(const RepositoryState::Location& location) {
    start(location);
    return finish();
}

void RepositoryStateReader::start(const RepositoryState::Location& location) {
    m_started = std::chrono::steady_clock::now();
    m_call = BlockingCall();
    m_answer.reset();
    // Another read would only be stranded beside the last one.
    if (BlockingCall::isStranded(location.path))
        return;
    // Shared with the call, which may outlive the reader.
    auto answer = std::make_shared<Answer>();
    m_call = BlockingCall(location.path,
                          [answer, location] { *answer = RepositoryState::read(location); });
    if (m_call.isStarted())
        m_answer = std::move(answer);
}

bool RepositoryStateReader::waitFor(std::chrono::milliseconds wait) {
    if (!m_call.isStarted())
        return true;
    return m_call.waitUntil(
        std::min(std::chrono::steady_clock::now() + wait, m_started + m_deadline), m_cancel);
}

std::optional<RepositoryState> RepositoryStateReader::finish() {
    if (!m_answer)
        return std::nullopt;
    if (!m_call.waitUntil(m_started + m_deadline, m_cancel)) {
        // Stuck in the kernel: its thread serves again once the call returns.
        m_call.giveUp();
        m_answer.reset();
        return std::nullopt;
    }
    m_call = BlockingCall();
    const std::shared_ptr<Answer> answer = std::exchange(m_answer, nullptr);
    if (!answer->has_value())
        return std::nullopt;
    return std::optional<RepositoryState>(std::in_place, std::move(**answer));
}
