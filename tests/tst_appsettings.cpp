/*
 * Checks that AppSettings and the JSON file behind it stay in step: what is loaded at start, what
 * an assignment writes back, and what becomes of a file that is broken, linked, read-only or
 * changed by another program. Each test works in a fresh temporary folder, makes a DefaultsStore
 * on the file's path and then an AppSettings on that store, so the store is destroyed last.
 * Results are checked on both sides, in the object and by parsing the file independently of the
 * store. Several tests delete the file after their setup, so that its reappearance proves a save
 * and its absence proves there was none. Expected values are looked up by property name.
 */
#include "TestEnvironment.h"
#include "models/AppSettings.h"
#include "models/RecordList.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

#include <sys/stat.h>

namespace {

// AppSettings has no property of this name. The tests look for the key after a save to prove that
// the settings are merged with what else the file holds and do not replace it.
const QString reminderKey = QStringLiteral("lastStreakRiskNotification");
const QString reminderValue = QStringLiteral("2026-12-17T18:00:00.000Z");

// The id is fixed, where TrackedRepository::create() would give a new one on each call. The same
// entry can therefore appear in the file, in the expected QVariant and in the expected JSON and
// still compare equal.
const TrackedRepository storedRepository{
    QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555")),
    QStringLiteral("/home/dev/app"), QStringLiteral("app"), false, true};
const WatchedFolder storedFolder{
    QUuid::fromString(QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA")),
    QStringLiteral("/home/dev"), QStringLiteral("dev"), true, 3};
// The 125 milliseconds make a loss of precision visible: a scan time stored in whole seconds would
// come back as 09:30:00.000 and fail the comparison.
const QDateTime storedScan(QDate(2026, 12, 18), QTime(9, 30, 0, 125), Qt::UTC);

// Every setting away from its default, plus a key another component owns.
QJsonObject nonDefaultObject() {
    // This is also exactly what a save writes for these values, since two tests compare the whole
    // file with it. Values must therefore be in the settings' own form, such as "07:45" for the
    // time and lower-case "sat" before "sun" for the days; another spelling would load but not
    // compare equal afterwards.
    QJsonObject object;
    object.insert(QStringLiteral("trackedRepositories"), encodeList(QList{storedRepository}));
    object.insert(QStringLiteral("watchedFolders"), encodeList(QList{storedFolder}));
    object.insert(QStringLiteral("autoDiscoveryEnabled"), false);
    object.insert(QStringLiteral("refreshInterval"), 60);
    object.insert(QStringLiteral("showStreakInMenuBar"), false);
    object.insert(QStringLiteral("notifyOnStreakRisk"), false);
    object.insert(QStringLiteral("lastAutoDiscoveryScan"), storedScan.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("onlyMyCommits"), true);
    // The second entry looks like a command-line option on purpose; it has to come back unchanged,
    // as plain text in the list.
    object.insert(QStringLiteral("myEmails"), QJsonArray{"me@work.example", "--all"});
    object.insert(QStringLiteral("reminderTime"), QStringLiteral("07:45"));
    object.insert(QStringLiteral("restDays"), QJsonArray{"sat", "sun"});
    object.insert(QStringLiteral("sharedFolder"), QStringLiteral("/home/dev/Sync/streak"));
    object.insert(QStringLiteral("ignoredRepositories"), QJsonArray{"/home/me/src/old"});
    object.insert(reminderKey, reminderValue);
    return object;
}

// The values nonDefaultObject() should load as, typed as the properties return them. A name that
// is not in the table gives an invalid QVariant, so a property added to AppSettings without an
// entry here fails the loops over settingNames() instead of being passed over.
QVariant storedValueOf(const char* property) {
    const QHash<QString, QVariant> values{
        {QStringLiteral("trackedRepositories"), QVariant::fromValue(QList{storedRepository})},
        {QStringLiteral("watchedFolders"), QVariant::fromValue(QList{storedFolder})},
        {QStringLiteral("autoDiscoveryEnabled"), false},
        {QStringLiteral("refreshInterval"), 60.0},
        {QStringLiteral("showStreakInMenuBar"), false},
        {QStringLiteral("notifyOnStreakRisk"), false},
        {QStringLiteral("lastAutoDiscoveryScan"), storedScan},
        {QStringLiteral("onlyMyCommits"), true},
        {QStringLiteral("myEmails"), QStringList{"me@work.example", "--all"}},
        {QStringLiteral("reminderTime"), QTime(7, 45)},
        {QStringLiteral("restDays"), QVariant::fromValue(RestDays{Qt::Saturday, Qt::Sunday})},
        {QStringLiteral("sharedFolder"), QStringLiteral("/home/dev/Sync/streak")},
        {QStringLiteral("ignoredRepositories"), QStringList{"/home/me/src/old"}},
    };
    return values.value(QString::fromLatin1(property));
}

// Used for more than a first start: a value that cannot be used and a setting that was cleared
// must both read as given here. An unknown name gives an invalid QVariant, as in storedValueOf().
QVariant defaultValueOf(const char* property) {
    const QHash<QString, QVariant> values{
        {QStringLiteral("trackedRepositories"), QVariant::fromValue(QList<TrackedRepository>())},
        {QStringLiteral("watchedFolders"), QVariant::fromValue(QList<WatchedFolder>())},
        {QStringLiteral("autoDiscoveryEnabled"), true},
        {QStringLiteral("refreshInterval"), 300.0},
        {QStringLiteral("showStreakInMenuBar"), true},
        {QStringLiteral("notifyOnStreakRisk"), true},
        {QStringLiteral("lastAutoDiscoveryScan"), QDateTime()},
        {QStringLiteral("onlyMyCommits"), false},
        {QStringLiteral("myEmails"), QStringList()},
        {QStringLiteral("reminderTime"), QTime(18, 0)},
        {QStringLiteral("restDays"), QVariant::fromValue(RestDays())},
        {QStringLiteral("sharedFolder"), QString()},
        {QStringLiteral("ignoredRepositories"), QStringList()},
    };
    return values.value(QString::fromLatin1(property));
}

QStringList settingNames() {
    QStringList names;
    // Starting at propertyOffset() leaves out what is inherited from QObject, such as objectName,
    // which is no setting and has no entry in the tables of expected values.
    const QMetaObject& meta = AppSettings::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names.append(QString::fromLatin1(meta.property(i).name()));
    return names;
}

// Every call makes new ids, so two calls with the same path give entries that do not compare
// equal. A test that compares whole entries later has to keep the list it passed in.
QList<TrackedRepository> repositoriesAt(const QStringList& paths, bool isAutoDiscovered) {
    QList<TrackedRepository> repositories;
    for (const QString& path : paths)
        repositories.append(TrackedRepository::create(path, isAutoDiscovered));
    return repositories;
}

// Reduces entries to their paths, in order, for comparisons where the application made the entries
// itself and the test cannot know their ids.
QStringList pathsOf(const QList<TrackedRepository>& repositories) {
    QStringList paths;
    for (const TrackedRepository& repository : repositories)
        paths.append(repository.path);
    return paths;
}

// Differs from storedRepository in its id, path, name and both flags, so neither entry can be
// taken for the other, whichever member is compared.
const TrackedRepository secondRepository{
    QUuid::fromString(QStringLiteral("22222222-2222-3333-4444-555555555555")),
    QStringLiteral("/srv/second"), QStringLiteral("second"), true, false};

using Assignment = std::function<void(AppSettings&)>;

// The running application as another program finds it.
struct RunningApp {
    // The temporary folder that holds the settings file; link targets are created in it and
    // described relative to it.
    QString folder;
    QString path;
    // Both are references to objects local to the running test, so an edit or a condition may use
    // them during the call but must not keep them after the test returns.
    DefaultsStore& store;
    AppSettings& settings;

    QString at(const QString& name) const { return folder + u'/' + name; }
};

// What another program does to the file (and, in a race, what the application does then).
using ExternalEdit = std::function<void(const RunningApp&)>;
// The state that shows the application has read the edit; none for an edit that races the
// application's own save.
using Seen = std::function<bool(const RunningApp&)>;

// The starting settings with other repositories and interval (undefined: the key removed).
QByteArray settingsWith(const QList<TrackedRepository>& repositories, const QJsonValue& interval) {
    // The interval may be any JSON value, not just a number: the text "soon" gives a file whose
    // repositories can be read and whose interval cannot.
    QJsonObject object = nonDefaultObject();
    object.insert(QStringLiteral("trackedRepositories"), encodeList(repositories));
    if (interval.isUndefined())
        object.remove(QStringLiteral("refreshInterval"));
    else
        object.insert(QStringLiteral("refreshInterval"), interval);
    return QJsonDocument(object).toJson();
}

// Built during static initialization, in the order of this file. It must stay below the stored
// repositories, folder, scan and reminder constants it is made from, or it would encode objects
// that are not constructed yet.
const QByteArray twoRepositories = settingsWith({storedRepository, secondRepository}, 60);

// As editors, sync tools and atomic writers do: a new file renamed over the old one.
void replaceFile(const QString& path, const QByteArray& bytes) {
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // is atomic: a reader finds the old content or the new, never a part. The path then leads to a
    // different file, so a watch that follows only the old one would miss it.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    // A failed check returns from this helper only. The test is marked as failed, but its function
    // carries on after the call.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // QFile::rename() refuses to replace an existing file, while the POSIX call does so in one
    // step. If the path is a link, the link itself is replaced and its target stays untouched.
    QCOMPARE(
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

void writeInPlace(const QString& path, const QByteArray& bytes) {
    // The file stays the same one and is emptied before the new bytes arrive, so a watcher can be
    // woken while it is still empty or incomplete. The bytes may sit in QFile's buffer until its
    // destructor closes the file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A link as "link to " and where it points below folder, a file as its text; null: nothing.
QString describe(const QString& path, const QString& folder) {
    // The link test must come first, because opening follows links: a link to a FIFO would block
    // in open() until a writer came, and a dangling link would look like no file at all. Here they
    // give "link to fifo" or "link to elsewhere.json" without the target being opened.
    const QFileInfo file(path);
    if (file.isSymLink())
        return QStringLiteral("link to ") + QDir(folder).relativeFilePath(file.symLinkTarget());
    QFile content(path);
    if (!content.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(content.readAll());
}

void replaceByLink(const QString& path, const QString& target) {
    // QFile::link() does not overwrite an existing name, so the old file has to go first. For a
    // moment there is no file at the path, which a watcher may notice. In link() the target comes
    // first and the name of the new link second.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(target, path));
}

} // namespace

// Lets the std::function types travel through addColumn() and QFETCH, which store values by
// metatype. The macro specializes a Qt template, so it has to stand outside the anonymous
// namespace and before the first function that uses the types as a column.
Q_DECLARE_METATYPE(ExternalEdit)
Q_DECLARE_METATYPE(Assignment)
Q_DECLARE_METATYPE(Seen)

class AppSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    // Qt Test calls this before every test function and again before each row of its data, so rows
    // never see each other's files.
    void init();

    void firstStartWritesDefaults_data();
    void firstStartWritesDefaults();
    void loadsStoredValuesAndWritesThemBack();
    void refreshIntervalNotPositiveFallsBack_data();
    void refreshIntervalNotPositiveFallsBack();
    void unreadableFileIsSetAside_data();
    void unreadableFileIsSetAside();
    void unusableValueIsSetAsideAndDefaulted_data();
    void unusableValueIsSetAsideAndDefaulted();
    void linkedFileStaysLinked_data();
    void linkedFileStaysLinked();
    void readOnlyLoadsButNeverWrites();
    void everyAssignmentNotifiesAndSaves_data();
    void everyAssignmentNotifiesAndSaves();
    void noValueRemovesItsKey_data();
    void noValueRemovesItsKey();
    void restDaysReadInAnyCase();
    void addRepository_data();
    void addRepository();
    void addRepositories_data();
    void addRepositories();
    void addWatchedFolderRefusesKnownPath();
    void removeById();
    void removeUnknownIdStillSaves();
    void prune_data();
    void prune();
    void externalEditIsNeverUndone_data();
    void externalEditIsNeverUndone();

private:
    // Replaces the settings file as a test's starting state; call it before the DefaultsStore is
    // made, so that the store finds the content at start-up.
    void writeFile(const QByteArray& bytes);
    void writeObject(const QJsonObject& object);
    QByteArray readFile(const QString& path) const;
    QJsonObject storedObject() const;
    // Fails when there is no file, so wrapping it in QVERIFY also proves that the setup before it
    // had saved.
    bool removeFile() const { return QFile::remove(m_path); }

    // Owns the folder on disk: destroying the QTemporaryDir deletes the folder with everything a
    // test left in it, including copies set aside and link targets.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void AppSettingsTest::init() {
    // The new folder is created before the assignment destroys the previous one, so the two cannot
    // share a name. The settings file itself is not made here; a test that writes none starts as
    // on a first run.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("defaults.json"));
}

void AppSettingsTest::writeFile(const QByteArray& bytes) {
    // WriteOnly alone truncates an existing file. The content reaches the disk when the QFile goes
    // out of scope at the end of the function, before any store opens it.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void AppSettingsTest::writeObject(const QJsonObject& object) {
    writeFile(QJsonDocument(object).toJson());
}

QByteArray AppSettingsTest::readFile(const QString& path) const {
    QFile file(path);
    // A file that is missing or cannot be opened reads as empty. In storedObject() this becomes an
    // empty object, so a save that did not happen shows up as a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject AppSettingsTest::storedObject() const {
    return QJsonDocument::fromJson(readFile(m_path)).object();
}

void AppSettingsTest::firstStartWritesDefaults_data() {
    // QByteArray() is null while QByteArray("") is empty but not null, and the test's isNull()
    // check relies on the difference to leave the file out or to create it empty. All four rows
    // count as a first start, not as a damaged file, so no copy is set aside.
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("blank file") << QByteArray(" \n");
    QTest::newRow("empty object") << QByteArray("{}");
}

void AppSettingsTest::firstStartWritesDefaults() {
    QFETCH(QByteArray, content);
    if (!content.isNull())
        writeFile(content);
    DefaultsStore store(m_path);
    // Construction alone has to write the defaults: no setter is called before the file is read
    // below.
    const AppSettings settings(store);

    for (const QString& name : settingNames()) {
        const QByteArray property = name.toLatin1();
        QCOMPARE(settings.property(property), defaultValueOf(property));
    }
    const QJsonObject stored = storedObject();
    // QJsonObject returns its keys sorted, so the list must be alphabetical. Nine of the thirteen
    // settings appear; the last scan, the rest days, the shared folder and the ignored
    // repositories have no value yet and so no key.
    QCOMPARE(stored.keys(),
             (QStringList{"autoDiscoveryEnabled", "myEmails", "notifyOnStreakRisk", "onlyMyCommits",
                          "refreshInterval", "reminderTime", "showStreakInMenuBar",
                          "trackedRepositories", "watchedFolders"}));
    QCOMPARE(stored.value(QStringLiteral("trackedRepositories")), QJsonValue(QJsonArray()));
    QCOMPARE(stored.value(QStringLiteral("watchedFolders")), QJsonValue(QJsonArray()));
    QCOMPARE(stored.value(QStringLiteral("refreshInterval")), QJsonValue(300));
    QCOMPARE(stored.value(QStringLiteral("notifyOnStreakRisk")), QJsonValue(true));
    QCOMPARE(stored.value(QStringLiteral("reminderTime")), QJsonValue(QStringLiteral("18:00")));
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void AppSettingsTest::loadsStoredValuesAndWritesThemBack() {
    QJsonObject object = nonDefaultObject();
    QJsonObject withExtra = storedRepository.toJson();
    // An unknown member does not make an element unusable, as a missing one does: the entry loads
    // as if the member were not there, and no copy is set aside.
    withExtra.insert(QStringLiteral("colour"), QStringLiteral("red"));
    object.insert(QStringLiteral("trackedRepositories"), QJsonArray{withExtra});
    writeObject(object);

    DefaultsStore store(m_path);
    const AppSettings settings(store);
    for (const QString& name : settingNames()) {
        const QByteArray property = name.toLatin1();
        QCOMPARE(settings.property(property), storedValueOf(property));
    }
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
    // The start-up save rewrites the list in its own form, dropping the unknown member.
    QCOMPARE(storedObject(), nonDefaultObject());
}

void AppSettingsTest::refreshIntervalNotPositiveFallsBack_data() {
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("loaded");
    // The limit is strictly above zero: 0 and -5 become the default of 300 seconds, while 0.5 is
    // kept as it is, without rounding or a lower bound.
    QTest::newRow("zero") << 0.0 << 300.0;
    QTest::newRow("negative") << -5.0 << 300.0;
    QTest::newRow("sixty") << 60.0 << 60.0;
    QTest::newRow("fraction") << 0.5 << 0.5;
}

void AppSettingsTest::refreshIntervalNotPositiveFallsBack() {
    QFETCH(double, stored);
    QFETCH(double, loaded);
    QJsonObject object = nonDefaultObject();
    object.insert(QStringLiteral("refreshInterval"), stored);
    writeObject(object);
    DefaultsStore store(m_path);
    const AppSettings settings(store);
    QCOMPARE(settings.refreshInterval(), loaded);
    // A number out of range is replaced in the file as well, so a stored -5 reads 300 after
    // start-up. That differs from a value of the wrong type, such as the text "60", which stays in
    // the file and causes a copy to be set aside.
    QCOMPARE(storedObject().value(QStringLiteral("refreshInterval")).toDouble(), loaded);
    // A neighbouring setting away from its default shows that only the interval fell back, not the
    // whole file.
    QCOMPARE(settings.notifyOnStreakRisk(), false);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void AppSettingsTest::unreadableFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray(R"({"trackedRepositories": [{"id": "11)");
    // This row and the next are well-formed JSON, but not an object with keys, so they are treated
    // like text that cannot be parsed.
    QTest::newRow("array") << QByteArray("[true]");
    QTest::newRow("number") << QByteArray("300");
    // The length is given because the first byte is NUL: measured as a C string the content would
    // be empty, and an empty file is a first start, not an unreadable one.
    QTest::newRow("binary") << QByteArray("\x00\xff\x10", 3);
}

void AppSettingsTest::unreadableFileIsSetAside() {
    QFETCH(QByteArray, content);
    writeFile(content);
    DefaultsStore store(m_path);
    const AppSettings settings(store);
    QVERIFY(settings.trackedRepositories().isEmpty());
    QCOMPARE(settings.refreshInterval(), 300.0);
    // The copy holds the original bytes, which need not be text. The settings file itself is
    // written anew with defaults, as the empty list of watched folders below shows.
    QCOMPARE(readFile(m_path + QStringLiteral(".corrupt")), content);
    QCOMPARE(storedObject().value(QStringLiteral("watchedFolders")), QJsonValue(QJsonArray()));
}

void AppSettingsTest::unusableValueIsSetAsideAndDefaulted_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value"); // JSON text
    QTest::newRow("repositories: object") << "trackedRepositories" << QByteArray("{}");
    // A string whose text happens to be a JSON list is still a string; it is not parsed a second
    // time.
    QTest::newRow("repositories: list as text") << "trackedRepositories" << QByteArray(R"("[]")");
    // The element has an id, a path, a name and isEnabled but no isAutoDiscovered. No default is
    // filled in for the missing member; the list falls back as a whole.
    QTest::newRow("repositories: element lacks a member")
        << "trackedRepositories"
        << QByteArray(R"([{"id":"11111111-2222-3333-4444-555555555555","path":"/a","name":"a",)"
                      R"("isEnabled":true}])");
    // A depth must be a whole number: 2.5 is not rounded to 2 or 3 but makes the list unusable.
    QTest::newRow("folders: fractional depth")
        << "watchedFolders"
        << QByteArray(R"([{"id":"11111111-2222-3333-4444-555555555555","path":"/a","name":"a",)"
                      R"("isEnabled":true,"maxDepth":2.5}])");
    QTest::newRow("folders: bad id")
        << "watchedFolders"
        << QByteArray(R"([{"id":"not-a-uuid","path":"/a","name":"a","isEnabled":true,)"
                      R"("maxDepth":5}])");
    QTest::newRow("autoDiscoveryEnabled: text") << "autoDiscoveryEnabled" << QByteArray(R"("no")");
    QTest::newRow("refreshInterval: text") << "refreshInterval" << QByteArray(R"("60")");
    // Types are not converted: 0 does not stand for false, just as the text "true" in a later row
    // does not stand for true.
    QTest::newRow("showStreakInMenuBar: number") << "showStreakInMenuBar" << QByteArray("0");
    // An explicit null is a value that cannot be used, not the same as an absent key: it is kept
    // in the file and leads to a copy aside, while an absent key simply gives the default.
    QTest::newRow("notifyOnStreakRisk: null") << "notifyOnStreakRisk" << QByteArray("null");
    QTest::newRow("lastAutoDiscoveryScan: unparsable")
        << "lastAutoDiscoveryScan" << QByteArray(R"("yesterday")");
    QTest::newRow("lastAutoDiscoveryScan: number") << "lastAutoDiscoveryScan" << QByteArray("5");
    QTest::newRow("onlyMyCommits: text") << "onlyMyCommits" << QByteArray(R"("true")");
    QTest::newRow("myEmails: text") << "myEmails" << QByteArray(R"("me@x")");
    // One bad element spoils the whole list: the setting falls back to an empty list and does not
    // keep "me@x". The rest days behave alike when "sat" stands next to a name that is no weekday.
    QTest::newRow("myEmails: an element not text") << "myEmails" << QByteArray(R"(["me@x", 5])");
    QTest::newRow("reminderTime: number") << "reminderTime" << QByteArray("1830");
    // Hours end at 23, so "24:00" is not read as midnight. Together with the rows around it this
    // pins the format to a text of hours and minutes; "18:30:15" is refused and not cut to
    // "18:30".
    QTest::newRow("reminderTime: no such hour") << "reminderTime" << QByteArray(R"("24:00")");
    QTest::newRow("reminderTime: not a time") << "reminderTime" << QByteArray(R"("evening")");
    QTest::newRow("reminderTime: seconds") << "reminderTime" << QByteArray(R"("18:30:15")");
    QTest::newRow("restDays: text") << "restDays" << QByteArray(R"("sat,sun")");
    QTest::newRow("restDays: no weekday") << "restDays" << QByteArray(R"(["sat", "holiday"])");
    QTest::newRow("ignoredRepositories: text")
        << "ignoredRepositories" << QByteArray(R"("/home/me/src/old")");
}

// The bad value falls back to its default and stays in the file as the user wrote it until the
// setting is given a value; every other setting keeps its stored value, a copy of the original
// file is kept aside and another component's key survives the save.
void AppSettingsTest::unusableValueIsSetAsideAndDefaulted() {
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QJsonObject object = nonDefaultObject();
    // A bare value such as 0 or "no" is no document for QJsonDocument, which holds an object or an
    // array. The text is therefore wrapped, 0 becoming [0], and the first element is taken out
    // again.
    object.insert(key, QJsonDocument::fromJson("[" + value + "]").array().at(0));
    writeObject(object);
    // Read back from disk, so that the copy set aside is compared byte for byte with what the
    // store found, before construction saves over it.
    const QByteArray original = readFile(m_path);

    DefaultsStore store(m_path);
    AppSettings settings(store);
    for (const QString& name : settingNames()) {
        const QByteArray property = name.toLatin1();
        const QVariant expected = name == key ? defaultValueOf(property) : storedValueOf(property);
        QCOMPARE(settings.property(property), expected);
    }
    QCOMPARE(readFile(m_path + QStringLiteral(".corrupt")), original);
    QCOMPARE(storedObject().value(reminderKey).toString(), reminderValue);
    // The start-up save has already happened here, so a default written over the unusable value
    // would show.
    QCOMPARE(storedObject().value(key), object.value(key));
    // Another setting's save leaves it too.
    if (key == QStringLiteral("showStreakInMenuBar"))
        settings.setNotifyOnStreakRisk(true);
    else
        settings.setShowStreakInMenuBar(true);
    QCOMPARE(storedObject().value(key), object.value(key));

    // Given a value, the setting writes it.
    const QByteArray property = key.toLatin1();
    // setProperty() returns true only if the property exists and accepts the value. The value is
    // the one nonDefaultObject() stores for this key, so the file must then hold that JSON form in
    // place of the bad one.
    QVERIFY(settings.setProperty(property, storedValueOf(property)));
    QCOMPARE(storedObject().value(key), nonDefaultObject().value(key));
    DefaultsStore again(m_path);
    const AppSettings reloaded(again);
    // A second store reads the file afresh, which shows that the mark for unusable values is gone
    // from the file's content and not just from the first object.
    QVERIFY(!reloaded.hasUnusableValues());
}

void AppSettingsTest::linkedFileStaysLinked_data() {
    QTest::addColumn<QByteArray>("content");
    // Whether the file is a JSON object whose other settings are read.
    QTest::addColumn<bool>("readable");
    // This row is a valid object with one bad value, so the other settings load. The next row is
    // cut off in the middle, so nothing in it can be read and the defaults apply.
    QJsonObject funday = nonDefaultObject();
    funday.insert(QStringLiteral("restDays"), QJsonArray{"funday"});
    QTest::newRow("a value that names no weekday") << QJsonDocument(funday).toJson() << true;
    QTest::newRow("not JSON") << QByteArray(R"({"trackedRepositories": [)") << false;
}

// defaults.json a link into a dotfiles folder: whatever it holds, the link stays and is
// followed, the copy set aside is a file of its own, and a value that could not be used stays.
void AppSettingsTest::linkedFileStaysLinked() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    const QString dotfiles = m_dir->filePath(QStringLiteral("dotfiles/defaults.json"));
    QVERIFY(QDir().mkpath(QFileInfo(dotfiles).absolutePath()));
    {
        // The inner block closes the file, and so flushes it, before the store opens it through
        // the link.
        QFile file(dotfiles);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    QVERIFY(QFile::link(dotfiles, m_path));

    DefaultsStore store(m_path);
    AppSettings settings(store);
    settings.setNotifyOnStreakRisk(true);

    // The save has to write through the link. Renaming a new file over m_path would pass every
    // check of the content but leave a regular file here and an outdated one in the dotfiles
    // folder.
    QCOMPARE(QFileInfo(m_path).symLinkTarget(), dotfiles);
    const QString aside = m_path + QStringLiteral(".corrupt");
    // Moving the original aside would have moved the link, and later saves through it would have
    // altered the copy. The copy must therefore be a regular file with the original bytes.
    QVERIFY(!QFileInfo(aside).isSymLink());
    QCOMPARE(readFile(aside), content);
    QCOMPARE(settings.restDays(), RestDays());
    // Read at the link's target, not through m_path, to show that the setting changed above
    // arrived in the dotfiles folder.
    const QJsonObject stored = QJsonDocument::fromJson(readFile(dotfiles)).object();
    QCOMPARE(stored.value(QStringLiteral("notifyOnStreakRisk")), QJsonValue(true));
    if (readable) {
        QCOMPARE(settings.refreshInterval(), 60.0);
        QCOMPARE(stored.value(QStringLiteral("restDays")), QJsonValue(QJsonArray{"funday"}));
        QCOMPARE(stored.value(reminderKey).toString(), reminderValue);
    } else {
        QCOMPARE(settings.refreshInterval(), 300.0);
    }
}

void AppSettingsTest::readOnlyLoadsButNeverWrites() {
    QJsonObject object = nonDefaultObject();
    // An unusable value would normally leave a copy aside at start-up. It is put here to show that
    // read-only mode does not write that second file either, while the other values still load.
    object.insert(QStringLiteral("watchedFolders"), QStringLiteral("broken"));
    writeObject(object);
    const QByteArray original = readFile(m_path);

    DefaultsStore store(m_path, DefaultsStore::Mode::ReadOnly);
    AppSettings settings(store);
    QCOMPARE(settings.trackedRepositories(), QList{storedRepository});
    QVERIFY(settings.watchedFolders().isEmpty());
    QCOMPARE(settings.refreshInterval(), 60.0);
    // One call would add an entry and the other would clear a stored value, so the comparison of
    // bytes below would notice a save from either.
    settings.addRepository(QStringLiteral("/elsewhere"), false);
    settings.setLastAutoDiscoveryScan(QDateTime());

    QCOMPARE(readFile(m_path), original);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void AppSettingsTest::everyAssignmentNotifiesAndSaves_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("stored");
    // Made once and used for both the value and its expected JSON, since another create() call
    // would give another id and the two would not match.
    const TrackedRepository repository = TrackedRepository::create(QStringLiteral("/r"), false);
    const WatchedFolder folder = WatchedFolder::create(QStringLiteral("/w"), 5);
    const QDateTime scan(QDate(2026, 12, 18), QTime(7, 0, 0, 5), Qt::UTC);
    QTest::newRow("trackedRepositories")
        << "trackedRepositories" << QVariant::fromValue(QList{repository})
        << QJsonValue(encodeList(QList{repository}));
    QTest::newRow("watchedFolders") << "watchedFolders" << QVariant::fromValue(QList{folder})
                                    << QJsonValue(encodeList(QList{folder}));
    QTest::newRow("autoDiscoveryEnabled")
        << "autoDiscoveryEnabled" << QVariant(false) << QJsonValue(false);
    QTest::newRow("refreshInterval") << "refreshInterval" << QVariant(900.0) << QJsonValue(900);
    QTest::newRow("showStreakInMenuBar")
        << "showStreakInMenuBar" << QVariant(false) << QJsonValue(false);
    QTest::newRow("notifyOnStreakRisk")
        << "notifyOnStreakRisk" << QVariant(false) << QJsonValue(false);
    // UTC is written with a trailing Z and the milliseconds with three digits, so 5 ms becomes
    // ".005".
    QTest::newRow("lastAutoDiscoveryScan")
        << "lastAutoDiscoveryScan" << QVariant(scan)
        << QJsonValue(QStringLiteral("2026-12-18T07:00:00.005Z"));
    QTest::newRow("onlyMyCommits") << "onlyMyCommits" << QVariant(true) << QJsonValue(true);
    // The characters that would have a meaning in a pattern are stored as they are, without
    // escaping.
    QTest::newRow("myEmails") << "myEmails" << QVariant(QStringList{"a.*@x"})
                              << QJsonValue(QJsonArray{"a.*@x"});
    QTest::newRow("reminderTime") << "reminderTime" << QVariant(QTime(18, 30))
                                  << QJsonValue(QStringLiteral("18:30"));
    // Given as Sunday, Monday but written as "mon", "sun": the file does not keep the order in
    // which the days were assigned.
    QTest::newRow("restDays") << "restDays" << QVariant::fromValue(RestDays{Qt::Sunday, Qt::Monday})
                              << QJsonValue(QJsonArray{"mon", "sun"});
    QTest::newRow("sharedFolder") << "sharedFolder" << QVariant(QStringLiteral("/srv/sync"))
                                  << QJsonValue(QStringLiteral("/srv/sync"));
    QTest::newRow("ignoredRepositories")
        << "ignoredRepositories" << QVariant(QStringList{"/r"}) << QJsonValue(QJsonArray{"/r"});
}

// Through the property system, as a view binding writes; assigning the same value again
// notifies and saves again.
void AppSettingsTest::everyAssignmentNotifiesAndSaves() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, stored);
    QJsonObject object;
    object.insert(reminderKey, reminderValue);
    writeObject(object);
    DefaultsStore store(m_path);
    AppSettings settings(store);
    const QMetaObject& meta = AppSettings::staticMetaObject;
    // indexOfProperty() gives -1 for an unknown name, and the property is then invalid and has no
    // notify signal, so a mistyped key stops at the next check.
    const QMetaProperty property = meta.property(meta.indexOfProperty(key.toLatin1()));
    QVERIFY(property.hasNotifySignal());
    QSignalSpy changed(&settings, property.notifySignal());

    for (int round = 1; round <= 2; ++round) {
        // Deleted in each round, so the second write of an equal value has to save again for
        // storedObject() to find anything.
        QVERIFY(removeFile());
        QVERIFY(property.write(&settings, value));
        QCOMPARE(changed.count(), round);
        QCOMPARE(property.read(&settings), value);
        const QJsonObject written = storedObject();
        QCOMPARE(written.value(key), stored);
        // The file was gone when this save ran, so the foreign key can only come from what the
        // store had read before. A save must not depend on the old file still being there.
        QCOMPARE(written.value(reminderKey).toString(), reminderValue);
        // Every setting is written each time (the scan, the rest days, the ignored repositories
        // and the shared folder only while they have a value).
        const bool optional =
            key == QStringLiteral("lastAutoDiscoveryScan") || key == QStringLiteral("restDays") ||
            key == QStringLiteral("ignoredRepositories") || key == QStringLiteral("sharedFolder");
        // Nine settings are always written, and the foreign reminder key makes ten. A setting of
        // the optional kind adds its own key when it is the one assigned, which makes eleven; the
        // other three of that kind have no value and stay absent.
        QCOMPARE(written.size(), optional ? 11 : 10);
    }
}

void AppSettingsTest::noValueRemovesItsKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Assignment>("clear");
    QTest::newRow("no scan") << "lastAutoDiscoveryScan" << Assignment([](AppSettings& settings) {
        settings.setLastAutoDiscoveryScan(QDateTime());
    });
    QTest::newRow("no rest days") << "restDays" << Assignment([](AppSettings& settings) {
        settings.setRestDays(RestDays());
    });
    QTest::newRow("no shared folder")
        << "sharedFolder"
        << Assignment([](AppSettings& settings) { settings.setSharedFolder(QString()); });
    // A relative path names no folder anyone could find again.
    QTest::newRow("relative shared folder")
        << "sharedFolder" << Assignment([](AppSettings& settings) {
               // Handled like clearing: the property must read as the default empty path and not
               // as "Sync".
               settings.setSharedFolder(QStringLiteral("Sync"));
           });
    QTest::newRow("none ignored") << "ignoredRepositories" << Assignment([](AppSettings& settings) {
        // This is the only ignored path in the starting settings, so the list becomes empty, and
        // an empty list has its key removed, not stored as [].
        settings.stopIgnoring(QStringLiteral("/home/me/src/old"));
    });
}

void AppSettingsTest::noValueRemovesItsKey() {
    QFETCH(QString, key);
    QFETCH(Assignment, clear);
    writeObject(nonDefaultObject());
    DefaultsStore store(m_path);
    AppSettings settings(store);
    // Makes sure the start-up save kept the key; otherwise its absence after clearing would prove
    // nothing.
    QVERIFY(storedObject().contains(key));
    clear(settings);
    QCOMPARE(settings.property(key.toLatin1()), defaultValueOf(key.toLatin1()));
    QVERIFY(!storedObject().contains(key));
    QCOMPARE(storedObject().value(reminderKey).toString(), reminderValue);
}

// Names in any case, as a hand-edited file may hold them, are written back in the settings' own
// form.
void AppSettingsTest::restDaysReadInAnyCase() {
    QJsonObject object = nonDefaultObject();
    // Three names for two days: "Sun" and "sun" count once. The file then holds "sat", "sun",
    // which is why it can be compared with the unchanged starting object.
    object.insert(QStringLiteral("restDays"), QJsonArray{"Sun", "SAT", "sun"});
    writeObject(object);
    DefaultsStore store(m_path);
    const AppSettings settings(store);
    QCOMPARE(settings.restDays(), (RestDays{Qt::Saturday, Qt::Sunday}));
    QCOMPARE(storedObject(), nonDefaultObject());
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void AppSettingsTest::addRepository_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isAutoDiscovered");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("name");
    // Already tracked: "/home/dev/app" by hand, "/home/dev/lib" by discovery.
    QTest::newRow("manual again") << "/home/dev/app" << false << false << "";
    // Adding by hand what discovery has already found is refused like any other repeat; the
    // existing entry keeps its discovered mark, as the test compares the whole list.
    QTest::newRow("discovered path added by hand") << "/home/dev/lib" << false << false << "";
    QTest::newRow("manual path discovered") << "/home/dev/app" << true << false << "";
    // Paths are compared as exact text, without cleaning, so the trailing slash makes a new entry.
    // The name ignores the slash: both entries are called "app".
    QTest::newRow("trailing separator is another path")
        << "/home/dev/app/" << false << true << "app";
    QTest::newRow("letter case is another path") << "/home/dev/App" << true << true << "App";
    // The tracked path spells the last letter as "e" followed by a combining accent, this one as a
    // single character. They look the same but differ in code points, and file systems may hold
    // both, so no Unicode normalization may merge them.
    QTest::newRow("canonically equivalent is another path")
        << QStringLiteral("/home/dev/caf\u00e9") << false << true << QStringLiteral("caf\u00e9");
    QTest::newRow("new") << "/srv/tool" << true << true << "tool";
    // The root has no last component to be named after, so its path serves as its name.
    QTest::newRow("root") << "/" << false << true << "/";
}

void AppSettingsTest::addRepository() {
    QFETCH(QString, path);
    QFETCH(bool, isAutoDiscovered);
    QFETCH(bool, added);
    QFETCH(QString, name);
    DefaultsStore store(m_path);
    AppSettings settings(store);
    QList<TrackedRepository> before = repositoriesAt({QStringLiteral("/home/dev/app")}, false);
    before += repositoriesAt(
        {QStringLiteral("/home/dev/lib"), QStringLiteral("/home/dev/cafe\u0301")}, true);
    // The list is assigned as a whole so that the test keeps the ids and can later require the old
    // entries to be unchanged. The spy is made afterwards and does not count this assignment.
    settings.setTrackedRepositories(before);
    QSignalSpy changed(&settings, &AppSettings::trackedRepositoriesChanged);
    QVERIFY(removeFile());

    settings.addRepository(path, isAutoDiscovered);
    // A refused path must have no effect at all: no signal, no file and the same list. Removing an
    // unknown entry differs here, as it still notifies and saves.
    QCOMPARE(changed.count(), added ? 1 : 0);
    QCOMPARE(QFileInfo::exists(m_path), added);
    if (!added) {
        QCOMPARE(settings.trackedRepositories(), before);
        return;
    }
    const QList<TrackedRepository> after = settings.trackedRepositories();
    QCOMPARE(after.size(), before.size() + 1);
    // A new entry goes to the end, and those before it keep their order, ids and flags.
    QCOMPARE(after.first(before.size()), before);
    const TrackedRepository& entry = after.last();
    QCOMPARE(entry.path, path);
    QCOMPARE(entry.name, name);
    QVERIFY(entry.isEnabled);
    QCOMPARE(entry.isAutoDiscovered, isAutoDiscovered);
    // decodeList() gives an optional that is empty for a list it cannot use, hence the optional on
    // the expected side. Comparing whole entries also proves that the new id was stored as it is
    // in memory.
    QCOMPARE(
        decodeList<TrackedRepository>(storedObject().value(QStringLiteral("trackedRepositories"))),
        std::optional(after));
}

void AppSettingsTest::addRepositories_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("isAutoDiscovered");
    QTest::addColumn<QStringList>("added");
    // Already tracked: "/home/dev/app".
    QTest::newRow("new ones in order")
        << QStringList{"/z", "/a"} << false << QStringList{"/z", "/a"};
    // The tracked path is skipped, the first "/x" is added and its two repeats are skipped, and
    // "/home/dev/app/" counts as new because its text differs. Two of five are added, so repeats
    // within the call are checked as well as those already in the list.
    QTest::newRow("known and repeated paths once")
        << QStringList{"/home/dev/app", "/x", "/x", "/home/dev/app/", "/x"} << true
        << QStringList{"/x", "/home/dev/app/"};
    QTest::newRow("nothing new") << QStringList{"/home/dev/app"} << false << QStringList();
    QTest::newRow("none") << QStringList() << true << QStringList();
}

