// Saves AppSettings over and over, for scripts/soak to kill at random moments.
//
//   tallowick_soak_settings_writer init FILE         writes generation 0 of every key
//   tallowick_soak_settings_writer write FILE N      saves on after the first N saves
//   tallowick_soak_settings_writer check FILE N...   prints the first state N the file holds
//
// Save n (counted from 1) gives key (n - 1) % 7 the value of generation (n - 1) / 7 + 1, in
// the order of the keys below, so the file after n saves is known. Each save is announced
// ("begin n") and reported ("done n") on standard output, unbuffered.

#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

namespace {

constexpr int keyCount = 7;
const QString otherComponentsKey = QStringLiteral("lastStreakRiskNotification");
const QDateTime epoch = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

QList<TrackedRepository> repositoriesOf(qint64 generation) {
    QList<TrackedRepository> list;
    for (int i = 0; i <= generation % 5; ++i) {
        const QString name = QStringLiteral("repo%1").arg(i);
        const QString path = QStringLiteral("/soak/g%1/%2").arg(generation).arg(name);
        list.append({QUuid::createUuidV5(QUuid(), path), path, name, i % 2 == 0, false});
    }
    return list;
}

QList<WatchedFolder> foldersOf(qint64 generation) {
    const QString path = QStringLiteral("/soak/g%1").arg(generation);
    return {{QUuid::createUuidV5(QUuid(), path), path, QStringLiteral("g%1").arg(generation), true,
             int(generation % 5) + 1}};
}

// The value of each key in a generation, and whether the settings hold it.
bool holds(const AppSettings& settings, int key, qint64 generation) {
    switch (key) {
    case 0:
        return settings.refreshInterval() == double(60 + generation);
    case 1:
        return settings.trackedRepositories() == repositoriesOf(generation);
    case 2:
        return settings.watchedFolders() == foldersOf(generation);
    case 3:
        return settings.autoDiscoveryEnabled() == (generation % 2 == 0);
    case 4:
        return settings.showStreakInMenuBar() == (generation % 3 != 0);
    case 5:
        return settings.notifyOnStreakRisk() == (generation % 2 == 1);
    case 6:
        return settings.lastAutoDiscoveryScan() == epoch.addSecs(generation);
    }
    return false;
}

void assign(AppSettings& settings, int key, qint64 generation) {
    switch (key) {
    case 0:
        return settings.setRefreshInterval(double(60 + generation));
    case 1:
        return settings.setTrackedRepositories(repositoriesOf(generation));
    case 2:
        return settings.setWatchedFolders(foldersOf(generation));
    case 3:
        return settings.setAutoDiscoveryEnabled(generation % 2 == 0);
    case 4:
        return settings.setShowStreakInMenuBar(generation % 3 != 0);
    case 5:
        return settings.setNotifyOnStreakRisk(generation % 2 == 1);
    case 6:
        return settings.setLastAutoDiscoveryScan(epoch.addSecs(generation));
    }
}

// The generation key holds after the first n saves.
qint64 generationAfter(qint64 n, int key) {
    return n / keyCount + (key < n % keyCount ? 1 : 0);
}

// Why the file does not hold the state after the first n saves, or an empty text.
QString differenceFrom(const QString& file, qint64 n) {
    DefaultsStore store(file, DefaultsStore::Mode::ReadOnly);
    if (store.isUnreadable())
        return QStringLiteral("the file is not a JSON object");
    for (const char* key :
         {"trackedRepositories", "watchedFolders", "autoDiscoveryEnabled", "refreshInterval",
          "showStreakInMenuBar", "notifyOnStreakRisk", "lastAutoDiscoveryScan"}) {
        if (!store.contains(QLatin1String(key)))
            return QStringLiteral("key %1 is missing").arg(QLatin1String(key));
    }
    if (!store.dateValue(otherComponentsKey))
        return QStringLiteral("another component's key was dropped");
    const AppSettings settings(store);
    for (int key = 0; key < keyCount; ++key) {
        if (!holds(settings, key, generationAfter(n, key)))
            return QStringLiteral("key %1 does not hold generation %2")
                .arg(key)
                .arg(generationAfter(n, key));
    }
    return {};
}

int init(const QString& file) {
    DefaultsStore store(file);
    store.setDate(otherComponentsKey, epoch);
    AppSettings settings(store);
    for (int key = 0; key < keyCount; ++key)
        assign(settings, key, 0);
    return store.sync() ? 0 : 1;
}

int write(const QString& file, qint64 start) {
    DefaultsStore store(file);
    AppSettings settings(store);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("ready %lld\n", static_cast<long long>(start));
    for (qint64 n = start + 1;; ++n) {
        std::printf("begin %lld\n", static_cast<long long>(n));
        const int key = int((n - 1) % keyCount);
        assign(settings, key, generationAfter(n, key));
        std::printf("done %lld\n", static_cast<long long>(n));
    }
}

// Prints the first of the candidate states the file holds.
int check(const QString& file, const QList<qint64>& candidates) {
    QStringList differences;
    for (const qint64 n : candidates) {
        const QString difference = differenceFrom(file, n);
        if (difference.isEmpty()) {
            std::printf("state %lld\n", static_cast<long long>(n));
            return 0;
        }
        differences.append(QStringLiteral("not %1: %2").arg(n).arg(difference));
    }
    std::printf("error %s\n", qPrintable(differences.join(QStringLiteral("; "))));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const QString file = arguments.value(2);
    QList<qint64> states;
    for (const QString& argument : arguments.mid(3))
        states.append(argument.toLongLong());
    if (mode == QLatin1String("init") && states.isEmpty())
        return init(file);
    if (mode == QLatin1String("write") && states.size() == 1)
        return write(file, states.first());
    if (mode == QLatin1String("check") && !states.isEmpty())
        return check(file, states);
    std::fputs("usage: tallowick_soak_settings_writer init FILE | write FILE N | check FILE N...\n",
               stderr);
    return 2;
}
