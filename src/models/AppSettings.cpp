/*
 * Holds the settings in memory as one Values object and mirrors them in a DefaultsStore. A static
 * table ties stored keys to members of Values and their change signals, and the member's type
 * picks the readValue and writeValue overloads. The constructor loads and then saves; later,
 * setters publish a new value and write the table back. When the store reports reloaded keys,
 * values travel the other way, from store to memory and then to listeners. A key with unusable
 * content is remembered with the value in use, so that saving leaves that content alone until the
 * setting changes.
 */
#include "models/AppSettings.h"

#include "models/RecordList.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/Published.h"

#include <QDir>

#include <algorithm>
#include <variant>

namespace {

// Absent and Unusable both leave the caller's value untouched. They differ in what follows:
// Unusable makes load() and applyReloaded() set the file aside and save() protect the key, while
// Absent counts as an ordinary default.
enum class Read { Absent, Used, Unusable };

// A key that is present but holds nothing usable is Unusable; the default stays then.
template <typename T>
Read use(const DefaultsStore& store, const QString& key, std::optional<T> stored, T& value) {
    // Asked before looking at stored, because an empty optional alone cannot tell a missing key
    // from one with the wrong kind of content.
    if (!store.contains(key))
        return Read::Absent;
    if (!stored)
        return Read::Unusable;
    value = std::move(*stored);
    return Read::Used;
}

template <typename T>
Read readValue(const DefaultsStore& store, const QString& key, QList<T>& value) {
    const std::optional<QJsonArray> array = store.arrayValue(key);
    // Without an array this passes nullopt, and use() decides between Absent and Unusable by
    // whether the key exists.
    return use(store, key, array ? decodeList<T>(*array) : std::nullopt, value);
}

// A list of texts; any element of another type makes the whole list unusable.
Read readValue(const DefaultsStore& store, const QString& key, QStringList& value) {
    std::optional<QStringList> texts;
    if (const std::optional<QJsonArray> array = store.arrayValue(key)) {
        // Filled before the loop, so that an empty array reads as an empty list that is Used, not
        // as Unusable.
        texts.emplace();
        for (const QJsonValue& element : *array) {
            if (!element.isString()) {
                // For ["a", 5] the text "a" is already collected when 5 drops the list, so a
                // shortened list is not taken over and saved back.
                texts.reset();
                break;
            }
            texts->append(element.toString());
        }
    }
    return use(store, key, std::move(texts), value);
}

// Weekday names; one that names no weekday makes the whole set unusable.
Read readValue(const DefaultsStore& store, const QString& key, RestDays& value) {
    QStringList names;
    // The list overload reports why there are no names; calling use() with an empty optional gives
    // the same answer again, Absent or Unusable, and leaves value alone.
    if (readValue(store, key, names) != Read::Used)
        return use(store, key, std::optional<RestDays>(), value);
    return use(store, key, RestDays::fromNames(names), value);
}

Read readValue(const DefaultsStore& store, const QString& key, bool& value) {
    return use(store, key, store.boolValue(key), value);
}

// The only number is the refresh interval: one that is not positive is a readable value that
// simply leaves the default in place.
Read readValue(const DefaultsStore& store, const QString& key, double& value) {
    const std::optional<double> stored = store.doubleValue(key);
    // The negated comparison also refuses NaN, which is not greater than anything, along with 0
    // and -5. Answering Absent keeps such a number from setting the file aside.
    if (stored && !(*stored > 0))
        return Read::Absent;
    return use(store, key, stored, value);
}

Read readValue(const DefaultsStore& store, const QString& key, QDateTime& value) {
    return use(store, key, store.dateValue(key), value);
}

// A folder: only an absolute path is one; anything else is as good as none.
Read readValue(const DefaultsStore& store, const QString& key, QString& value) {
    const std::optional<QString> stored = store.stringValue(key);
    // A relative path such as "stats" ends here as Absent. A key that is present but gives no text
    // goes on to use() and comes out Unusable.
    if (stored && (stored->isEmpty() || !QDir::isAbsolutePath(*stored)))
        return Read::Absent;
    return use(store, key, stored, value);
}

// "HH:mm", as a person would write it in the file.
const QString reminderTimeFormat = QStringLiteral("HH:mm");

Read readValue(const DefaultsStore& store, const QString& key, QTime& value) {
    std::optional<QTime> time;
    if (const std::optional<QString> text = store.stringValue(key)) {
        // Text that does not fit the format, such as "25:00", parses to an invalid time; time then
        // stays empty and the key is Unusable.
        const QTime parsed = QTime::fromString(*text, reminderTimeFormat);
        if (parsed.isValid())
            time = parsed;
    }
    return use(store, key, time, value);
}

template <typename T>
void writeValue(DefaultsStore& store, const QString& key, const QList<T>& value) {
    store.setArray(key, encodeList(value));
}

// In Qt 6 QStringList is QList<QString>, so the template above matches it too. The plain function
// wins overload resolution, which keeps texts away from encodeList; the readValue pair works the
// same way.
void writeValue(DefaultsStore& store, const QString& key, const QStringList& value) {
    store.setArray(key, QJsonArray::fromStringList(value));
}

// No key for no folder: sharing is off.
void writeValue(DefaultsStore& store, const QString& key, const QString& value) {
    if (value.isEmpty())
        store.remove(key);
    else
        store.setString(key, value);
}

// No key for none, so a file that never had rest days stays as it was.
void writeValue(DefaultsStore& store, const QString& key, const RestDays& value) {
    if (value.isEmpty())
        store.remove(key);
    else
        store.setArray(key, QJsonArray::fromStringList(value.names()));
}

void writeValue(DefaultsStore& store, const QString& key, bool value) {
    store.setBool(key, value);
}

void writeValue(DefaultsStore& store, const QString& key, double value) {
    store.setDouble(key, value);
}

void writeValue(DefaultsStore& store, const QString& key, const QTime& value) {
    // Uses the format that readValue() parses, so a time without seconds survives a save and a
    // load unchanged.
    store.setString(key, value.toString(reminderTimeFormat));
}

void writeValue(DefaultsStore& store, const QString& key, const QDateTime& value) {
    // An invalid date is stored as no key at all, which the next load finds Absent.
    if (value.isValid())
        store.setDate(key, value);
    else
        store.remove(key);
}

// Appends an entry for each path no entry has yet, in order; answers the paths appended.
QStringList appendUntracked(QList<TrackedRepository>& repositories, const QStringList& paths,
                            bool isAutoDiscovered) {
    QSet<QString> known;
    for (const TrackedRepository& repository : std::as_const(repositories))
        known.insert(repository.path);
    QStringList added;
    for (const QString& path : paths) {
        if (known.contains(path))
            continue;
        // Marked at once, so a path given twice gets one entry: ["/a", "/a", "/b"] on an empty
        // list appends and answers "/a" and "/b".
        known.insert(path);
        repositories.append(TrackedRepository::create(path, isAutoDiscovered));
        added.append(path);
    }
    return added;
}

// Entries the user added stay even when validPaths lacks them; only discovered ones can go.
void removeOrphans(QList<TrackedRepository>& repositories, const QSet<QString>& validPaths) {
    repositories.removeIf([&](const TrackedRepository& entry) {
        return entry.isAutoDiscovered && !validPaths.contains(entry.path);
    });
}

} // namespace