// Every path as addRepository would add it, in one assignment and one save (or none).
void AppSettingsTest::addRepositories() {
    QFETCH(QStringList, paths);
    QFETCH(bool, isAutoDiscovered);
    QFETCH(QStringList, added);
    DefaultsStore store(m_path);
    AppSettings settings(store);
    settings.addRepository(QStringLiteral("/home/dev/app"), false);
    // Kept with its id, to show after the batch that the entry already there was neither replaced
    // nor moved.
    const TrackedRepository known = settings.trackedRepositories().first();
    QSignalSpy changed(&settings, &AppSettings::trackedRepositoriesChanged);
    QVERIFY(removeFile());

    settings.addRepositories(paths, isAutoDiscovered);
    // Two added paths still make one signal. Calling addRepository() in a loop would give one
    // signal and one save for each path.
    QCOMPARE(changed.count(), added.isEmpty() ? 0 : 1);
    QCOMPARE(QFileInfo::exists(m_path), !added.isEmpty());
    const QList<TrackedRepository> after = settings.trackedRepositories();
    QCOMPARE(after.first(), known);
    QCOMPARE(pathsOf(after.mid(1)), added);
    for (const TrackedRepository& entry : after.mid(1)) {
        QCOMPARE(entry.isAutoDiscovered, isAutoDiscovered);
        QVERIFY(entry.isEnabled);
        // The name must follow the same rule as a single creation; for "/home/dev/app/" that is
        // "app".
        QCOMPARE(entry.name, TrackedRepository::create(entry.path, false).name);
    }
    if (!added.isEmpty()) {
        QCOMPARE(decodeList<TrackedRepository>(
                     storedObject().value(QStringLiteral("trackedRepositories"))),
                 std::optional(after));
    }
}

