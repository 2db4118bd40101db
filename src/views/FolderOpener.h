#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// Opens a repository's folder in the file manager. Whether the folder is there is asked off the
// GUI thread, as a folder on a hung mount never answers; only an existing folder is handed on,
// as a file URL, since a path from a repository's settings is not trusted to be one. The
// opener program's exit status says whether a file manager took it: without one the path goes
// to the clipboard instead, and the user is told.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPatience{2000};
    // An opener still running by then is the file manager itself, in the foreground.
    static constexpr std::chrono::milliseconds defaultOpenerPatience{10'000};

    // What the opener asks of the system.
    struct Desktop {
        // Runs on a thread of its own, so it may block as long as the folder does.
        std::function<bool(const QString&)> isFolder;
        // Started without a shell with the folder's URL as its one argument; exit status 0
        // means the folder is shown. Found on PATH unless absolute.
        QString opener;
    };
    static Desktop systemDesktop();

    explicit FolderOpener(QObject* parent = nullptr);

    void setDesktop(Desktop desktop) { m_desktop = std::move(desktop); }
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    void setOpenerPatience(std::chrono::milliseconds patience) { m_openerPatience = patience; }
    // Nothing happens for a folder that is gone.
    void open(const QString& path);
    // The folder's check, or the opener, has not answered yet.
    bool isChecking(const QString& path) const { return m_checking.contains(path); }

Q_SIGNALS:
    // The folder was handed to the file manager.
    void opened(const QString& path);
    // What went wrong, in words for the user.
    void problem(const QString& text);

private:
    static QString notResponding();
    void reveal(const QString& path);
    void copyInstead(const QString& folder);

    Desktop m_desktop;
    std::chrono::milliseconds m_patience = defaultPatience;
    std::chrono::milliseconds m_openerPatience = defaultOpenerPatience;
    // Folders whose check has not come back, and whether it is overdue: a folder that hangs
    // is not asked again until it answers.
    QHash<QString, bool> m_checking;
};