// One entry per stored setting; loading, saving and reloading all walk this table.
struct AppSettings::Key {
    // The key in the store. Renaming one would leave the user's stored value unread and start that
    // setting at its default.
    QLatin1StringView name;
    // std::visit on this pointer settles the value's type at compile time. A setting of a new type
    // needs an alternative here and an overload each of readValue and writeValue.
    std::variant<QList<TrackedRepository> Values::*, QList<WatchedFolder> Values::*, bool Values::*,
                 double Values::*, QDateTime Values::*, QStringList Values::*, QTime Values::*,
                 RestDays Values::*, QString Values::*>
        member;
    // Emitted by applyReloaded(); the setters name their signals themselves.
    void (AppSettings::*changed)();
    // No key while the value is empty, so a file that never needed it stays as it was.
    bool omittedWhenEmpty = false;
};

std::span<const AppSettings::Key> AppSettings::keys() {
    // Static, so that the returned span stays valid after the call. The order of the entries is
    // also the order in which applyReloaded() emits.
    static const Key table[] = {
        {QLatin1StringView("trackedRepositories"), &Values::trackedRepositories,
         &AppSettings::trackedRepositoriesChanged},
        {QLatin1StringView("watchedFolders"), &Values::watchedFolders,
         &AppSettings::watchedFoldersChanged},
        {QLatin1StringView("autoDiscoveryEnabled"), &Values::autoDiscoveryEnabled,
         &AppSettings::autoDiscoveryEnabledChanged},
        {QLatin1StringView("refreshInterval"), &Values::refreshInterval,
         &AppSettings::refreshIntervalChanged},
        {QLatin1StringView("showStreakInMenuBar"), &Values::showStreakInMenuBar,
         &AppSettings::showStreakInMenuBarChanged},
        {QLatin1StringView("notifyOnStreakRisk"), &Values::notifyOnStreakRisk,
         &AppSettings::notifyOnStreakRiskChanged},
        {QLatin1StringView("lastAutoDiscoveryScan"), &Values::lastAutoDiscoveryScan,
         &AppSettings::lastAutoDiscoveryScanChanged},
        {QLatin1StringView("onlyMyCommits"), &Values::onlyMyCommits,
         &AppSettings::onlyMyCommitsChanged},
        {QLatin1StringView("myEmails"), &Values::myEmails, &AppSettings::myEmailsChanged},
        {QLatin1StringView("reminderTime"), &Values::reminderTime,
         &AppSettings::reminderTimeChanged},
        {QLatin1StringView("restDays"), &Values::restDays, &AppSettings::restDaysChanged},
        // Optional: older versions read past it.
        {QLatin1StringView("sharedFolder"), &Values::sharedFolder,
         &AppSettings::sharedFolderChanged, true},
        // Optional: older versions read past it.
        {QLatin1StringView("ignoredRepositories"), &Values::ignoredRepositories,
         &AppSettings::ignoredRepositoriesChanged, true},
    };
    return table;
}