void AppSettingsTest::addWatchedFolderRefusesKnownPath() {
    DefaultsStore store(m_path);
    AppSettings settings(store);
    settings.addWatchedFolder(QStringLiteral("/home/dev/"), 5);
    QCOMPARE(settings.watchedFolders().size(), 1);
    const WatchedFolder folder = settings.watchedFolders().first();
    QCOMPARE(folder.name, QStringLiteral("dev"));
    QCOMPARE(folder.maxDepth, 5);
    QVERIFY(folder.isEnabled);

    QSignalSpy changed(&settings, &AppSettings::watchedFoldersChanged);
    QVERIFY(removeFile());
    // The same path with another depth is refused, not taken as an update: the depth stays 5, as
    // the comparison of the whole entry shows.
    settings.addWatchedFolder(QStringLiteral("/home/dev/"), 2);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QFileInfo::exists(m_path));
    QCOMPARE(settings.watchedFolders(), QList{folder});

    // Without the trailing slash the text differs, so this is a second folder with its own depth,
    // although both lead to the same place.
    settings.addWatchedFolder(QStringLiteral("/home/dev"), 2);
    QCOMPARE(settings.watchedFolders().size(), 2);
    QCOMPARE(settings.watchedFolders().last().maxDepth, 2);
}

void AppSettingsTest::removeById() {
    DefaultsStore store(m_path);
    AppSettings settings(store);
    const QList<TrackedRepository> repositories =
        repositoriesAt({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}, false);
    // A copy under the same id (say, edited through a binding) goes with the original.
    TrackedRepository renamed = repositories[1];
    renamed.name = QStringLiteral("renamed");
    settings.setTrackedRepositories(repositories + QList{renamed});
    // Matching is by id alone. Of a, b, c and the renamed b, both entries with b's id go and a and
    // c remain; comparing whole entries would have left the renamed copy behind.
    settings.removeRepository(repositories[1]);
    QCOMPARE(pathsOf(settings.trackedRepositories()), (QStringList{"/a", "/c"}));

    settings.addWatchedFolder(QStringLiteral("/x"), 5);
    settings.addWatchedFolder(QStringLiteral("/y"), 5);
    settings.removeWatchedFolder(settings.watchedFolders().first());
    QCOMPARE(settings.watchedFolders().size(), 1);
    QCOMPARE(settings.watchedFolders().first().path, QStringLiteral("/y"));
    QCOMPARE(decodeList<WatchedFolder>(storedObject().value(QStringLiteral("watchedFolders"))),
             std::optional(settings.watchedFolders()));
}

