/*
 * Derives an engine's id by hashing the system's machine id, the user id and the settings file
 * path. current() gathers the system's values and passes them to of(), whose result depends on its
 * arguments alone.
 */
#include "streak/MachineIdentity.h"

#include "streak/MachineFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>

#include <unistd.h>

namespace {

QString systemMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(file.read(64)).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

} // namespace

MachineIdentity MachineIdentity::of(const QString& machineId, const QString& hostName, uint userId,
                                    const QString& settingsFile) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("tallowick machine\n");
    hash.addData((machineId.isEmpty() ? hostName : machineId).toUtf8());
    // The line breaks keep the parts apart: user 12 with path 3 must not hash like user 1 with
    // path 23.
    hash.addData("\n");
    hash.addData(QByteArray::number(userId));
    hash.addData("\n");
    hash.addData(settingsFile.toUtf8());
    QString name = hostName.left(MachineFile::maximumNameLength).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    // SHA-256 gives 64 hexadecimal digits; an id is the first 32.
    return {QString::fromLatin1(hash.result().toHex().left(32)), name};
}

MachineIdentity MachineIdentity::current(const QString& settingsFile) {
    return of(systemMachineId(), QSysInfo::machineHostName(), ::getuid(), settingsFile);
}