// The store must outlive this object. load() has to come before save(), or the defaults would
// overwrite what the user stored.
AppSettings::AppSettings(DefaultsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store) {
    connect(&m_store, &DefaultsStore::keysReloaded, this, &AppSettings::applyReloaded);
    load();
    // Every start writes all settings back, so a first start leaves the defaults in the file.
    save();
}

AppSettings::~AppSettings() = default;

AppSettings& AppSettings::shared() {
    // Made on the first call, which therefore also loads and saves the settings.
    static AppSettings settings(DefaultsStore::shared());
    return settings;
}

QString AppSettings::filePath() const {
    return m_store.filePath();
}

void AppSettings::load() {
    // Starts true for a file that could not be read at all, which also keeps that case from
    // passing for a first start.
    bool unusable = m_store.isUnreadable();
    const auto held = keys();
    // Decided here because the constructor's save() writes keys right afterwards, and then none_of
    // would no longer hold.
    m_isFirstStart = !unusable && std::none_of(held.begin(), held.end(), [&](const Key& key) {
        return m_store.contains(QString(key.name));
    });
    for (const Key& key : keys()) {
        const QString name = key.name;
        std::visit(
            [&](auto member) {
                if (readValue(m_store, name, m_values.*member) != Read::Unusable)
                    return;
                m_hasUnusableValues = true;
                m_unusableKeys.insert(name);
                // Records the default now in use; save() compares against it to see whether the
                // setting has changed since.
                m_inUseForUnusable.*member = m_values.*member;
            },
            key.member);
    }
    unusable = unusable || m_hasUnusableValues;
    // The save that follows rewrites the file (all of it, when it could not be read): keep the
    // user's file first.
    if (unusable)
        m_store.setAsideCorruptFile();
}

