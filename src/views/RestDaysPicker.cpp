/*
 * Binds seven weekday toggles to the rest days in the settings. A click stores the set with that
 * one day changed, and restDaysChanged brings the stored set back to the toggles through
 * showRestDays. m_toggles and m_days run in parallel, so an index means the same day in both.
 */
#include "views/RestDaysPicker.h"

#include "models/AppSettings.h"
#include "platform/LocaleTexts.h"
#include "views/DayToggle.h"

#include <QHBoxLayout>
#include <QLocale>

#include <algorithm>

RestDaysPicker::RestDaysPicker(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const int first = QLocale().firstDayOfWeek();
    for (int i = 0; i < 7; ++i) {
        // Qt counts Monday as 1 to Sunday as 7. With Sunday first, i = 0 gives 6 % 7 + 1 = 7, and
        // i = 1 gives 7 % 7 + 1 = 1, Monday.
        const auto day = Qt::DayOfWeek((first - 1 + i) % 7 + 1);
        auto* toggle = new DayToggle(weekdayText(day, QStringLiteral("EEE")), this);
        const QString name = weekdayText(day, QStringLiteral("EEEE"));
        toggle->setAccessibleName(name);
        toggle->setToolTip(name);
        row->addWidget(toggle);
        m_toggles.append(toggle);
        m_days.append(day);
        connect(toggle, &DayToggle::toggled, this, [this, day](bool isRestDay) {
            m_settings.setRestDays(m_settings.restDays().with(day, isRestDay));
        });
    }
    // One width for all, so the row reads as a week, not as words.
    int width = 0;
    for (const DayToggle* toggle : std::as_const(m_toggles))
        width = std::max(width, toggle->sizeHint().width());
    for (DayToggle* toggle : std::as_const(m_toggles))
        toggle->setMinimumWidth(width);
    connect(&m_settings, &AppSettings::restDaysChanged, this, &RestDaysPicker::showRestDays);
    showRestDays();
}

void RestDaysPicker::showRestDays() {
    const RestDays restDays = m_settings.restDays();
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        // Blocked, or showing the stored days would come back as an edit by the user.
        const QSignalBlocker blocker(m_toggles[i]);
        m_toggles[i]->setChecked(restDays.contains(m_days[i]));
    }
}
