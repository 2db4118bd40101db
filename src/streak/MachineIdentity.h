#pragma once

#include <QString>

// Who this engine is among the machines of the shared folder. The id stays the same for as long
// as the system's machine id, the user and the settings file do: two settings files on one
// machine are two engines with repositories of their own, and must not write over each other's
// file. It is a hash, so the folder learns none of the three.
struct MachineIdentity {
    QString id;
    QString displayName;

    // machineId: the system's (/etc/machine-id); the host name stands in where there is none.
    static MachineIdentity of(const QString& machineId, const QString& hostName, uint userId,
                              const QString& settingsFile);
    static MachineIdentity current(const QString& settingsFile);
};