// Works in two passes, values first and signals after. Table keys missing from names keep their
// values, and names outside the table are ignored.
void AppSettings::applyReloaded(const QStringList& names) {
    static const Values defaults;
    QList<void (AppSettings::*)()> changed;
    QStringList unusable;
    for (const Key& key : keys()) {
        const QString name = key.name;
        if (!names.contains(name))
            continue;
        std::visit(
            [&](auto member) {
                // A key the file no longer holds is back at its default, as at start.
                auto value = defaults.*member;
                // Reads into a copy, so m_values still holds the value in use when the answer is
                // Unusable.
                if (readValue(m_store, name, value) == Read::Unusable) {
                    unusable.append(name);
                    m_unusableKeys.insert(name);
                    m_inUseForUnusable.*member = m_values.*member;
                    return;
                }
                // The file now holds a usable value or none, so save() may write this key again,
                // even if the value turns out to be the same.
                m_unusableKeys.remove(name);
                if (value == m_values.*member)
                    return;
                m_values.*member = std::move(value);
                changed.append(key.changed);
            },
            key.member);
    }
    if (!unusable.isEmpty()) {
        // As at start, except that the value in use stays rather than the default; the file
        // keeps what was written there.
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1: %2 cannot be used; the settings in use stay")
                   .arg(m_store.filePath(), unusable.join(QStringLiteral(", ")));
        m_store.setAsideCorruptFile();
    }
    // Every value is in place before anyone hears, so a listener that assigns saves them all.
    for (const auto signal : std::as_const(changed))
        Q_EMIT(this->*signal)();
}

void AppSettings::save() {
    for (const Key& key : keys()) {
        const QString name = key.name;
        std::visit(
            [&](auto member) {
                const auto& value = m_values.*member;
                // Never the default over a value the user wrote and did not change here.
                if (m_unusableKeys.contains(name)) {
                    // Say "25:00" is stored as reminderTime and 20:00 is in use: saves leave
                    // "25:00" in the file until the time becomes, for example, 18:30, which then
                    // replaces it. Setting 20:00 again does not count as a change.
                    if (value == m_inUseForUnusable.*member)
                        return;
                    // Protection ends with the first change, so a later return to the recorded
                    // value is written as well.
                    m_unusableKeys.remove(name);
                }
                // Types such as bool and double have no isEmpty(), so the test must be compiled
                // out for them. Lists whose entry lacks the flag, such as trackedRepositories, are
                // written even when empty.
                if constexpr (requires { value.isEmpty(); }) {
                    if (key.omittedWhenEmpty && value.isEmpty()) {
                        m_store.remove(name);
                        return;
                    }
                }
                writeValue(m_store, name, value);
            },
            key.member);
    }
    m_store.sync();
}

// The setters share this order: save() writes what m_values holds, so the new value must be in
// place first. They save even when the value is equal to the old one.
void AppSettings::setTrackedRepositories(const QList<TrackedRepository>& repositories) {
    publish(*this, m_values.trackedRepositories, repositories,
            &AppSettings::trackedRepositoriesChanged);
    save();
}

void AppSettings::setWatchedFolders(const QList<WatchedFolder>& folders) {
    publish(*this, m_values.watchedFolders, folders, &AppSettings::watchedFoldersChanged);
    save();
}

void AppSettings::setAutoDiscoveryEnabled(bool enabled) {
    publish(*this, m_values.autoDiscoveryEnabled, enabled,
            &AppSettings::autoDiscoveryEnabledChanged);
    save();
}

