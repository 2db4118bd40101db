#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// Opens a repository's folder in the file manager. Whether the folder is there is asked off the
// GUI thread, as a folder on a hung mount never answers; only an existing folder is handed on,
// as a file URL, since a path from a repository's settings is not trusted to be one. Without a
// file manager the path goes to the clipboard instead, and the user is told.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPatience{2000};

    // What the opener asks of the system.
    struct Desktop {
        // Runs on a thread of its own, so it may block as long as the folder does.
        std::function<bool(const QString&)> isFolder;
        // False where nothing could be started to show the folder.
        std::function<bool(const QUrl&)> openUrl;
    };
    static Desktop systemDesktop();

    explicit FolderOpener(QObject* parent = nullptr);

    void setDesktop(Desktop desktop) { m_desktop = std::move(desktop); }
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    // Nothing happens for a folder that is gone.
    void open(const QString& path);
    bool isChecking(const QString& path) const { return m_checking.contains(path); }

Q_SIGNALS:
    // The folder was handed to the file manager.
    void opened(const QString& path);
    // What went wrong, in words for the user.
    void problem(const QString& text);

private:
    static QString notResponding();
    void reveal(const QString& path);

    Desktop m_desktop;
    std::chrono::milliseconds m_patience = defaultPatience;
    // Folders whose check has not come back, and whether it is overdue: a folder that hangs
    // is not asked again until it answers.
    QHash<QString, bool> m_checking;
};
