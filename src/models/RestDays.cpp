/*
 * Keeps a set of weekdays as bits and turns it into short names and back, both directions reading
 * one table.
 */
#include "models/RestDays.h"

namespace {

// Indexed by Qt's day number less one, so the order must stay Monday first: Wednesday is 3 and
// reads entry 2.
const char* const dayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

} // namespace

RestDays::RestDays(std::initializer_list<Qt::DayOfWeek> days) {
    for (Qt::DayOfWeek day : days)
        m_days |= bit(day);
}

// An empty list gives an empty set, not none; a repeated name sets the same bit again.
std::optional<RestDays> RestDays::fromNames(const QStringList& names) {
    RestDays days;
    for (const QString& name : names) {
        const std::optional<Qt::DayOfWeek> day = dayNamed(name);
        if (!day)
            return std::nullopt;
        days = days.with(*day, true);
    }
    return days;
}

std::optional<Qt::DayOfWeek> RestDays::dayNamed(const QString& name) {
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        if (name.compare(QLatin1String(dayNames[day - 1]), Qt::CaseInsensitive) == 0)
            return Qt::DayOfWeek(day);
    }
    return std::nullopt;
}

QString RestDays::nameOf(Qt::DayOfWeek day) {
    return QLatin1String(dayNames[int(day) - 1]);
}

bool RestDays::contains(QDate day) const {
    // An invalid date has day of week 0, which would make bit() shift by -1, so validity is tested
    // first.
    return day.isValid() && contains(Qt::DayOfWeek(day.dayOfWeek()));
}

RestDays RestDays::with(Qt::DayOfWeek day, bool isRestDay) const {
    RestDays changed = *this;
    if (isRestDay)
        changed.m_days |= bit(day);
    else
        changed.m_days &= ~bit(day);
    return changed;
}

// Follows the week, not the order given: "SUN", "mon" comes back as "mon", "sun".
QStringList RestDays::names() const {
    QStringList names;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        if (contains(Qt::DayOfWeek(day)))
            names.append(nameOf(Qt::DayOfWeek(day)));
    }
    return names;
}