void AppSettings::setRefreshInterval(double seconds) {
    publish(*this, m_values.refreshInterval, seconds, &AppSettings::refreshIntervalChanged);
    save();
}

void AppSettings::setShowStreakInMenuBar(bool show) {
    publish(*this, m_values.showStreakInMenuBar, show, &AppSettings::showStreakInMenuBarChanged);
    save();
}

void AppSettings::setNotifyOnStreakRisk(bool notify) {
    publish(*this, m_values.notifyOnStreakRisk, notify, &AppSettings::notifyOnStreakRiskChanged);
    save();
}

void AppSettings::setLastAutoDiscoveryScan(const QDateTime& when) {
    publish(*this, m_values.lastAutoDiscoveryScan, when,
            &AppSettings::lastAutoDiscoveryScanChanged);
    save();
}

void AppSettings::setOnlyMyCommits(bool only) {
    publish(*this, m_values.onlyMyCommits, only, &AppSettings::onlyMyCommitsChanged);
    save();
}

void AppSettings::setMyEmails(const QStringList& emails) {
    publish(*this, m_values.myEmails, emails, &AppSettings::myEmailsChanged);
    save();
}

// An invalid time becomes defaultReminderTime, and 21:45:30 becomes 21:45, so memory and file
// agree.
void AppSettings::setReminderTime(const QTime& time) {
    // Seconds would be written nowhere and come back as zero.
    const QTime minute = time.isValid() ? QTime(time.hour(), time.minute()) : defaultReminderTime;
    publish(*this, m_values.reminderTime, minute, &AppSettings::reminderTimeChanged);
    save();
}

void AppSettings::setRestDays(const RestDays& days) {
    publish(*this, m_values.restDays, days, &AppSettings::restDaysChanged);
    save();
}

// Anything but an absolute path, such as "stats" or an empty text, clears the folder, and save()
// then removes its key. "/srv/a/../b/" is kept as "/srv/b".
void AppSettings::setSharedFolder(const QString& folder) {
    publish(*this, m_values.sharedFolder,
            QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString(),
            &AppSettings::sharedFolderChanged);
    save();
}

void AppSettings::addRepository(const QString& path, bool isAutoDiscovered) {
    addRepositories(QStringList{path}, isAutoDiscovered);
}

void AppSettings::addRepositories(const QStringList& paths, bool isAutoDiscovered) {
    QList<TrackedRepository> repositories = m_values.trackedRepositories;
    // A path already tracked keeps its entry as it is, isAutoDiscovered included, whatever flag is
    // passed here.
    const bool added = !appendUntracked(repositories, paths, isAutoDiscovered).isEmpty();
    // For discovered paths the condition below stops before removeIf, so discovery does not
    // shorten the ignored list.
    QStringList ignored = m_values.ignoredRepositories;
    // The user chose these folders; an earlier removal does not stand against that.
    const bool letIn = !isAutoDiscovered && ignored.removeIf([&](const QString& path) {
        return paths.contains(path);
    }) > 0;
    if (letIn)
        publish(*this, m_values.ignoredRepositories, std::move(ignored),
                &AppSettings::ignoredRepositoriesChanged);
    if (added)
        publish(*this, m_values.trackedRepositories, std::move(repositories),
                &AppSettings::trackedRepositoriesChanged);
    // One save covers both lists; when neither changed, the store is not touched.
    if (added || letIn)
        save();
}

