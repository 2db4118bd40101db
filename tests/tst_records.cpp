/*
 * Checks the stored records of repositories and folders, the commit days, and the texts made from
 * names and dates. The JSON tests start from a valid object, change or drop one member, and expect
 * decoding to give either an equal record or nothing at all. List tests go through encodeListText
 * and decodeListText, or through encodeList and decodeList without the text step. The date tests
 * set the process-wide default locale, which cleanup() puts back after each row, so no row depends
 * on the one before it.
 */
#include "TestEnvironment.h"
#include "models/CommitDay.h"
#include "models/RecordList.h"
#include "models/RepositoryStats.h"
#include "models/TrackedRepository.h"
#include "models/WatchedFolder.h"
#include "platform/LocaleTexts.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

namespace {

// Written in lower case while the JSON below uses upper case. QUuid compares the value and not the
// text, so both spellings are the same id and decoded records can be compared with this one.
const QUuid fixedId = QUuid::fromString(QStringLiteral("0f3c9a2e-7b41-4d5e-9c8a-1b2c3d4e5f60"));

// A valid stored element of each kind; rows replace or drop one member.
QJsonObject validRepositoryObject() {
    return QJsonDocument::fromJson(R"({"id": "0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F60",
        "path": "/home/dev/app", "name": "app", "isEnabled": true, "isAutoDiscovered": false})")
        .object();
}

// isEnabled is false here although WatchedFolder::create() gives true, so a decoder that fell back
// to the default instead of reading the member would fail the "valid" row.
QJsonObject validFolderObject() {
    return QJsonDocument::fromJson(R"({"id": "0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F60",
        "path": "/home/dev", "name": "dev", "isEnabled": false, "maxDepth": 5})")
        .object();
}

// The text is wrapped in brackets because a bare value such as 2.5 is not a document to
// QJsonDocument: "2.5" becomes "[2.5]" and element 0 is the number. Text that does not parse gives
// an undefined value, and inserting that into an object removes the member, so a mistyped row
// would act like a "missing" row.
QJsonValue jsonValue(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data only fills
// the table for the slot of the same name, which then runs once for each row.
class RecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    // Runs after each row too, not just after each function, so a German row cannot leave its
    // locale to the next one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void createDerivesNameFromPath_data();
    void createDerivesNameFromPath();
    void createGivesFreshIdAndEnabled();
    void equalityComparesEveryField_data();
    void equalityComparesEveryField();
    void storedFormIsCompactWithUpperCaseId();
    void roundTripKeepsEqualValues();
    void decodeRepositoryElement_data();
    void decodeRepositoryElement();
    void decodeFolderElement_data();
    void decodeFolderElement();
    void oneBadElementFailsTheWholeArray();
    void decodeListNeedsAnArray_data();
    void decodeListNeedsAnArray();
    void commitDaysBuiltSeparatelyDiffer();
    void displayName_data();
    void displayName();
    void noCommitsWithoutDate();
    void relativeTime_data();
    void relativeTime();
    void fullDate_data();
    void fullDate();
};

// The name is the last part of the path that is not empty, so separators at the end or in a row do
// not count: "/home//dev//app//" gives "app".
void RecordsTest::createDerivesNameFromPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/home/dev/app"
                           << "app";
    QTest::newRow("trailing separator") << "/home/dev/app/"
                                        << "app";
    QTest::newRow("repeated separators") << "/home//dev//app//"
                                         << "app";
    QTest::newRow("root") << "/"
                          << "/";
    // With nothing left between the separators the name falls back to a single "/", however many
    // there were.
    QTest::newRow("only separators") << "///"
                                     << "/";
    QTest::newRow("relative") << "app"
                              << "app";
    // An empty path is no error; it gives an empty name.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces and accents") << "/home/dev/Café Ünïcode"
                                        << "Café Ünïcode";
    QTest::newRow("dot folder") << "/home/dev/.dotfiles"
                                << ".dotfiles";
}

void RecordsTest::createDerivesNameFromPath() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    const TrackedRepository repository = TrackedRepository::create(path, true);
    // The path is kept exactly as given, so "/home/dev/app/" keeps its last separator even though
    // the name drops it.
    QCOMPARE(repository.path, path);
    QCOMPARE(repository.name, name);
    QCOMPARE(WatchedFolder::create(path, 3).name, name);
}