void AppSettingsTest::removeUnknownIdStillSaves() {
    DefaultsStore store(m_path);
    AppSettings settings(store);
    settings.addRepository(QStringLiteral("/a"), false);
    settings.addWatchedFolder(QStringLiteral("/w"), 5);
    const QList<TrackedRepository> repositories = settings.trackedRepositories();
    const QList<WatchedFolder> folders = settings.watchedFolders();
    QSignalSpy repositoriesChanged(&settings, &AppSettings::trackedRepositoriesChanged);
    QSignalSpy foldersChanged(&settings, &AppSettings::watchedFoldersChanged);

    QVERIFY(removeFile());
    // The path is tracked, but create() gives it a new id, so nothing matches and the list stays
    // as it is. The save and the signal are still expected.
    settings.removeRepository(TrackedRepository::create(QStringLiteral("/a"), false));
    QVERIFY(QFileInfo::exists(m_path));
    // Deleted once more, so the file found after the second removal cannot be the one written by
    // the first.
    QVERIFY(removeFile());
    settings.removeWatchedFolder(WatchedFolder::create(QStringLiteral("/w"), 5));
    QVERIFY(QFileInfo::exists(m_path));

    QCOMPARE(repositoriesChanged.count(), 1);
    QCOMPARE(foldersChanged.count(), 1);
    QCOMPARE(settings.trackedRepositories(), repositories);
    QCOMPARE(settings.watchedFolders(), folders);
}

