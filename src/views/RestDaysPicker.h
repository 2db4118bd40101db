#pragma once

#include <QList>
#include <QWidget>

class AppSettings;
class DayToggle;

// The rest days as seven toggles, one per weekday in the locale's order from its first day of
// the week, bound to the setting.
class RestDaysPicker : public QWidget {
    Q_OBJECT

public:
    explicit RestDaysPicker(AppSettings& settings, QWidget* parent = nullptr);

    // In the order shown.
    const QList<DayToggle*>& toggles() const { return m_toggles; }

private:
    void showRestDays();

    AppSettings& m_settings;
    QList<DayToggle*> m_toggles;
    QList<Qt::DayOfWeek> m_days;
};