// Two records made from the same path must still be told apart by id; the second argument of
// create() ends up in isAutoDiscovered.
void RecordsTest::createGivesFreshIdAndEnabled() {
    const TrackedRepository a = TrackedRepository::create(QStringLiteral("/a"), true);
    const TrackedRepository b = TrackedRepository::create(QStringLiteral("/a"), true);
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id);
    QVERIFY(a.isEnabled);
    QVERIFY(a.isAutoDiscovered);
    QVERIFY(!TrackedRepository::create(QStringLiteral("/a"), false).isAutoDiscovered);

    const WatchedFolder folder = WatchedFolder::create(QStringLiteral("/src"), 5);
    QVERIFY(!folder.id.isNull());
    QVERIFY(folder.isEnabled);
    QCOMPARE(folder.maxDepth, 5);
    QVERIFY(folder.id != WatchedFolder::create(QStringLiteral("/src"), 5).id);
}

// The row is set back to the base before each change, so that a row differs from it in one field
// only. Without the reset a later row would still carry the earlier difference and could pass
// although its own field is not compared.
void RecordsTest::equalityComparesEveryField_data() {
    QTest::addColumn<TrackedRepository>("other");
    QTest::addColumn<bool>("equal");
    const TrackedRepository base{fixedId, QStringLiteral("/x/app"), QStringLiteral("app"), true,
                                 false};
    TrackedRepository row = base;
    // The control: without a row that is equal, an operator that returned false for everything
    // would pass.
    QTest::newRow("copy") << row << true;
    row = base;
    row.id = QUuid::createUuid();
    QTest::newRow("other id") << row << false;
    row = base;
    // Paths are compared as text, so a separator at the end makes another record even though it
    // names the same folder.
    row.path = QStringLiteral("/x/app/");
    QTest::newRow("other path") << row << false;
    row = base;
    row.name = QStringLiteral("App");
    QTest::newRow("other name") << row << false;
    row = base;
    row.isEnabled = false;
    QTest::newRow("other isEnabled") << row << false;
    row = base;
    row.isAutoDiscovered = true;
    QTest::newRow("other isAutoDiscovered") << row << false;
}

void RecordsTest::equalityComparesEveryField() {
    QFETCH(TrackedRepository, other);
    QFETCH(bool, equal);
    // Must have the same values as the base in the data function, or the "copy" row fails.
    const TrackedRepository base{fixedId, QStringLiteral("/x/app"), QStringLiteral("app"), true,
                                 false};
    // Compares the result of == with the expected bool, since most rows want the records to differ
    // and QCOMPARE on the records themselves could only ask for equality.
    QCOMPARE(base == other, equal);
}

void RecordsTest::storedFormIsCompactWithUpperCaseId() {
    const QList<TrackedRepository> repositories{
        {fixedId, QStringLiteral("/x/app"), QStringLiteral("app"), true, false}};
    // Compared byte for byte. QJsonObject keeps its keys sorted, which puts isAutoDiscovered
    // before isEnabled and path last, whatever order the encoder inserts them in. A renamed member
    // or added white space would change the stored form and fail here.
    QCOMPARE(encodeListText(repositories),
             QByteArray(R"([{"id":"0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F60","isAutoDiscovered":false,)"
                        R"("isEnabled":true,"name":"app","path":"/x/app"}])"));
    const QList<WatchedFolder> folders{
        {fixedId, QStringLiteral("/x"), QStringLiteral("x"), false, 5}};
    QCOMPARE(encodeListText(folders),
             QByteArray(R"([{"id":"0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F60","isEnabled":false,)"
                        R"("maxDepth":5,"name":"x","path":"/x"}])"));
    // An empty list is stored as "[]" and not as empty text. The difference matters on reading:
    // "[]" decodes to a list of 0, while empty text does not decode.
    QCOMPARE(encodeListText(QList<WatchedFolder>()), QByteArray("[]"));
}

void RecordsTest::roundTripKeepsEqualValues() {
    // The second folder has letters outside ASCII and a depth of 0, which must come back as 0 and
    // not be taken for a missing value.
    QList<WatchedFolder> folders{WatchedFolder::create(QStringLiteral("/home/dev/src"), 5),
                                 WatchedFolder::create(QStringLiteral("/srv/Ünïcode é"), 0)};
    // Moves the record away from what create() makes of its path. A decoder that rebuilt the name
    // from the path would give "Ünïcode é" instead of "renamed".
    folders[1].isEnabled = false;
    folders[1].name = QStringLiteral("renamed");
    // The right side is wrapped in an optional so that a failed decode is an ordinary mismatch.
    // Equality includes the id, so the id has to survive its trip through upper-case text as well.
    QCOMPARE(decodeListText<WatchedFolder>(encodeListText(folders)), std::optional(folders));

    const QList<TrackedRepository> repositories{
        TrackedRepository::create(QStringLiteral("/a"), true),
        TrackedRepository::create(QStringLiteral("/b/"), false)};
    // Skips the text and goes through the QJsonArray alone; the path "/b/" has to keep its
    // separator.
    QCOMPARE(decodeList<TrackedRepository>(encodeList(repositories)), std::optional(repositories));
}

