/*
 * Supplies the real time and the system's zone, falling back to UTC when the zone is not usable.
 * readTimeZone() returns the zone with a description of the problem, and timeZone() logs that
 * description.
 */
#include "platform/Clock.h"

#include "platform/Log.h"
#include "platform/PrintableText.h"

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

SystemClock::Zone SystemClock::readTimeZone() {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid())
        return {zone, {}};
    // Without a usable zone every day and instant would be invalid, and every figure zero.
    const QByteArray name = qgetenv("TZ");
    const QString problem =
        qEnvironmentVariableIsSet("TZ")
            ? QStringLiteral("Unknown time zone \"%1\" in TZ; using UTC").arg(printableBytes(name))
            : QStringLiteral("Unknown system time zone; using UTC");
    return {QTimeZone::utc(), problem};
}

QTimeZone SystemClock::timeZone() const {
    Zone read = readTimeZone();
    // The flag is touched just when there is a problem, and the atomic exchange lets one caller
    // log it even if several threads ask at once.
    if (!read.problem.isEmpty() && !m_reported.exchange(true))
        qCWarning(lcClock).noquote() << read.problem;
    return std::move(read.zone);
}

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}
