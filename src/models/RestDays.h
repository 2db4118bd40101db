#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

// The weekdays on which a day without a commit neither breaks nor extends a streak. Each day
// has an English short name, "mon" to "sun": the settings file and the command line use it.
class RestDays {
public:
    // None.
    RestDays() = default;
    RestDays(std::initializer_list<Qt::DayOfWeek> days);

    // Names in any ASCII case; none when one of them names no weekday.
    static std::optional<RestDays> fromNames(const QStringList& names);
    static std::optional<Qt::DayOfWeek> dayNamed(const QString& name);
    static QString nameOf(Qt::DayOfWeek day);

    bool isEmpty() const { return m_days == 0; }
    bool contains(Qt::DayOfWeek day) const { return m_days & bit(day); }
    bool contains(QDate day) const;
    // Every weekday: then no day ever breaks a streak.
    bool isEveryDay() const { return m_days == allDays; }
    RestDays with(Qt::DayOfWeek day, bool isRestDay) const;
    // Monday first.
    QStringList names() const;

    friend bool operator==(const RestDays&, const RestDays&) = default;

private:
    static constexpr unsigned allDays = 0x7f;
    static unsigned bit(Qt::DayOfWeek day) { return 1u << (int(day) - 1); }

    unsigned m_days = 0;
};

Q_DECLARE_METATYPE(RestDays)