// Each row changes the valid element: a member set to `value` (JSON text), or dropped when
// `value` is empty.
void RecordsTest::decodeRepositoryElement_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("decodes");
    // An empty member with an empty value asks for the removal of a key that the object does not
    // have, which leaves the valid object as it is.
    QTest::newRow("valid") << "" << QByteArray() << true;
    QTest::newRow("unknown member ignored") << "colour" << QByteArray(R"("red")") << true;
    QTest::newRow("lower-case id")
        << "id" << QByteArray(R"("0f3c9a2e-7b41-4d5e-9c8a-1b2c3d4e5f60")") << true;
    // The nil id is well formed, so it decodes, although create() does not hand one out.
    QTest::newRow("nil id") << "id" << QByteArray(R"("00000000-0000-0000-0000-000000000000")")
                            << true;
    // No member has a default: each of the five is dropped in turn, and the element must then fail
    // as a whole.
    for (const char* member : {"id", "path", "name", "isEnabled", "isAutoDiscovered"})
        QTest::addRow("missing %s", member) << member << QByteArray() << false;
    // Types are not converted, so the text "true" is no boolean and, in the next row, neither is
    // the number 1.
    QTest::newRow("isEnabled as text") << "isEnabled" << QByteArray(R"("true")") << false;
    QTest::newRow("isAutoDiscovered as number") << "isAutoDiscovered" << QByteArray("1") << false;
    QTest::newRow("path null") << "path" << QByteArray("null") << false;
    QTest::newRow("name number") << "name" << QByteArray("7") << false;
    QTest::newRow("id not hex") << "id" << QByteArray(R"("0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F6G")")
                                << false;
    // QUuid::fromString() itself accepts braces, so the decoder has to be stricter than Qt's own
    // parser to refuse this one.
    QTest::newRow("id braced") << "id" << QByteArray(R"("{0F3C9A2E-7B41-4D5E-9C8A-1B2C3D4E5F60}")")
                               << false;
    QTest::newRow("id short") << "id" << QByteArray(R"("0F3C9A2E-7B41-4D5E-9C8A")") << false;
    QTest::newRow("id empty") << "id" << QByteArray(R"("")") << false;
    QTest::newRow("id number") << "id" << QByteArray("12") << false;
}

void RecordsTest::decodeRepositoryElement() {
    QFETCH(QString, member);
    QFETCH(QByteArray, value);
    QFETCH(bool, decodes);
    QJsonObject object = validRepositoryObject();
    // An empty value means "drop the member". JSON text is never empty, so this cannot be confused
    // with a value to insert; an empty JSON string is the two quote characters.
    if (value.isEmpty())
        object.remove(member);
    else
        object.insert(member, jsonValue(value.constData()));
    const std::optional<TrackedRepository> decoded = TrackedRepository::fromJson(object);
    QCOMPARE(decoded.has_value(), decodes);
    // The full comparison is made for the unchanged element only. For the other rows that decode,
    // success is all that is checked.
    if (decoded && member.isEmpty()) {
        // The extra parentheses keep the commas inside the braces from being read as separators
        // between macro arguments.
        QCOMPARE(*decoded, (TrackedRepository{fixedId, QStringLiteral("/home/dev/app"),
                                              QStringLiteral("app"), true, false}));
    }
}

void RecordsTest::decodeFolderElement_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("valid") << "" << QByteArray() << true;
    QTest::newRow("maxDepth zero") << "maxDepth" << QByteArray("0") << true;
    // JSON has a single number type, so 5.0 is the same whole number as 5 and is accepted, while
    // 2.5 below is not.
    QTest::newRow("maxDepth written as 5.0") << "maxDepth" << QByteArray("5.0") << true;
    for (const char* member : {"id", "path", "name", "isEnabled", "maxDepth"})
        QTest::addRow("missing %s", member) << member << QByteArray() << false;
    QTest::newRow("maxDepth fraction") << "maxDepth" << QByteArray("2.5") << false;
    QTest::newRow("maxDepth text") << "maxDepth" << QByteArray(R"("5")") << false;
    // 1e10 is a whole number but larger than the 2147483647 a 32-bit int can hold; it has to fail
    // instead of being cut down to some other depth.
    QTest::newRow("maxDepth beyond int") << "maxDepth" << QByteArray("1e10") << false;
    QTest::newRow("maxDepth boolean") << "maxDepth" << QByteArray("true") << false;
    QTest::newRow("isEnabled as text") << "isEnabled" << QByteArray(R"("false")") << false;
}