void AppSettings::removeRepository(const TrackedRepository& repository) {
    QList<TrackedRepository> repositories = m_values.trackedRepositories;
    QStringList ignored = m_values.ignoredRepositories;
    // Entries match by id, and the path and flag come from the stored entry rather than the
    // argument, which may be an older copy. The predicate also collects the path to ignore while
    // it removes.
    repositories.removeIf([&](const TrackedRepository& entry) {
        if (entry.id != repository.id)
            return false;
        // Otherwise the next discovery run would bring it straight back.
        if (entry.isAutoDiscovered && !ignored.contains(entry.path))
            ignored.append(entry.path);
        return true;
    });
    // Published before the tracked list shrinks, so a listener reacting to the removal finds a
    // discovered path already ignored.
    if (ignored != m_values.ignoredRepositories)
        publish(*this, m_values.ignoredRepositories, std::move(ignored),
                &AppSettings::ignoredRepositoriesChanged);
    // Its save() writes the ignored list too.
    setTrackedRepositories(repositories);
}

void AppSettings::setIgnoredRepositories(const QStringList& paths) {
    publish(*this, m_values.ignoredRepositories, paths, &AppSettings::ignoredRepositoriesChanged);
    save();
}

// Does not track the folder again by itself; a later applyDiscoveryRun() that finds the path adds
// it. A path that was not ignored causes neither a signal nor a save.
void AppSettings::stopIgnoring(const QString& path) {
    QStringList ignored = m_values.ignoredRepositories;
    if (ignored.removeAll(path) > 0)
        setIgnoredRepositories(ignored);
}

// A path already watched keeps its depth: adding "/src" with 5 over an entry with 3 changes
// nothing. Paths compare as text, so "/src" and "/src/" are two folders.
void AppSettings::addWatchedFolder(const QString& path, int maxDepth) {
    for (const WatchedFolder& folder : std::as_const(m_values.watchedFolders)) {
        if (folder.path == path)
            return;
    }
    QList<WatchedFolder> folders = m_values.watchedFolders;
    folders.append(WatchedFolder::create(path, maxDepth));
    setWatchedFolders(folders);
}

// Repositories discovered below the folder stay tracked here; dropping them is left to pruning or
// the next discovery run.
void AppSettings::removeWatchedFolder(const WatchedFolder& folder) {
    QList<WatchedFolder> folders = m_values.watchedFolders;
    folders.removeIf([&](const WatchedFolder& entry) { return entry.id == folder.id; });
    setWatchedFolders(folders);
}

// validPaths must name every discovered repository to keep: an empty set removes them all.
void AppSettings::pruneOrphanedAutoDiscoveredRepos(const QSet<QString>& validPaths) {
    QList<TrackedRepository> repositories = m_values.trackedRepositories;
    removeOrphans(repositories, validPaths);
    setTrackedRepositories(repositories);
}

// Merges one scan into the tracked list and answers the newly tracked paths. foundPaths must be
// the scan's complete result, because a discovered repository missing from it counts as gone.
QStringList AppSettings::applyDiscoveryRun(const QStringList& foundPaths,
                                           const QDateTime& scannedAt) {
    QList<TrackedRepository> repositories = m_values.trackedRepositories;
    QStringList wanted = foundPaths;
    wanted.removeIf(
        [&](const QString& path) { return m_values.ignoredRepositories.contains(path); });
    const QStringList added = appendUntracked(repositories, wanted, true);
    // Built from foundPaths rather than wanted, so a discovered entry whose path is also ignored
    // stays tracked while the scan finds it.
    QSet<QString> validPaths(foundPaths.cbegin(), foundPaths.cend());
    for (const TrackedRepository& repository : std::as_const(repositories)) {
        if (!repository.isAutoDiscovered)
            validPaths.insert(repository.path);
    }
    // With "/a" added by hand, "/b" and "/c" discovered, "/d" ignored and "/b", "/d", "/e" found,
    // "/e" is added and "/c" goes; "/a" and "/b" stay, and the answer is ["/e"].
    removeOrphans(repositories, validPaths);
    publish(*this, m_values.trackedRepositories, std::move(repositories),
            &AppSettings::trackedRepositoriesChanged);
    publish(*this, m_values.lastAutoDiscoveryScan, scannedAt,
            &AppSettings::lastAutoDiscoveryScanChanged);
    // One save after both publishes writes the list and the scan time together.
    save();
    return added;
}