void AppSettingsTest::prune_data() {
    QTest::addColumn<QStringList>("validPaths");
    QTest::addColumn<QStringList>("remaining");
    // Tracked, in order: /m1 (manual), /d1 (discovered), /m2 (manual), /d2 (discovered).
    QTest::newRow("empty set keeps only manual ones") << QStringList() << QStringList{"/m1", "/m2"};
    // The path that is valid but not tracked must not be added: pruning only takes entries away.
    QTest::newRow("all found") << QStringList{"/d1", "/d2", "/elsewhere"}
                               << QStringList{"/m1", "/d1", "/m2", "/d2"};
    QTest::newRow("one vanished") << QStringList{"/d2"} << QStringList{"/m1", "/m2", "/d2"};
    // Neither a trailing slash nor a different letter case counts as a match, so both discovered
    // entries go. Manual entries stay in every row, whether or not their paths are among the valid
    // ones.
    QTest::newRow("exact text only") << QStringList{"/d1/", "/D2"} << QStringList{"/m1", "/m2"};
}

void AppSettingsTest::prune() {
    QFETCH(QStringList, validPaths);
    QFETCH(QStringList, remaining);
    DefaultsStore store(m_path);
    AppSettings settings(store);
    settings.setTrackedRepositories(repositoriesAt({QStringLiteral("/m1")}, false) +
                                    repositoriesAt({QStringLiteral("/d1")}, true) +
                                    repositoriesAt({QStringLiteral("/m2")}, false) +
                                    repositoriesAt({QStringLiteral("/d2")}, true));
    QSignalSpy changed(&settings, &AppSettings::trackedRepositoriesChanged);
    QVERIFY(removeFile());

    settings.pruneOrphanedAutoDiscoveredRepos(QSet<QString>(validPaths.begin(), validPaths.end()));
    QCOMPARE(pathsOf(settings.trackedRepositories()), remaining);
    // One signal is expected in every row, including the one where all discovered paths are still
    // valid and no entry is removed.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(pathsOf(*decodeList<TrackedRepository>(
                 storedObject().value(QStringLiteral("trackedRepositories")))),
             remaining);
}