void RecordsTest::decodeFolderElement() {
    QFETCH(QString, member);
    QFETCH(QByteArray, value);
    QFETCH(bool, decodes);
    QJsonObject object = validFolderObject();
    if (value.isEmpty())
        object.remove(member);
    else
        object.insert(member, jsonValue(value.constData()));
    const std::optional<WatchedFolder> decoded = WatchedFolder::fromJson(object);
    QCOMPARE(decoded.has_value(), decodes);
    // As for repositories, an exact comparison is made only when no member was changed.
    if (decoded && member.isEmpty()) {
        QCOMPARE(*decoded, (WatchedFolder{fixedId, QStringLiteral("/home/dev"),
                                          QStringLiteral("dev"), false, 5}));
    }
}

void RecordsTest::oneBadElementFailsTheWholeArray() {
    QJsonObject lacking = validRepositoryObject();
    lacking.remove(QStringLiteral("isAutoDiscovered"));
    // The bad element stands between two good ones, so neither stopping early with a shorter list
    // nor skipping it would give the expected nullopt.
    const QJsonArray array{validRepositoryObject(), lacking, validRepositoryObject()};
    QCOMPARE(decodeList<TrackedRepository>(array), std::nullopt);
    // An element that is not an object at all, here the number 3, fails the array in the same way.
    QCOMPARE(decodeList<TrackedRepository>(QJsonArray{validRepositoryObject(), 3}), std::nullopt);
    QCOMPARE(decodeList<TrackedRepository>(QJsonArray{validRepositoryObject()})->size(), 1);
}

void RecordsTest::decodeListNeedsAnArray_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count"); // -1: does not decode
    QTest::newRow("empty array") << QByteArray("[]") << 0;
    QTest::newRow("object") << QByteArray("{}") << -1;
    // A JSON string whose content happens to be "[]"; it must not be unpacked into an array.
    QTest::newRow("text") << QByteArray(R"("[]")") << -1;
    QTest::newRow("truncated") << QByteArray(R"([{"id":)") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
    // The outer value is an array, but its element is an array where an object is needed.
    QTest::newRow("array of arrays") << QByteArray("[[]]") << -1;
}

void RecordsTest::decodeListNeedsAnArray() {
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    // The record type has to be named, because the bytes passed in say nothing about it.
    const auto decoded = decodeListText<WatchedFolder>(text);
    // Turns the table's -1 into "no value", and 0 or more into "has a value".
    QCOMPARE(decoded.has_value(), count >= 0);
    if (decoded)
        QCOMPARE(decoded->size(), count);
}

void RecordsTest::commitDaysBuiltSeparatelyDiffer() {
    const CommitDay day = CommitDay::create(QDate(2026, 12, 18), 3);
    const CommitDay copy = day;
    QCOMPARE(copy, day);
    // Same date and same count, yet not equal: equality goes beyond the two visible values, and
    // only a copy such as the one above matches.
    QVERIFY(CommitDay::create(QDate(2026, 12, 18), 3) != day);
    QCOMPARE(day.date, QDate(2026, 12, 18));
    QCOMPARE(day.commitCount, 3);
}

void RecordsTest::displayName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("displayName");
    // The last part of the path stands in for the name only when the name is empty; a name that is
    // set wins even if the path is empty.
    QTest::newRow("empty name") << ""
                                << "/home/dev/app"
                                << "app";
    QTest::newRow("empty name, trailing separator") << ""
                                                    << "/home/dev/app/"
                                                    << "app";
    QTest::newRow("name wins") << "Label"
                               << "/home/dev/app"
                               << "Label";
    QTest::newRow("name wins over empty path") << "Label"
                                               << ""
                                               << "Label";
}

void RecordsTest::displayName() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, displayName);
    // create() takes the path before the name, the other way round from the table's columns. The
    // counts and the missing date play no part in the result.
    QCOMPARE(RepositoryStats::create(path, name, 0, 0, std::nullopt).displayName(), displayName);
}

