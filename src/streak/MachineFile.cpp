/*
 * Writes one machine's daily counts as a JSON file and reads such files back strictly. Decoding
 * stops at the first check that fails and returns a short reason, so a caller gets either a
 * complete record or none. The checks build on each other: size before parsing, format before
 * fields, and the time of writing before the days, whose permitted range is derived from it.
 * Encoding checks nothing, so its input must already meet the rules that decoding applies.
 */
#include "streak/MachineFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

const QLatin1StringView prefix("tallowick-");
const QLatin1StringView suffix(".json");

const QLatin1StringView formatKey("format");
const QLatin1StringView machineKey("machine");
const QLatin1StringView nameKey("name");
const QLatin1StringView writtenKey("written");
const QLatin1StringView daysKey("days");

Error refused(const char* word) {
    return Error{QString::fromLatin1(word)};
}

// The length counts UTF-16 units. Refusing surrogates rules out every character beyond the basic
// plane, emoji for instance, since the loop sees such a character as two halves.
bool isPrintableName(const QString& name) {
    if (name.isEmpty() || name.size() > MachineFile::maximumNameLength || name.trimmed() != name)
        return false;
    for (const QChar c : name) {
        // Nothing a label or a tooltip could take for markup.
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') ||
            c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.isSurrogate() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= double(lowest) && number <= double(highest)) ||
        number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

} // namespace

QString MachineFile::fileName(const QString& id) {
    return prefix + id + suffix;
}

bool MachineFile::isMachineId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

// Judges by the name alone; the id between prefix and suffix is left to decode, which checks the
// one inside the file.
bool MachineFile::mayHoldMachine(const QString& name) {
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    // Syncthing's "NAME.sync-conflict-DATE-TIME-DEVICE.json", and the "(... conflicted copy
    // ...)" of the hosted sync clients: the loser of two writes, which the winner replaces.
    return !name.contains(QLatin1StringView("conflict"), Qt::CaseInsensitive);
}

QByteArray MachineFile::encode(const MachineDays& machine) {
    QJsonObject days;
    for (auto it = machine.days.cbegin(); it != machine.days.cend(); ++it)
        days.insert(it.key().toString(Qt::ISODate), it.value());
    // The conversion to UTC makes the time end in "Z", which decode insists on.
    const QJsonObject object{
        {formatKey, formatVersion},
        {machineKey, machine.id},
        {nameKey, machine.displayName},
        {writtenKey, machine.writtenAt.toUTC().toString(Qt::ISODateWithMs)},
        {daysKey, days},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Result<MachineDays> MachineFile::decode(const QByteArray& content, int windowDays,
                                        const QDateTime& now) {
    if (content.isEmpty())
        return refused("empty");
    // Checked before parsing, so that an oversized file costs no JSON work.
    if (content.size() > maximumSize)
        return refused("too large");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refused("not JSON");
    const QJsonObject object = document.object();

    // A missing key gives an undefined value, which is no number and ends here as well.
    const std::optional<qint64> format = wholeNumber(object.value(formatKey), 1, 1 << 30);
    if (!format)
        return refused("no format");
    // Compared before the field names are looked at, so that a file of another format is refused
    // for its format and not for a field this one lacks.
    if (*format != formatVersion)
        return refused("newer format");
    static const QSet<QString> known{formatKey, machineKey, nameKey, writtenKey, daysKey};
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key()))
            return refused("unknown field");
    }

    MachineDays machine;
    // A missing or non-string value reads as an empty string, which the id check refuses; the name
    // below works the same way.
    machine.id = object.value(machineKey).toString();
    if (!isMachineId(machine.id))
        return refused("bad machine id");
    machine.displayName = object.value(nameKey).toString();
    if (!isPrintableName(machine.displayName))
        return refused("bad name");
    const QString written = object.value(writtenKey).toString();
    machine.writtenAt = QDateTime::fromString(written, Qt::ISODateWithMs);
    // Without the "Z" check a time with an offset, or one without a zone that would be read as
    // local, would pass too. Up to one day ahead of now is accepted, which leaves room for clocks
    // that disagree.
    if (!machine.writtenAt.isValid() || !written.endsWith(QLatin1Char('Z')) ||
        machine.writtenAt > now.addDays(1))
        return refused("bad time");
    machine.writtenAt = machine.writtenAt.toUTC();

    const QJsonValue daysValue = object.value(daysKey);
    if (!daysValue.isObject())
        return refused("no days");
    const QJsonObject days = daysValue.toObject();
    // The range hangs on the day of writing and not on now, so a file does not become invalid by
    // ageing. With windowDays 10 and dayTolerance 1, a file written on 20 March may hold 9 to 21
    // March.
    const QDate writtenDay = machine.writtenAt.date();
    const QDate first = writtenDay.addDays(-windowDays - dayTolerance);
    const QDate last = writtenDay.addDays(dayTolerance);
    // The limit is the number of days in that range, both ends included: 10 + 2 + 1 = 13 in the
    // example. More entries cannot all be valid, so the loop is spared.
    if (days.size() > windowDays + 2 * dayTolerance + 1)
        return refused("too many days");
    for (auto it = days.constBegin(); it != days.constEnd(); ++it) {
        // Exactly "YYYY-MM-DD": fromString alone would take other spellings of a date too.
        const QDate day =
            it.key().size() == 10 ? QDate::fromString(it.key(), Qt::ISODate) : QDate();
        if (!day.isValid() || day < first || day > last)
            return refused("bad date");
        // Zero is refused: a day without a count has to be absent from the object. One bad entry
        // refuses the whole file.
        const std::optional<qint64> count = wholeNumber(it.value(), 1, maximumDayCount);
        if (!count)
            return refused("bad count");
        machine.days.insert(day, *count);
    }
    return machine;
}
