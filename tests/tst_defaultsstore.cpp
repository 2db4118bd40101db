/*
 * Checks DefaultsStore against real JSON files in a temporary folder that is replaced before each
 * test function and data row. A typical test puts raw bytes at the shared path, opens a store on
 * it, and compares what the typed getters return. Tests that save go on to open a second store, or
 * parse the file directly, so the result has to come from disk and not from the first store's
 * memory. The default path rows instead change environment variables and call a static lookup.
 */
#include "TestEnvironment.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <pwd.h>
#include <unistd.h>

class DefaultsStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
    void setAsideKeepsTheBadFile();
    void syncIntoMissingFolderCreatesIt();

private:
    void writeFile(const QByteArray& bytes);
    QByteArray readFile(const QString& path) const;

    // Held by pointer so that init() can swap in a new folder; the assignment destroys the
    // previous QTemporaryDir, which deletes its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void DefaultsStoreTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // Names the file without creating it, so a test that skips writeFile() starts with no defaults
    // file at all.
    m_path = m_dir->filePath(QStringLiteral("defaults.json"));
}

void DefaultsStoreTest::writeFile(const QByteArray& bytes) {
    // The local QFile closes on return, so the bytes are on disk before a test constructs its
    // store.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray DefaultsStoreTest::readFile(const QString& path) const {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file; tests that care
    // about existence ask QFileInfo.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DefaultsStoreTest::defaultPath_data() {
    // "-": unset.
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // The password database entry of the real user is the expected fallback when HOME is unset or
    // empty.
    const QString passwordHome = QFile::decodeName(::getpwuid(::getuid())->pw_dir);
    const QString file = QStringLiteral("/tallowick/defaults.json");
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("/x/config") << QByteArray("/h") << QStringLiteral("/x/config") + file;
    // A relative value is passed over, not resolved against the working directory, so the result
    // comes from HOME: /h/.config.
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
    // Runs on every exit, including the early return of a failed QCOMPARE, so a row's variables do
    // not reach later tests.
    const auto restore = qScopeGuard([] { TestEnvironment::isolate(); });
    // The "-" marker lets a row tell an unset variable from one that is set but empty; an empty
    // value goes through qputenv.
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
    // Comparing with a filled optional matters here: false and 0 are stored values, while a
    // missing key must give nullopt so callers can apply their own default.
    QCOMPARE(store.boolValue(QStringLiteral("flag")), std::optional<bool>(false));
    QCOMPARE(store.doubleValue(QStringLiteral("number")), std::optional<double>(0));
    QCOMPARE(store.boolValue(QStringLiteral("missing")), std::nullopt);
    QCOMPARE(store.doubleValue(QStringLiteral("missing")), std::nullopt);
}

void DefaultsStoreTest::wrongTypeReadsAsAbsent() {
    // Valid JSON whose values have the wrong types. Nothing is converted: true does not become the
    // number 1, and 5 is not taken as a date. The file as a whole still counts as readable.
    writeFile(R"({"flag": "yes", "number": true, "date": 5, "list": {}, "bad date": "soon"})");
    const DefaultsStore store(m_path);
    QVERIFY(!store.isUnreadable());
    QCOMPARE(store.boolValue(QStringLiteral("flag")), std::nullopt);
    QCOMPARE(store.doubleValue(QStringLiteral("number")), std::nullopt);
    QCOMPARE(store.dateValue(QStringLiteral("date")), std::nullopt);
    QCOMPARE(store.dateValue(QStringLiteral("bad date")), std::nullopt);
    QCOMPARE(store.arrayValue(QStringLiteral("list")), std::nullopt);
    // contains() looks at the key alone, so it stays true where boolValue() gives nullopt.
    QVERIFY(store.contains(QStringLiteral("flag")));
}

