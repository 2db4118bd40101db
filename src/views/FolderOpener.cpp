#include "views/FolderOpener.h"

#include "platform/BlockingCall.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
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
            .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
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
        m_checking.remove(path);
        // An answer after the user was told it hangs comes too late to act on.
        const bool inTime = deadline->isActive();
        deadline->stop();
        const bool exists = watcher->future().resultCount() > 0 && watcher->result();
        watcher->deleteLater();
        if (inTime && exists)
            reveal(path);
    });
    watcher->setFuture(check->first);
    deadline->start(m_patience);
}

QString FolderOpener::notResponding() {
    return tr("The folder does not respond; it may be on a drive that is not connected.");
}

void FolderOpener::reveal(const QString& path) {
    const QString folder = QDir::cleanPath(path);
    if (m_desktop.openUrl(QUrl::fromLocalFile(folder))) {
        Q_EMIT opened(folder);
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(folder);
    Q_EMIT problem(tr("No file manager could open the folder; its path is copied to the "
                      "clipboard."));
}
