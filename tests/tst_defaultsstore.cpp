/*
 * Checks DefaultsStore against real JSON files, with the test also playing the other program that
 * edits, damages or deletes the file while the store holds its values. Qt Test calls init() before
 * each test function and data row, so a test starts with an empty temporary folder and a path
 * where no file exists yet. A test writes raw bytes with writeFile, acts through a store, then
 * compares the disk through readFile or a second store with what the first holds in memory. The
 * merge tests also count keysReloaded signals and look for the files with the suffixes .corrupt
 * and .conflict beside the settings file.
 */
#include "CapturedLog.h"
#include "TestEnvironment.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A change this process makes to the store, not yet saved.
using Change = std::function<void(DefaultsStore&)>;

// What both sides start from in the merge tests.
QJsonObject baseObject() {
    // The three keys have different types, so a row can change one of them on one side and another
    // on the other side, and it stays clear whose edit reached the result.
    return QJsonObject{{"a", 1}, {"b", true}, {"list", QJsonArray{1}}};
}

// Takes the object by value, so the caller's copy is untouched and calls can be nested:
// with(with(base, "c", "new"), "b", false) gives base plus c, with b turned off. An undefined
// value means that the key is absent, which is how a row writes a removal; a JSON null would be a
// stored value instead.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the callable. The macro specialises a Qt template and so
// has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Change)

class DefaultsStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test. defaultPath changes the same environment and
    // calls isolate() again when it ends.
    void initTestCase() { TestEnvironment::isolate(); }
    void init();
    void defaultPath_data();
    void defaultPath();
    void absentIsDistinctFromFalseAndZero();
    void wrongTypeReadsAsAbsent();
    void dateRoundTripsAsUtcWithMilliseconds();
    void syncWritesWholeObjectAndKeepsOtherKeys();
    void unreadableFile_data();
    void unreadableFile();
    void readOnlyNeverWrites();
    void setAsideKeepsTheBadFile_data();
    void setAsideKeepsTheBadFile();
    void syncIntoMissingFolderCreatesIt();
    void mergesAnotherProgramsEdit_data();
    void mergesAnotherProgramsEdit();
    void fileWithoutSettingsChangesNothingInMemory_data();
    void fileWithoutSettingsChangesNothingInMemory();
    void conflictCopyNeverWritesThroughALink();
    void removedFileIsWrittenAgainAtOnce();
    void ownWriteReadsAsNoChange();
    void readOnlyNeitherReloadsNorWrites();

private:
    // Opening with WriteOnly truncates, so the bytes replace the whole content in place. A failing
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test runs
    // on.
    void writeFile(const QByteArray& bytes);
    // A file that cannot be opened reads the same as an empty one, so tests that care about
    // existence ask QFileInfo::exists as well.
    QByteArray readFile(const QString& path) const;

    // Held by pointer so that init() can replace it: destroying the previous QTemporaryDir removes
    // its folder with everything the last test left there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// mergesAnotherProgramsEdit also calls this itself, to begin its second pass without the files of
// the first.
void DefaultsStoreTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("defaults.json"));
}