void AppSettingsTest::externalEditIsNeverUndone_data() {
    QTest::addColumn<ExternalEdit>("edit");
    QTest::addColumn<Seen>("seen");
    // Expected after the application's own save, in memory and in the file.
    QTest::addColumn<QStringList>("repositories");
    QTest::addColumn<double>("interval");
    // The settings whose notification was heard, once each.
    QTest::addColumn<QStringList>("notified");
    // What <file>.corrupt is (see describe); null: there is none.
    QTest::addColumn<QString>("corrupt");
    // The repositories <file>.conflict holds; empty: there is none.
    QTest::addColumn<QStringList>("conflict");
    // Where the file is a link to; null: it is a regular file.
    QTest::addColumn<QString>("link");

    const QStringList one{storedRepository.path};
    const QStringList two{storedRepository.path, secondRepository.path};
    const QStringList repositoriesChanged{"trackedRepositories"};
    // The size is enough to recognise the edit, because the starting settings hold a single
    // repository.
    const auto twoRepositoriesRead = [](const RunningApp& app) {
        return app.settings.trackedRepositories().size() == 2;
    };
    const auto storeUnreadable = [](const RunningApp& app) { return app.store.isUnreadable(); };
    const QByteArray notJson = R"({"trackedRepositories": [)";
    const QByteArray badInterval =
        settingsWith({storedRepository, secondRepository}, QStringLiteral("soon"));

    QTest::newRow("valid, renamed over")
        << ExternalEdit([](const RunningApp& app) { replaceFile(app.path, twoRepositories); })
        << Seen(twoRepositoriesRead) << two << 60.0 << repositoriesChanged << QString()
        << QStringList() << QString();
    QTest::newRow("valid, written in place")
        << ExternalEdit([](const RunningApp& app) { writeInPlace(app.path, twoRepositories); })
        << Seen(twoRepositoriesRead) << two << 60.0 << repositoriesChanged << QString()
        << QStringList() << QString();
    // An absent key means the default, also while running: the interval goes from 60 to 300. A
    // value that is present but unusable leaves the 60 in force instead.
    QTest::newRow("valid, a setting removed") << ExternalEdit([](const RunningApp& app) {
        replaceFile(app.path, settingsWith({storedRepository}, QJsonValue::Undefined));
    }) << Seen([](const RunningApp& app) { return app.settings.refreshInterval() == 300; })
                                              << one << 300.0 << QStringList{"refreshInterval"}
                                              << QString() << QStringList() << QString();
    // The values in memory stay as they were. At start-up there would be nothing to keep and the
    // defaults would apply; here the application's save writes its own values over the broken file
    // after a copy of it is kept.
    QTest::newRow("invalid: not JSON")
        << ExternalEdit([=](const RunningApp& app) { replaceFile(app.path, notJson); })
        << Seen(storeUnreadable) << one << 60.0 << QStringList() << QString::fromUtf8(notJson)
        << QStringList() << QString();
    // The repositories are taken from the file and the interval keeps its running value of 60, not
    // the default of 300. The copy is waited for because it must exist before the application
    // saves anything of its own.
    QTest::newRow("invalid value: kept aside at once, the rest is read")
        << ExternalEdit([=](const RunningApp& app) { replaceFile(app.path, badInterval); })
        << Seen([](const RunningApp& app) {
               return QFileInfo::exists(app.path + QStringLiteral(".corrupt"));
           })
        << two << 60.0 << repositoriesChanged << QString::fromUtf8(badInterval) << QStringList()
        << QString();
    // The condition waits for the file to exist again before the test changes a setting, so the
    // application has to restore it without being asked.
    QTest::newRow("removed") << ExternalEdit([](const RunningApp& app) {
        QVERIFY(QFile::remove(app.path));
    }) << Seen([](const RunningApp& app) { return QFileInfo::exists(app.path); })
                             << one << 60.0 << QStringList() << QString() << QStringList()
                             << QString();
    QTest::newRow("a link to settings elsewhere: written through")
        << ExternalEdit([](const RunningApp& app) {
               QVERIFY(QDir().mkpath(app.at(QStringLiteral("dotfiles"))));
               // The target is complete before the link appears, so the store cannot meet a
               // dangling link on the way and the row shows the one case it is named after.
               replaceFile(app.at(QStringLiteral("dotfiles/defaults.json")), twoRepositories);
               replaceByLink(app.path, app.at(QStringLiteral("dotfiles/defaults.json")));
           })
        << Seen(twoRepositoriesRead) << two << 60.0 << repositoriesChanged << QString()
        << QStringList() << QStringLiteral("dotfiles/defaults.json");
    // Seen() is an empty function, so the test does not wait and saves at once. The save has to
    // deal with the link whether or not the watcher has reported it.
    QTest::newRow("a link to nothing: the file is made there, the link stays")
        << ExternalEdit([](const RunningApp& app) {
               replaceByLink(app.path, app.at(QStringLiteral("elsewhere.json")));
           })
        << Seen() << one << 60.0 << QStringList() << QString() << QStringList()
        << QStringLiteral("elsewhere.json");
    QTest::newRow("the linked file removed: the link stays, and its file is made again")
        << ExternalEdit([](const RunningApp& app) {
               QVERIFY(QDir().mkpath(app.at(QStringLiteral("dotfiles"))));
               replaceFile(app.at(QStringLiteral("dotfiles/defaults.json")), twoRepositories);
               replaceByLink(app.path, app.at(QStringLiteral("dotfiles/defaults.json")));
               // Waits until the linked file has been read. Without this the target could be gone
               // before the store saw it, and the second repository, expected to survive in
               // memory, would never have been loaded.
               QTRY_COMPARE(app.settings.trackedRepositories().size(), 2);
               QVERIFY(QFile::remove(app.at(QStringLiteral("dotfiles/defaults.json"))));
           })
        << Seen() << two << 60.0 << repositoriesChanged << QString() << QStringList()
        << QStringLiteral("dotfiles/defaults.json");
    // The missing folder is not created on the link's behalf. The save needs somewhere to go, so a
    // regular file takes the link's place, which the null link column expects.
    QTest::newRow("a link into a folder that is gone: replaced by a regular file")
        << ExternalEdit([](const RunningApp& app) {
               replaceByLink(app.path, app.at(QStringLiteral("gone/defaults.json")));
           })
        << Seen() << one << 60.0 << QStringList() << QString() << QStringList() << QString();
    QTest::newRow("a link to settings elsewhere with a value that cannot be used")
        << ExternalEdit([=](const RunningApp& app) {
               QVERIFY(QDir().mkpath(app.at(QStringLiteral("dotfiles"))));
               replaceFile(app.at(QStringLiteral("dotfiles/defaults.json")), badInterval);
               replaceByLink(app.path, app.at(QStringLiteral("dotfiles/defaults.json")));
           })
        << Seen([](const RunningApp& app) {
               return QFileInfo::exists(app.path + QStringLiteral(".corrupt"));
           })
        << two << 60.0 << repositoriesChanged << QString::fromUtf8(badInterval) << QStringList()
        << QStringLiteral("dotfiles/defaults.json");
    // Since the link stays and is followed, the save goes into notes.txt itself; its former text
    // survives only in the copy set aside.
    QTest::newRow("a link to a file without settings: the link stays, a copy is kept aside")
        << ExternalEdit([](const RunningApp& app) {
               writeInPlace(app.at(QStringLiteral("notes.txt")), "my notes");
               replaceByLink(app.path, app.at(QStringLiteral("notes.txt")));
           })
        << Seen(storeUnreadable) << one << 60.0 << QStringList() << QStringLiteral("my notes")
        << QStringList() << QStringLiteral("notes.txt");
    // Opening a FIFO for reading blocks until something writes to it, which would hang the
    // application. There is no content to copy, so the link itself ends up aside, and the settings
    // file becomes a regular one.
    QTest::newRow("a link to a FIFO: never opened for long")
        << ExternalEdit([](const RunningApp& app) {
               const QString fifo = app.at(QStringLiteral("fifo"));
               QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
               replaceByLink(app.path, fifo);
           })
        << Seen(storeUnreadable) << one << 60.0 << QStringList() << QStringLiteral("link to fifo")
        << QStringList() << QString();
    QTest::newRow("valid, and a view saves while it is applied")
        << ExternalEdit([](const RunningApp& app) {
               // The slot saves while the edit is still being applied setting by setting. That
               // save must not put the old interval of 60 back over the 120 from the file. The
               // connection is single-shot, so later changes do not trigger further saves.
               QObject::connect(
                   &app.settings, &AppSettings::trackedRepositoriesChanged, &app.settings,
                   [&settings = app.settings] { settings.setShowStreakInMenuBar(true); },
                   Qt::SingleShotConnection);
               replaceFile(app.path, settingsWith({storedRepository, secondRepository}, 120));
           })
        << Seen([](const RunningApp& app) { return app.settings.refreshInterval() == 120; }) << two
        << 120.0 << QStringList{"trackedRepositories", "refreshInterval", "showStreakInMenuBar"}
        << QString() << QStringList() << QString();
    // No event loop runs between the edit and the application's own save, so a change notification
    // cannot have been delivered yet. The save itself has to find that the file changed and take
    // over the second repository.
    QTest::newRow("racing the application's save")
        << ExternalEdit([](const RunningApp& app) { replaceFile(app.path, twoRepositories); })
        << Seen() << two << 60.0 << repositoriesChanged << QString() << QStringList() << QString();
    // Both sides changed the repository list from the same starting point, and lists are not
    // merged element by element. The application's version wins in memory and in the file, and the
    // other program's file, with its two repositories, is kept under .conflict.
    QTest::newRow("racing the application's change to the same setting")
        << ExternalEdit([](const RunningApp& app) {
               replaceFile(app.path, twoRepositories);
               app.settings.addRepository(QStringLiteral("/home/dev/mine"), false);
           })
        << Seen() << QStringList{storedRepository.path, "/home/dev/mine"} << 60.0
        << repositoriesChanged << QString() << two << QString();
}

