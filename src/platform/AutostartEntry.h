#pragma once

#include "platform/AutostartService.h"

#include <QString>

// Start at login through the XDG Autostart entry $XDG_CONFIG_HOME/autostart/tallowick.desktop.
// The entry is enabled when it is a readable file without Hidden=true, as session managers read it.
class AutostartEntry : public AutostartService {
public:
    // executablePath is what the entry starts (programToStart() by default).
    explicit AutostartEntry(QString filePath = defaultFilePath(), QString executablePath = {});

    static QString defaultFilePath();
    // The installed program when there is one, so that an entry made from a build folder does
    // not start a build that will be gone; otherwise the running one.
    static QString programToStart(const QString& runningProgram,
                                  const QString& installedProgram = installedProgramPath());
    // Where `cmake --install` puts the program.
    static QString installedProgramPath();
    // The entry's text for an executable: the path quoted and escaped as the desktop-entry
    // format asks, so spaces, quotes, '%' or '$' in it start exactly that file.
    static QByteArray contents(const QString& executablePath);

    const QString& filePath() const { return m_filePath; }

    Status status() const override;
    std::optional<Error> registerApp() override;
    std::optional<Error> unregisterApp() override;

private:
    QString m_filePath;
    QString m_executablePath;
};