void DefaultsStoreTest::dateRoundTripsAsUtcWithMilliseconds() {
    // Tokyo is nine hours ahead of UTC, so 19:05:03.250 there must be stored as 10:05:03.250Z.
    const QDateTime when(QDate(2026, 12, 18), QTime(19, 5, 3, 250), QTimeZone("Asia/Tokyo"));
    {
        DefaultsStore store(m_path);
        store.setDate(QStringLiteral("when"), when);
        QVERIFY(store.sync());
    }
    // Parsed without the store, to pin the text format on disk and not just a matching pair of
    // setter and getter.
    const QJsonObject stored = QJsonDocument::fromJson(readFile(m_path)).object();
    QCOMPARE(stored.value(QStringLiteral("when")).toString(),
             QStringLiteral("2026-12-18T10:05:03.250Z"));
    // QDateTime equality compares instants, so a UTC result equals the Tokyo time it came from.
    QCOMPARE(DefaultsStore(m_path).dateValue(QStringLiteral("when")), std::optional(when));
}

void DefaultsStoreTest::syncWritesWholeObjectAndKeepsOtherKeys() {
    writeFile(R"({"someoneElse": "kept", "flag": true})");
    {
        DefaultsStore store(m_path);
        store.setBool(QStringLiteral("flag"), false);
        store.setArray(QStringLiteral("list"), QJsonArray{1, 2});
        // Removing a key that was never there must not make sync() fail.
        store.remove(QStringLiteral("gone"));
        QVERIFY(store.sync());
    }
    const DefaultsStore reread(m_path);
    QCOMPARE(reread.boolValue(QStringLiteral("flag")), std::optional<bool>(false));
    QCOMPARE(reread.arrayValue(QStringLiteral("list")), std::optional(QJsonArray{1, 2}));
    QVERIFY(reread.contains(QStringLiteral("someoneElse")));
}

void DefaultsStoreTest::unreadableFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("unreadable");
    // Empty and whitespace-only files count as having no settings, not as damage.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blank") << QByteArray(" \n") << false;
    QTest::newRow("truncated") << QByteArray(R"({"flag": tr)") << true;
    // Well-formed JSON is still unreadable when its top level is not an object.
    QTest::newRow("array") << QByteArray("[1, 2]") << true;
    QTest::newRow("number") << QByteArray("42") << true;
    // The explicit length keeps the trailing zero byte, at which the plain constructor would stop.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00", 3) << true;
}

void DefaultsStoreTest::unreadableFile() {
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    writeFile(content);
    const DefaultsStore store(m_path);
    QCOMPARE(store.isUnreadable(), unreadable);
    QVERIFY(!store.contains(QStringLiteral("flag")));
}

void DefaultsStoreTest::readOnlyNeverWrites() {
    // Damaged content on purpose, so that setAsideCorruptFile() would have something to move if
    // the mode did not forbid it.
    writeFile(R"({"flag": [)");
    const QDateTime modified = QFileInfo(m_path).lastModified();
    DefaultsStore store(m_path, DefaultsStore::Mode::ReadOnly);
    store.setBool(QStringLiteral("flag"), true);
    store.setAsideCorruptFile();
    // In read-only mode sync() reports success although the change to "flag" is not written.
    QVERIFY(store.sync());
    QCOMPARE(readFile(m_path), QByteArray(R"({"flag": [)"));
    // The time stamp would expose a rewrite with identical bytes, which the content check cannot
    // see.
    QCOMPARE(QFileInfo(m_path).lastModified(), modified);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
}

void DefaultsStoreTest::setAsideKeepsTheBadFile() {
    // An earlier .corrupt file is already in the way; setting aside has to replace it, since the
    // last check expects the newer bytes.
    QFile old(m_path + QStringLiteral(".corrupt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older");
    old.close();
    writeFile("not json");
    DefaultsStore store(m_path);
    store.setAsideCorruptFile();
    QVERIFY(!QFileInfo::exists(m_path));
    QCOMPARE(readFile(m_path + QStringLiteral(".corrupt")), QByteArray("not json"));
}

void DefaultsStoreTest::syncIntoMissingFolderCreatesIt() {
    // Neither a nor a/b exists yet, so sync() has to create both levels before it can write.
    const QString nested = m_dir->filePath(QStringLiteral("a/b/defaults.json"));
    DefaultsStore store(nested);
    store.setDouble(QStringLiteral("refreshInterval"), 60);
    QVERIFY(store.sync());
    QCOMPARE(DefaultsStore(nested).doubleValue(QStringLiteral("refreshInterval")),
             std::optional<double>(60));
}

QTEST_GUILESS_MAIN(DefaultsStoreTest)
#include "tst_defaultsstore.moc"
