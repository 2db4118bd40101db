/*
 * Turns dates and times into text for the default QLocale: ICU words the relative phrases and the
 * dates, Qt the time of day. A relative phrase is made in two steps, first one unit with a whole
 * count, then ICU's wording of it. The date functions all end in one helper that formats a fixed
 * moment of the day, and they give an empty string for an invalid day or when ICU cannot make a
 * formatter.
 */
#include "platform/LocaleTexts.h"

#include <QLocale>
#include <QRegularExpression>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace {

struct Distance {
    URelativeDateTimeUnit unit;
    qint64 count;
};

// Whole calendar steps from `from` to the later `to`: the estimate is at most one too many.
template <typename Step>
qint64 wholeSteps(const QDateTime& from, const QDateTime& to, qint64 estimate, Step step) {
    // Each try steps from the original start, so month-end clamping does not add up. From 15
    // January to 10 March the estimate is 2 months, but that reaches 15 March, so 1 is left.
    while (estimate > 0 && step(from, estimate) > to)
        --estimate;
    return estimate;
}

// Expects the earlier moment first. From 31 December 23:00 to 1 January 01:00 the year, month and
// day estimates are all 1 and each drops to 0, which leaves 2 hours.
Distance distanceBetween(const QDateTime& earlier, const QDateTime& later) {
    const QDate a = earlier.date();
    const QDate b = later.date();
    const qint64 years =
        wholeSteps(earlier, later, b.year() - a.year(),
                   [](const QDateTime& from, qint64 n) { return from.addYears(int(n)); });
    if (years >= 1)
        return {UDAT_REL_UNIT_YEAR, years};
    const qint64 months =
        wholeSteps(earlier, later, (b.year() - a.year()) * 12 + b.month() - a.month(),
                   [](const QDateTime& from, qint64 n) { return from.addMonths(int(n)); });
    if (months >= 1)
        return {UDAT_REL_UNIT_MONTH, months};
    const qint64 days = wholeSteps(earlier, later, a.daysTo(b),
                                   [](const QDateTime& from, qint64 n) { return from.addDays(n); });
    // Reached only when no whole month has passed, so the count is at most 4; 20 days give 2
    // weeks.
    if (days >= 7)
        return {UDAT_REL_UNIT_WEEK, days / 7};
    if (days >= 1)
        return {UDAT_REL_UNIT_DAY, days};
    // Less than a calendar day is left, so elapsed seconds are enough; the divisions drop the
    // rest, and 5400 seconds read as 1 hour.
    const qint64 seconds = earlier.secsTo(later);
    if (seconds >= 3600)
        return {UDAT_REL_UNIT_HOUR, seconds / 3600};
    if (seconds >= 60)
        return {UDAT_REL_UNIT_MINUTE, seconds / 60};
    return {UDAT_REL_UNIT_SECOND, seconds};
}

icu::Locale icuLocale(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale converted =
        icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // English stands in for a tag that ICU does not accept, so callers need no error path.
    return U_SUCCESS(status) ? converted : icu::Locale::getEnglish();
}

QString toQString(const icu::UnicodeString& text) {
    // Both types hold UTF-16, so the units are copied as they are; the length is passed because
    // ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A day value has no time zone: it is formatted as noon UTC by a formatter in UTC.
QString formatDay(icu::DateFormat& formatter, QDate day) {
    // Formatter and moment must share one zone: with the system's zone here, noon UTC could fall
    // on the next day far east of Greenwich.
    formatter.setTimeZone(*icu::TimeZone::getGMT());
    const UDate noon = UDate(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    icu::UnicodeString text;
    formatter.format(noon, text);
    return toQString(text);
}

QString styledDateText(QDate day, icu::DateFormat::EStyle style) {
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(style, icuLocale(QLocale())));
    if (!formatter || !day.isValid())
        return QString();
    return formatDay(*formatter, day);
}

} // namespace

QString relativeTimeText(const QDateTime& when, const QDateTime& now, const QTimeZone& zone) {
    // Both moments move to the same zone first, so that the calendar steps are counted on its
    // dates.
    const QDateTime localWhen = when.toTimeZone(zone);
    const QDateTime localNow = now.toTimeZone(zone);
    // Equal moments count as future, with an offset of plain zero.
    const bool past = localWhen < localNow;
    const Distance distance =
        past ? distanceBetween(localWhen, localNow) : distanceBetween(localNow, localWhen);
    // A negative zero still reads as past ("0 sec. ago") for a moment less than a second ago.
    const double offset = past ? -double(distance.count) : double(distance.count);

    UErrorCode status = U_ZERO_ERROR;
    const icu::RelativeDateTimeFormatter formatter(icuLocale(QLocale()), nullptr, UDAT_STYLE_SHORT,
                                                   UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.formatNumeric(offset, distance.unit, text, status);
    // One check covers both calls, since ICU functions do nothing when handed a status that
    // already failed.
    if (U_FAILURE(status))
        return QString();
    return toQString(text);
}

QString mediumDateText(QDate day) {
    return styledDateText(day, icu::DateFormat::kMedium);
}

QString fullDateText(QDate day) {
    return styledDateText(day, icu::DateFormat::kFull);
}

QString datePatternText(QDate day, const QString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuPattern(reinterpret_cast<const char16_t*>(pattern.utf16()),
                                        int32_t(pattern.size()));
    icu::SimpleDateFormat formatter(icuPattern, icuLocale(QLocale()), status);
    if (U_FAILURE(status) || !day.isValid())
        return QString();
    return formatDay(formatter, day);
}

// Qt::Monday is 1, so Saturday (6) adds 5 days and lands on 6 January 2024, a Saturday.
QString weekdayText(Qt::DayOfWeek day, const QString& pattern) {
    // Any week will do; this one begins on a Monday.
    return datePatternText(QDate(2024, 1, 1).addDays(int(day) - Qt::Monday), pattern);
}

QString minuteTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The seconds with the separator before them, and any fraction after them.
    static const QRegularExpression seconds(QStringLiteral("[^\\w' ]?s{1,2}(\\.z+)?"));
    // "h:mm:ss AP" becomes "h:mm AP". A space before the seconds is not matched, so the trim below
    // takes it off when it ends up last.
    format.remove(seconds);
    return format.trimmed();
}

QString minuteTimeText(QTime time) {
    const QLocale locale;
    return locale.toString(time, minuteTimeFormat(locale));
}