void RecordsTest::noCommitsWithoutDate() {
    const RepositoryStats stats =
        RepositoryStats::create(QStringLiteral("/a"), QStringLiteral("a"), 0, 0, std::nullopt);
    const QDateTime now(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    QCOMPARE(stats.lastCommitRelative(now), QStringLiteral("No commits"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The same English words under a German default locale: unlike the relative times below, this
    // text does not follow the locale.
    QCOMPARE(stats.lastCommitRelative(now), QStringLiteral("No commits"));
}

void RecordsTest::relativeTime_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");

    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 6, 18), QTime(12, 0), berlin);
    // The reference time is a parameter of its own because the daylight saving row needs another
    // "now" than the rest.
    const auto row = [&](const char* name, const char* locale, const QDateTime& when,
                         const char* expected, const QDateTime& reference) {
        QTest::newRow(name) << locale << when << reference << QString::fromUtf8(expected);
    };
    row("2 hours ago", "en_US", now.addSecs(-2 * 3600), "2 hr. ago", now);
    row("in 5 minutes", "en_US", now.addSecs(5 * 60), "in 5 min.", now);
    // Units are cut off and not rounded: 90 seconds are 1.5 minutes and give 1. In the same way 13
    // days give 1 week.
    row("90 seconds ago is a minute", "en_US", now.addSecs(-90), "1 min. ago", now);
    row("59 seconds ago", "en_US", now.addSecs(-59), "59 sec. ago", now);
    // No difference at all counts as the future, hence "in 0 sec."
    row("just now", "en_US", now, "in 0 sec.", now);
    // The direction comes from the full difference and not from the whole seconds: 400 ms are 0
    // seconds, but still "ago".
    row("under a second ago", "en_US", now.addMSecs(-400), "0 sec. ago", now);
    row("3 days ago", "en_US", now.addDays(-3), "3 days ago", now);
    row("in 1 day", "en_US", now.addDays(1), "in 1 day", now);
    row("13 days ago is a week", "en_US", now.addDays(-13), "1 wk. ago", now);
    row("2 weeks ago", "en_US", now.addDays(-14), "2 wk. ago", now);
    row("a month ago", "en_US", now.addMonths(-1), "1 mo. ago", now);
    // From 19 May to 18 June are 30 days. A calendar month from 19 May would end on 19 June, so
    // this is still counted in weeks: 30 / 7 gives 4.
    row("a day short of a month", "en_US", now.addMonths(-1).addDays(1), "4 wk. ago", now);
    row("years ago", "en_US", now.addYears(-3).addDays(-20), "3 yr. ago", now);
    // One second short of 18 June a year earlier, so only 11 whole months have passed.
    row("a year less a second", "en_US", now.addYears(-1).addSecs(1), "11 mo. ago", now);
    // The spring change makes this calendar day 23 hours long: still a day, not hours.
    const QDateTime afterChange(QDate(2026, 3, 29), QTime(12, 0), berlin);
    row("day across daylight saving", "en_US", afterChange.addDays(-1), "1 day ago", afterChange);
    row("German hours", "de_DE", now.addSecs(-2 * 3600), "vor 2 Std.", now);
    row("German future minutes", "de_DE", now.addSecs(5 * 60), "in 5 Min.", now);
    row("German days", "de_DE", now.addDays(-3), "vor 3 Tagen", now);
    row("German weeks", "de_DE", now.addDays(-21), "vor 3 Wochen", now);
}

void RecordsTest::relativeTime() {
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    // The texts take their language from the default locale, so it has to be set before they are
    // made.
    QLocale::setDefault(QLocale(locale));
    const QTimeZone berlin("Europe/Berlin");
    // Both moments are passed in UTC with the zone beside them, so days and months have to be
    // counted in the zone given and not in that of the QDateTime.
    QCOMPARE(relativeTimeText(when.toUTC(), now.toUTC(), berlin), expected);
    const RepositoryStats stats = RepositoryStats::create(QStringLiteral("/a"), QStringLiteral("a"),
                                                          1, 2, std::optional(when.toUTC()));
    // The method of RepositoryStats must give the same text as the free function for the same
    // moments.
    QCOMPARE(stats.lastCommitRelative(now.toUTC(), berlin), expected);
}

void RecordsTest::fullDate_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("British English") << "en_GB"
                                     << "Monday, 14 December 2026";
    QTest::newRow("American English") << "en_US"
                                      << "Monday, December 14, 2026";
    QTest::newRow("German") << "de_DE"
                            << "Montag, 14. Dezember 2026";
    // The Japanese text is decoded from UTF-8 explicitly, and the column receives a QString.
    QTest::newRow("Japanese") << "ja_JP" << QString::fromUtf8("2026年12月14日月曜日");
}

void RecordsTest::fullDate() {
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(fullDateText(QDate(2026, 12, 14)), expected);
    // An invalid date gives an empty text in each of the locales, and not a placeholder.
    QCOMPARE(fullDateText(QDate()), QString());
}

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
