/*
 * Turns start at login on and off by writing or removing one desktop entry file, and reads that
 * file back to tell which it is. The constructor settles the file and the program; registerApp()
 * writes the text that contents() builds for them. No state is cached, so status() sees a change
 * made by another program at its next call.
 */
#include "platform/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An Exec argument in double quotes escapes ", `, $ and \ with a backslash; the value as a
// whole escapes \ again and a literal % is written %%.
QString quotedExecArgument(const QString& path) {
    // Two layers of escaping, in this order: first the quoted argument, then the value as a whole.
    // A $ becomes \$ and then \\$, and one backslash in the path ends up as four. Line breaks and
    // tabs come last, since the backslash they add must not be doubled.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString value = u'"' + quoted + u'"';
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'%', QStringLiteral("%%"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    value.replace(u'\r', QStringLiteral("\\r"));
    return value;
}

bool isHidden(const QByteArray& contents) {
    bool inMainGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // Each group header sets the flag anew, so a Hidden key under another group, such as an
        // action, does not count.
        if (line.startsWith('['))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.startsWith("Hidden")) {
            const qsizetype equals = line.indexOf('=');
            // The key is compared whole because the prefix test also lets longer names through,
            // such as HiddenX. The first exact match decides, and its value must be lower-case
            // "true".
            if (equals > 0 && line.left(equals).trimmed() == "Hidden")
                return line.mid(equals + 1).trimmed() == "true";
        }
    }
    return false;
}

} // namespace

// An empty executablePath selects the default, which asks QCoreApplication for the running
// program, so the application object must exist by then.
AutostartEntry::AutostartEntry(QString filePath, QString executablePath)
    : m_filePath(std::move(filePath))
    , m_executablePath(executablePath.isEmpty()
                           ? programToStart(QCoreApplication::applicationFilePath())
                           : std::move(executablePath)) {}

QString AutostartEntry::programToStart(const QString& runningProgram,
                                       const QString& installedProgram) {
    const QFileInfo installed(installedProgram);
    return installed.isFile() && installed.isExecutable() ? installedProgram : runningProgram;
}

QString AutostartEntry::installedProgramPath() {
    return QStringLiteral(TALLOWICK_INSTALLED_PROGRAM);
}

QString AutostartEntry::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tallowick.desktop");
}

QByteArray AutostartEntry::contents(const QString& executablePath) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tallowick\n"
                                        "Comment=Keeps your daily commit streak in view\n"
                                        "Exec=%1\n"
                                        "Icon=tallowick\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "X-GNOME-Autostart-Delay=5\n"
                                        "X-KDE-autostart-after=panel\n"
                                        "X-LXQt-Need-Tray=true\n")
                             .arg(quotedExecArgument(executablePath));
    return text.toUtf8();
}

AutostartService::Status AutostartEntry::status() const {
    const QFileInfo info(m_filePath);
    // exists() follows symbolic links, so a link whose target is gone reads as not registered.
    if (!info.exists())
        return Status::NotRegistered;
    QFile file(m_filePath);
    // A sane entry is a few hundred bytes; anything else is not one of ours to read.
    if (!info.isFile() || info.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return Status::NotRegistered;
    return isHidden(file.readAll()) ? Status::NotRegistered : Status::Enabled;
}

std::optional<Error> AutostartEntry::registerApp() {
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{QStringLiteral("cannot create %1").arg(folder)};
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Error{file.errorString()};
    // The result is not checked here because QSaveFile remembers a failed write and commit() then
    // fails. Until commit() succeeds, an earlier entry stays in place whole; afterwards the new
    // text has replaced it, along with any Hidden=true.
    file.write(contents(m_executablePath));
    if (!file.commit())
        return Error{file.errorString()};
    return std::nullopt;
}

std::optional<Error> AutostartEntry::unregisterApp() {
    const QFileInfo info(m_filePath);
    // An entry already absent counts as success. The link test catches a dangling symbolic link,
    // for which exists() is false although there is still something to remove.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QFile file(m_filePath);
    if (!file.remove())
        return Error{file.errorString()};
    return std::nullopt;
}
