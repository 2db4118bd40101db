#include "views/FolderOpener.h"

#include "platform/BlockingCall.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Answers whether the path is a folder, as a BlockingCall: one stuck on a hung mount is given
// up and never waited for, not even at the program's exit. None when too many calls are stuck.
std::optional<std::pair<QFuture<bool>, BlockingCall>>
checkAside(const std::function<bool(const QString&)>& isFolder, const QString& path) {
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    BlockingCall call(path, [promise, isFolder, path] {
        promise->addResult(isFolder(path));
        promise->finish();
    });
    if (!call.isStarted())
        return std::nullopt;
    return std::pair(std::move(future), std::move(call));
}

} // namespace

FolderOpener::Desktop FolderOpener::systemDesktop() {
    return {.isFolder = [](const QString& path) { return QFileInfo(path).isDir(); },
            .opener = QStringLiteral("xdg-open")};
}

FolderOpener::FolderOpener(QObject* parent)
    : QObject(parent)
    , m_desktop(systemDesktop()) {}

void FolderOpener::open(const QString& path) {
    // Decided from the text alone; the folder itself is not touched here.
    if (!QDir::isAbsolutePath(path))
        return;
    if (const auto pending = m_checking.constFind(path); pending != m_checking.cend()) {
        if (*pending)
            Q_EMIT problem(notResponding());
        return;
    }
    std::optional<std::pair<QFuture<bool>, BlockingCall>> check =
        checkAside(m_desktop.isFolder, path);
    if (!check) {
        Q_EMIT problem(notResponding());
        return;
    }
    m_checking.insert(path, false);
    auto* watcher = new QFutureWatcher<bool>(this);
    auto* deadline = new QTimer(watcher);
    deadline->setSingleShot(true);
    // Given up at the deadline: its thread is stranded until the folder answers.
    auto call = std::make_shared<BlockingCall>(std::move(check->second));
    connect(deadline, &QTimer::timeout, this, [this, path, call] {
        call->giveUp();
        m_checking[path] = true;
        Q_EMIT problem(notResponding());
    });
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, deadline, path] {
        // An answer after the user was told it hangs comes too late to act on.
        const bool inTime = deadline->isActive();
        deadline->stop();
        const bool exists = watcher->future().resultCount() > 0 && watcher->result();
        watcher->deleteLater();
        if (inTime && exists)
            reveal(path);
        else
            m_checking.remove(path);
    });
    watcher->setFuture(check->first);
    deadline->start(m_patience);
}

QString FolderOpener::notResponding() {
    return tr("The folder does not respond; it may be on a drive that is not connected.");
}

void FolderOpener::reveal(const QString& path) {
    const QString folder = QDir::cleanPath(path);
    // The opener starts whatever the desktop names and fails only later when nothing can show
    // a folder, so only its exit status tells. It is waited for here, through the event loop.
    auto* process = new QProcess(this);
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    process->setProgram(m_desktop.opener);
    process->setArguments({QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const auto answer = [this, process, deadline, path, folder](bool shown) {
        if (!deadline->isActive())
            return;
        deadline->stop();
        m_checking.remove(path);
        if (shown)
            Q_EMIT opened(folder);
        else
            copyInstead(folder);
    };
    connect(process, &QProcess::finished, this,
            [process, answer](int exitCode, QProcess::ExitStatus status) {
                answer(status == QProcess::NormalExit && exitCode == 0);
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, this,
            [process, answer](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                answer(false);
                process->deleteLater();
            });
    // Still running: left to finish by itself, and deleted when it does.
    connect(deadline, &QTimer::timeout, this, [this, path, folder] {
        m_checking.remove(path);
        Q_EMIT opened(folder);
    });
    deadline->start(m_openerPatience);
    process->start();
}

void FolderOpener::copyInstead(const QString& folder) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(folder);
    Q_EMIT problem(tr("No file manager could open the folder; its path is copied to the "
                      "clipboard."));
}
