#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>

// Opens a repository's folder in the file manager. Whether the folder is there is asked off the
// GUI thread, as a folder on a hung mount never answers; only an existing folder is handed on,
// as a file URL, since a path from a repository's settings is not trusted to be one. Without a
// file manager the path goes to the clipboard instead, and the user is told.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPatience{2000};

    explicit FolderOpener(QObject* parent = nullptr);

    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    // Nothing happens for a folder that is gone.
    void open(const QString& path);

Q_SIGNALS:
    // The folder was handed to the file manager.
    void opened(const QString& path);
    // What went wrong, in words for the user.
    void problem(const QString& text);

private:
    static QString notResponding();
    void reveal(const QString& path);

    std::chrono::milliseconds m_patience = defaultPatience;
    // Folders whose check has not come back: one that hangs is not asked again.
    QSet<QString> m_checking;
};