// Another program changes the file while the application runs; then the application saves a
// change of its own. Neither side's change is lost, and what cannot be merged is kept aside.
void AppSettingsTest::externalEditIsNeverUndone() {
    QFETCH(ExternalEdit, edit);
    QFETCH(Seen, seen);
    QFETCH(QStringList, repositories);
    QFETCH(double, interval);
    QFETCH(QStringList, notified);
    QFETCH(QString, corrupt);
    QFETCH(QStringList, conflict);
    QFETCH(QString, link);
    writeObject(nonDefaultObject());
    DefaultsStore store(m_path);
    AppSettings settings(store);
    // Watching has to begin before the edit; the rows that wait for a condition depend on the
    // store noticing the change without being called.
    store.startWatching();
    const RunningApp app{m_dir->path(), m_path, store, settings};
    // A QSignalSpy can be neither copied nor moved, so each is held by pointer to let the vector
    // grow. The spies are made after loading and before the edit, and so count just what the edit
    // and the application's change cause.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    const QMetaObject& meta = AppSettings::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        spies.emplace_back(QString::fromLatin1(property.name()),
                           std::make_unique<QSignalSpy>(&settings, property.notifySignal()));
    }

    edit(app);
    // An empty function tests false, which marks the rows that race. Otherwise QTRY_VERIFY runs
    // the event loop until the condition holds or its time is up; the watcher's notifications are
    // delivered there.
    if (seen)
        QTRY_VERIFY(seen(app));
    // The application's own change, from the stored false to true. It forces a save after the
    // edit, which is the moment when the other program's values could be overwritten.
    settings.setNotifyOnStreakRisk(true);

    QCOMPARE(pathsOf(settings.trackedRepositories()), repositories);
    QCOMPARE(settings.refreshInterval(), interval);
    QVERIFY(settings.notifyOnStreakRisk());
    QCOMPARE(settings.watchedFolders(), QList{storedFolder});
    // One name per signal received, grouped in the order in which the properties are declared and
    // not in the order of emission. The expected lists must follow that order, and a setting
    // notified twice appears twice and fails.
    QStringList heard;
    for (const auto& [name, spy] : spies) {
        for (int i = 0; i < spy->count(); ++i)
            heard.append(name);
    }
    // Takes out the one signal caused by the test's own change; a second one would remain in the
    // list and fail the comparison.
    heard.removeOne(QStringLiteral("notifyOnStreakRisk"));
    QCOMPARE(heard, notified);

    const QJsonObject stored = storedObject();
    QCOMPARE(
        pathsOf(decodeList<TrackedRepository>(stored.value(QStringLiteral("trackedRepositories")))
                    .value_or(QList<TrackedRepository>())),
        repositories);
    // A value that could not be used stays as the other program wrote it.
    const QJsonValue written =
        QJsonDocument::fromJson(corrupt.toUtf8()).object().value(QStringLiteral("refreshInterval"));
    // For the row with "soon", the copy aside parses and gives that text, so the file must still
    // hold "soon" although memory says 60. In the other rows the copy is absent, is no JSON or is
    // a link, the lookup yields no string, and the interval in memory is expected.
    QCOMPARE(stored.value(QStringLiteral("refreshInterval")),
             written.isString() ? written : QJsonValue(interval));
    QCOMPARE(stored.value(QStringLiteral("notifyOnStreakRisk")), QJsonValue(true));
    QCOMPARE(stored.value(QStringLiteral("watchedFolders")),
             QJsonValue(encodeList(QList{storedFolder})));
    QCOMPARE(stored.value(reminderKey).toString(), reminderValue);
    const QFileInfo file(m_path);
    // describe() returns the content of a regular file, so it is asked only about links. An empty
    // text on both sides means that a regular file was expected and found.
    QCOMPARE(file.isSymLink() ? describe(m_path, app.folder) : QString(),
             link.isNull() ? QString() : QStringLiteral("link to ") + link);
    // No folder is made where a link points.
    QVERIFY(!QFileInfo::exists(app.at(QStringLiteral("gone"))));
    QCOMPARE(describe(m_path + QStringLiteral(".corrupt"), app.folder), corrupt);
    const QString conflictCopy = m_path + QStringLiteral(".conflict");
    // Checked in every row, so a conflict copy left behind by an edit that could be merged is a
    // failure too.
    QCOMPARE(QFileInfo::exists(conflictCopy), !conflict.isEmpty());
    if (!conflict.isEmpty()) {
        const QJsonObject other = QJsonDocument::fromJson(readFile(conflictCopy)).object();
        // The copy must be a settings file that can be decoded, holding the list exactly as the
        // other program wrote it, without the application's own addition.
        QCOMPARE(pathsOf(*decodeList<TrackedRepository>(
                     other.value(QStringLiteral("trackedRepositories")))),
                 conflict);
    }
}

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for the waits.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(AppSettingsTest)
#include "tst_appsettings.moc"