void DefaultsStoreTest::writeFile(const QByteArray& bytes) {
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray DefaultsStoreTest::readFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DefaultsStoreTest::defaultPath_data() {
    // "-": unset.
    QTest::addColumn<QByteArray>("configHome");
    // Each row gives the two variables as bytes and the path expected from them. An empty value
    // and an unset variable are separate cases.
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // The expected fallback home comes from the password database, because the last two rows take
    // HOME away or leave it empty.
    const QString passwordHome = QFile::decodeName(::getpwuid(::getuid())->pw_dir);
    const QString file = QStringLiteral("/tallowick/defaults.json");
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("/x/config") << QByteArray("/h") << QStringLiteral("/x/config") + file;
    // Only an absolute XDG_CONFIG_HOME counts. "x/config" is passed over and the path is built
    // from HOME: "/h" gives "/h/.config/tallowick/defaults.json".
    QTest::newRow("relative XDG_CONFIG_HOME ignored")
        << QByteArray("x/config") << QByteArray("/h") << QStringLiteral("/h/.config") + file;
    QTest::newRow("empty XDG_CONFIG_HOME")
        << QByteArray("") << QByteArray("/h") << QStringLiteral("/h/.config") + file;
    // Qt's own lookup made that "//.config".
    QTest::newRow("HOME unset") << QByteArray("-") << QByteArray("-")
                                << passwordHome + QStringLiteral("/.config") + file;
    QTest::newRow("HOME empty") << QByteArray("-") << QByteArray("")
                                << passwordHome + QStringLiteral("/.config") + file;
}

void DefaultsStoreTest::defaultPath() {
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    // A guard is needed because QCOMPARE returns early on a mismatch; without it the tests that
    // follow would run with this row's HOME.
    const auto restore = qScopeGuard([] { TestEnvironment::isolate(); });
    // Keeps unset and empty apart: "-" removes the variable, while an empty value is really stored
    // as an empty string.
    const auto set = [](const char* name, const QByteArray& value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_CONFIG_HOME", configHome);
    set("HOME", home);
    QCOMPARE(DefaultsStore::defaultFilePath(), expected);
}

void DefaultsStoreTest::absentIsDistinctFromFalseAndZero() {
    writeFile(R"({"flag": false, "number": 0})");
    const DefaultsStore store(m_path);
    // The expected values are wrapped in std::optional so that a stored false or 0 cannot pass for
    // std::nullopt, which is what the missing keys must give.
    QCOMPARE(store.boolValue(QStringLiteral("flag")), std::optional<bool>(false));
    QCOMPARE(store.doubleValue(QStringLiteral("number")), std::optional<double>(0));
    QCOMPARE(store.boolValue(QStringLiteral("missing")), std::nullopt);
    QCOMPARE(store.doubleValue(QStringLiteral("missing")), std::nullopt);
}

void DefaultsStoreTest::wrongTypeReadsAsAbsent() {
    // The file as a whole parses, so the store is readable, but each value has another type than
    // the getter below asks for: text for a bool, a bool for a number, a number for a date, an
    // object for an array. "soon" is text, yet not a date.
    writeFile(R"({"flag": "yes", "number": true, "date": 5, "list": {}, "bad date": "soon"})");
    const DefaultsStore store(m_path);
    QVERIFY(!store.isUnreadable());
    QCOMPARE(store.boolValue(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(store.doubleValue(QStringLiteral("number")), std::nullopt);
    QCOMPARE(store.dateValue(QStringLiteral("date")), std::nullopt);
    QCOMPARE(store.dateValue(QStringLiteral("bad date")), std::nullopt);
    QCOMPARE(store.arrayValue(QStringLiteral("list")), std::nullopt);
    // The key still exists although boolValue has no answer for it: contains() tells absence from
    // a value of the wrong type.
    QVERIFY(store.contains(QStringLiteral("flag")));
}

void DefaultsStoreTest::dateRoundTripsAsUtcWithMilliseconds() {
    // Tokyo is nine hours ahead of UTC, so 19:05:03.250 there must be stored as 10:05:03.250Z. The
    // 250 ms show whether fractions of a second survive.
    const QDateTime when(QDate(2026, 12, 18), QTime(19, 5, 3, 250), QTimeZone("Asia/Tokyo"));
    {
        DefaultsStore store(m_path);
        store.setDate(QStringLiteral("when"), when);
        QVERIFY(store.sync());
    }
    const QJsonObject stored = QJsonDocument::fromJson(readFile(m_path)).object();
    QCOMPARE(stored.value(QStringLiteral("when")).toString(),
             QStringLiteral("2026-12-18T10:05:03.250Z"));
    // QDateTime compares instants, so the value read back equals the Tokyo time even if it comes
    // back in UTC.
    QCOMPARE(DefaultsStore(m_path).dateValue(QStringLiteral("when")), std::optional(when));
}

void DefaultsStoreTest::syncWritesWholeObjectAndKeepsOtherKeys() {
    // The store below never touches "someoneElse"; the key must survive because sync writes back
    // the whole object and not just the keys that were set.
    writeFile(R"({"someoneElse": "kept", "flag": true})");
    {
        DefaultsStore store(m_path);
        store.setBool(QStringLiteral("flag"), false);
        store.setArray(QStringLiteral("list"), QJsonArray{1, 2});
        // Removing a key that was never there must not make the save fail.
        store.remove(QStringLiteral("gone"));
        QVERIFY(store.sync());
    }
    // A new store has nothing but the file to go by, so these checks cannot be satisfied by values
    // left in the first store's memory.
    const DefaultsStore reread(m_path);
    QCOMPARE(reread.boolValue(QStringLiteral("flag")), std::optional<bool>(false));
    QCOMPARE(reread.arrayValue(QStringLiteral("list")), std::optional(QJsonArray{1, 2}));
    QVERIFY(reread.contains(QStringLiteral("someoneElse")));
}

void DefaultsStoreTest::unreadableFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unreadable");
    // Empty and blank files hold no settings but count as readable, so there is nothing to put
    // aside for them.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blank") << QByteArray(" \n") << false;
    QTest::newRow("truncated") << QByteArray(R"({"flag": tr)") << true;
    // Valid JSON is not enough: the top level has to be an object, hence an array and a bare
    // number count as unreadable too.
    QTest::newRow("array") << QByteArray("[1, 2]") << true;
    QTest::newRow("number") << QByteArray("42") << true;
    // The explicit length 3 keeps the trailing NUL byte; without it the QByteArray would end
    // before that byte.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00", 3) << true;
}

void DefaultsStoreTest::unreadableFile() {
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    writeFile(content);
    const DefaultsStore store(m_path);
    QCOMPARE(store.isUnreadable(), unreadable);
    // Holds in every row, also for the truncated text that mentions "flag": nothing is salvaged
    // from a file that does not parse.
    QVERIFY(!store.contains(QStringLiteral("flag")));
}

void DefaultsStoreTest::readOnlyNeverWrites() {
    // The text is cut off, so the store has a reason to put the file aside as well as a changed
    // value to save; in ReadOnly mode neither may reach the disk.
    writeFile(R"({"flag": [)");
    const QDateTime modified = QFileInfo(m_path).lastModified();
    DefaultsStore store(m_path, DefaultsStore::Mode::ReadOnly);
    store.setBool(QStringLiteral("flag"), true);
    store.setAsideCorruptFile();
    // In ReadOnly mode sync reports success although the change made above is not written.
    QVERIFY(store.sync());
    QCOMPARE(readFile(m_path), QByteArray(R"({"flag": [)"));
    // The time is compared besides the bytes, since rewriting the file with identical content
    // would go unnoticed otherwise.
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void DefaultsStoreTest::setAsideKeepsTheBadFile_data() {
    // What is at the settings path: "file", "link" (into a dotfiles folder) or "fifo".
    QTest::addColumn<QString>("kind");
    QTest::newRow("a regular file: copied, and written in place") << "file";
    QTest::newRow("a link: it stays, its file copied and written through") << "link";
    QTest::newRow("a FIFO: moved aside") << "fifo";
}

// The copy is a file of its own (an older copy that is a link is replaced, never written
// through), and the next write leaves a link where it was.
void DefaultsStoreTest::setAsideKeepsTheBadFile() {
    QFETCH(QString, kind);
    // This file is the target of a link placed at the .corrupt path. If the copy were written
    // through that link, "older" would be overwritten.
    const QString victim = m_dir->filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(victim);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("older");
    }
    const QString aside = m_path + QStringLiteral(".corrupt");
    QVERIFY(QFile::link(victim, aside));
    const QString dotfiles = m_dir->filePath(QStringLiteral("dotfiles.json"));
    if (kind == QStringLiteral("fifo")) {
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, and
        // nobody does here, so this row also shows that the store does not wait on it.
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    } else if (kind == QStringLiteral("link")) {
        QFile file(dotfiles);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not json");
        file.close();
        QVERIFY(QFile::link(dotfiles, m_path));
    } else {
        writeFile("not json");
    }

    DefaultsStore store(m_path);
    QVERIFY(store.isUnreadable());
    QVERIFY(store.setAsideCorruptFile());
    QCOMPARE(readFile(victim), QByteArray("older"));
    if (kind == QStringLiteral("fifo")) {
        // The FIFO was moved, so its old path is free for the next save. Its new place is not read
        // here, as readFile would block on it.
        QVERIFY(!QFileInfo::exists(m_path));
    } else {
        // The copy must have replaced the older link with a regular file; the original still holds
        // its bytes until the store saves.
        QVERIFY(!QFileInfo(aside).isSymLink());
        QCOMPARE(readFile(aside), QByteArray("not json"));
        QCOMPARE(readFile(m_path), QByteArray("not json"));
    }

    store.setBool("b", true);
    QVERIFY(store.sync());
    // Nothing of the unreadable content is carried over: the saved object holds the one key set
    // since.
    QCOMPARE(QJsonDocument::fromJson(readFile(m_path)).object(), (QJsonObject{{"b", true}}));
    // symLinkTarget() is empty for anything but a link. In the "link" row the settings path must
    // still be a link to the dotfiles file after the save, so the save went to the target.
    QCOMPARE(QFileInfo(m_path).symLinkTarget(),
             kind == QStringLiteral("link") ? dotfiles : QString());
    QCOMPARE(readFile(victim), QByteArray("older"));
}

void DefaultsStoreTest::syncIntoMissingFolderCreatesIt() {
    // Neither "a" nor "a/b" exists, so the save has to create both levels.
    const QString nested = m_dir->filePath(QStringLiteral("a/b/defaults.json"));
    DefaultsStore store(nested);
    store.setDouble(QStringLiteral("refreshInterval"), 60);
    QVERIFY(store.sync());
    QCOMPARE(DefaultsStore(nested).doubleValue(QStringLiteral("refreshInterval")),
             std::optional<double>(60));
}

void DefaultsStoreTest::mergesAnotherProgramsEdit_data() {
    // "ours" is applied to a store that has read the base, "theirs" then replaces the file, and
    // "merged" is the file after the save. "reloaded" lists the keys the store must announce, and
    // "conflict" says whether their file is kept as a copy.
    QTest::addColumn<Change>("ours");
    QTest::addColumn<QJsonObject>("theirs");
    QTest::addColumn<QJsonObject>("merged");
    QTest::addColumn<QStringList>("reloaded");
    QTest::addColumn<bool>("conflict");
    const QJsonObject base = baseObject();
    const QJsonValue absent(QJsonValue::Undefined);
    // Only "c" came from the file, so only "c" is announced. The result is {a: 1, b: false, c:
    // "new", list: [1]}: each side changed a different key and both edits stay.
    QTest::newRow("their new key, our change")
        << Change([](DefaultsStore& store) { store.setBool("b", false); }) << with(base, "c", "new")
        << with(with(base, "c", "new"), "b", false) << QStringList{"c"} << false;
    QTest::newRow("their change, ours elsewhere")
        << Change([](DefaultsStore& store) { store.setDouble("a", 2); })
        << with(base, "list", QJsonArray{1, 2})
        << with(with(base, "list", QJsonArray{1, 2}), "a", 2) << QStringList{"list"} << false;
    // A key gone from the file counts as an edit too: it disappears from memory and is announced
    // like a changed value.
    QTest::newRow("their removal") << Change([](DefaultsStore&) {}) << with(base, "b", absent)
                                   << with(base, "b", absent) << QStringList{"b"} << false;
    QTest::newRow("our removal, their change elsewhere")
        << Change([](DefaultsStore& store) { store.remove("b"); }) << with(base, "a", 5)
        << with(with(base, "a", 5), "b", absent) << QStringList{"a"} << false;
    // The base has [1], they write [1, 2] and we set [9]: both differ from the base and from each
    // other. The value in memory wins, so no key is announced, and their file is saved beside
    // ours.
    QTest::newRow("both change one key: ours stays, theirs is kept aside")
        << Change([](DefaultsStore& store) { store.setArray("list", QJsonArray{9}); })
        << with(base, "list", QJsonArray{1, 2}) << with(base, "list", QJsonArray{9})
        << QStringList() << true;
    // A removal competes with a change just as another value would: the key stays removed and
    // their file is kept.
    QTest::newRow("we remove the key they change")
        << Change([](DefaultsStore& store) { store.remove("list"); })
        << with(base, "list", QJsonArray{1, 2}) << with(base, "list", absent) << QStringList()
        << true;
    // Both sides moved "a" from 1 to 3. Equal results are no conflict, and memory already holds 3,
    // so there is nothing to announce.
    QTest::newRow("both set the same value")
        << Change([](DefaultsStore& store) { store.setDouble("a", 3); }) << with(base, "a", 3)
        << with(base, "a", 3) << QStringList() << false;
    QTest::newRow("nobody else wrote")
        << Change([](DefaultsStore& store) { store.setBool("b", false); }) << base
        << with(base, "b", false) << QStringList() << false;
}

// The same outcome whether the save meets the edit (the race with a watcher that has not yet
// reported) or the edit is read first while our change waits to be saved.
void DefaultsStoreTest::mergesAnotherProgramsEdit() {
    QFETCH(Change, ours);
    QFETCH(QJsonObject, theirs);
    QFETCH(QJsonObject, merged);
    QFETCH(QStringList, reloaded);
    QFETCH(bool, conflict);
    // The exact bytes are kept because the conflict copy is compared with them byte for byte, not
    // as parsed JSON.
    const QByteArray theirBytes = QJsonDocument(theirs).toJson();
    for (const bool readFirst : {false, true}) {
        // A fresh folder for each pass; a .conflict file left by the first would otherwise make
        // the second pass look right or wrong by accident.
        init();
        writeFile(QJsonDocument(baseObject()).toJson());
        DefaultsStore store(m_path);
        QSignalSpy reloads(&store, &DefaultsStore::keysReloaded);
        CapturedLog log;
        // The order matters: the store has read the base, our change is pending, and only then
        // does the other program's version land on disk.
        ours(store);
        writeFile(theirBytes);

        // With readFirst the reload sees their edit before the save does; without it sync() has to
        // discover the edit itself.
        if (readFirst)
            store.reload();
        QVERIFY(store.sync());
        // Keys may arrive in one signal or in several; joined into one list, both passes can be
        // held to the same expectation.
        QStringList heard;
        for (const QList<QVariant>& arguments : std::as_const(reloads))
            heard += arguments.at(0).toStringList();
        QCOMPARE(heard, reloaded);
        QCOMPARE(QJsonDocument::fromJson(readFile(m_path)).object(), merged);
        const QString copy = m_path + QStringLiteral(".conflict");
        QCOMPARE(QFileInfo::exists(copy), conflict);
        if (conflict) {
            QCOMPARE(readFile(copy), theirBytes);
            // Exactly one log line names the copy, also in the pass where both reload() and sync()
            // run after the conflicting edit.
            QCOMPARE(log.lines().filter(copy).size(), 1);
        }
    }
}

void DefaultsStoreTest::fileWithoutSettingsChangesNothingInMemory_data() {
    // null: nothing is kept aside.
    QTest::addColumn<QByteArray>("content");
    // Says whether the store reports the file as unreadable and, as its consequence, whether a
    // .corrupt copy appears on the next save.
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("not JSON") << QByteArray(R"({"a": 2,)") << true;
    QTest::newRow("an array") << QByteArray("[1]") << true;
    QTest::newRow("emptied") << QByteArray("") << false;
}

// Nothing in such a file is a statement about a key: the values in memory stay. The file stays
// as it is (its writer may not be done) until this process writes, and what cannot be used is
// kept aside first.
void DefaultsStoreTest::fileWithoutSettingsChangesNothingInMemory() {
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    writeFile(QJsonDocument(baseObject()).toJson());
    DefaultsStore store(m_path);
    QSignalSpy reloads(&store, &DefaultsStore::keysReloaded);
    writeFile(content);

    store.reload();
    QCOMPARE(store.isUnreadable(), unreadable);
    // reload() must not repair or replace the file by itself; its bytes stay exactly as written.
    QCOMPARE(readFile(m_path), content);
    QCOMPARE(store.doubleValue("a"), std::optional<double>(1));
    QCOMPARE(store.arrayValue("list"), std::optional(QJsonArray{1}));

    store.setBool("b", false);
    QVERIFY(store.sync());
    QCOMPARE(reloads.count(), 0);
    // The saved object is the base from memory with our one change, {a: 1, b: false, list: [1]},
    // although the file it replaces held none of these values.
    QCOMPARE(QJsonDocument::fromJson(readFile(m_path)).object(), with(baseObject(), "b", false));
    const QString aside = m_path + QStringLiteral(".corrupt");
    QCOMPARE(QFileInfo::exists(aside), unreadable);
    if (unreadable)
        QCOMPARE(readFile(aside), content);
}

// Whatever a link left at the copy's path points to stays as it was.
void DefaultsStoreTest::conflictCopyNeverWritesThroughALink() {
    const QString victim = m_dir->filePath(QStringLiteral("notes.txt"));
    QFile notes(victim);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("my notes");
    notes.close();
    const QString copy = m_path + QStringLiteral(".conflict");
    // The link is in place before the conflict arises, so writing the copy meets it.
    QVERIFY(QFile::link(victim, copy));
    writeFile(QJsonDocument(baseObject()).toJson());
    DefaultsStore store(m_path);
    store.setDouble("a", 2);
    // Starting from 1, we set "a" to 2 and they write 3, a conflict that makes the save keep their
    // file as a copy.
    const QByteArray theirs = QJsonDocument(with(baseObject(), "a", 3)).toJson();
    writeFile(theirs);

    const CapturedLog log;
    QVERIFY(store.sync());
    QCOMPARE(readFile(victim), QByteArray("my notes"));
    QVERIFY(!QFileInfo(copy).isSymLink());
    QCOMPARE(readFile(copy), theirs);
    QCOMPARE(store.doubleValue("a"), std::optional<double>(2));
}

void DefaultsStoreTest::removedFileIsWrittenAgainAtOnce() {
    writeFile(R"({"someoneElse": "kept", "flag": true})");
    DefaultsStore store(m_path);
    store.setBool("flag", false);
    QVERIFY(QFile::remove(m_path));
    // No sync() follows: reload() alone writes the missing file, with the pending change to "flag"
    // and with the key the store merely read earlier.
    store.reload();
    const QJsonObject written = QJsonDocument::fromJson(readFile(m_path)).object();
    QCOMPARE(written, (QJsonObject{{"someoneElse", "kept"}, {"flag", false}}));
}

// The watcher hears this process's own writes too; reading them back changes nothing.
void DefaultsStoreTest::ownWriteReadsAsNoChange() {
    DefaultsStore store(m_path);
    QSignalSpy reloads(&store, &DefaultsStore::keysReloaded);
    // Values that could come back altered after a trip through JSON: a fraction, a nested object
    // and, below, a date with milliseconds. If one compared unequal when read back, it would show
    // up as a reload.
    store.setArray("list", QJsonArray{1, 2.5, "x", QJsonObject{{"depth", 5}}});
    store.setDouble("interval", 300);
    store.setDate("when", QDateTime(QDate(2026, 12, 18), QTime(9, 30, 0, 125), Qt::UTC));
    QVERIFY(store.sync());
    store.reload();
    QVERIFY(store.sync());
    QCOMPARE(reloads.count(), 0);
}

void DefaultsStoreTest::readOnlyNeitherReloadsNorWrites() {
    writeFile(R"({"flag": true})");
    DefaultsStore store(m_path, DefaultsStore::Mode::ReadOnly);
    store.startWatching();
    writeFile(R"({"flag": false})");
    store.reload();
    // The value read at construction stays, whether the store is watching or is told to reload.
    QCOMPARE(store.boolValue("flag"), std::optional<bool>(true));
    QVERIFY(QFile::remove(m_path));
    // In contrast to removedFileIsWrittenAgainAtOnce, a ReadOnly store leaves the missing file
    // missing.
    store.reload();
    QVERIFY(store.sync());
    QVERIFY(!QFileInfo::exists(m_path));
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DefaultsStoreTest)
#include "tst_defaultsstore.moc"
