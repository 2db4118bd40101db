#pragma once

#include "models/DayCounts.h"
#include "models/YearGrid.h"
#include "platform/Clock.h"
#include "streak/MachineFile.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

// The last 365 days as a grid: one column per week, Sunday at the top, shaded by the commits of
// each day, with abbreviated month names above the columns where a month begins, weekday names
// beside every other row and a legend of the shades below. Everything is derived from the clock
// when it is drawn, so the range moves on with the day. The keys move a focused day (arrows by
// day and week, Home and End to the range's ends), which a screen reader reads as its tooltip.
class YearHeatmapView : public QWidget {
    Q_OBJECT

public:
    static constexpr int cellSize = 8;
    static constexpr int cellSpacing = 1;
    static constexpr int columnPitch = cellSize + cellSpacing;
    static constexpr int headerHeight = 10;
    static constexpr int headerSpacing = 2;
    static constexpr int gridTop = headerHeight + headerSpacing;
    static constexpr int gridWidth = 53 * cellSize + 52 * cellSpacing;
    static constexpr int gridHeight = 7 * cellSize + 6 * cellSpacing;
    static constexpr int legendSpacing = 6;

    struct MonthLabel {
        QString text;
        int weekIndex = 0;
        friend bool operator==(const MonthLabel&, const MonthLabel&) = default;
    };

    // One thing a screen reader finds in the map: a month label or a day of the range.
    struct AccessibleItem {
        QString name;
        QRect rect;
        bool isLabel = false;
    };

    explicit YearHeatmapView(const Clock& clock, QWidget* parent = nullptr);

    const DayCounts& yearHistory() const { return m_yearHistory; }
    // machines: the other machines whose days the history holds beside this machine's, so that
    // a day's tooltip says where its commits came from.
    void setYearHistory(const DayCounts& yearHistory, const QList<MachineDays>& machines = {});

    // Weeks of exactly seven cells, Sunday first; today and the 364 days before are in range.
    QList<QList<DayCell>> gridData() const;
    // A label for each week whose first day in range opens a month other than the last labelled.
    QList<MonthLabel> monthLabels() const;
    // The labels as drawn: each above its week, the first left out where it would run into
    // the second.
    QList<MonthLabel> shownMonthLabels() const;

    static QColor colorForCount(qint64 count, bool isInRange);
    // "Jun 18, 2025: 1 commit"; with other machines "Jun 18, 2025: 3 commits (this machine 1,
    // laptop 2)"; empty outside the range.
    static QString toolTipText(const DayCell& cell, const QList<MachineDays>& machines = {});

    QRect cellRect(int week, int weekday) const;
    QRect labelRect(const MonthLabel& label) const;
    // Where the grid starts, right of the weekday names.
    int gridLeft() const;
    // The weekday names beside Monday's, Wednesday's and Friday's rows.
    QList<std::pair<int, QString>> weekdayLabels() const;
    // "Less", the shades from none to the most, "More": right-aligned below the grid.
    QRect legendCellRect(int shade) const;
    // The shown labels, the range's days and the legend's words, in reading order.
    QList<AccessibleItem> accessibleItems() const;
    // Where the days begin among accessibleItems().
    int firstDayItem() const;

    // The focused day, counted from the first in range (0) to today (364).
    int focusedDay() const { return m_focusedDay; }
    void setFocusedDay(int day);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont labelFont() const;
    int labelWidth(const QString& text) const;
    std::optional<DayCell> cellAt(const QPoint& position) const;
    // The week and weekday of a day counted from the first in range.
    QPoint cellOf(int day) const;
    void announceFocusedDay(bool showTip = true);

    const Clock& m_clock;
    DayCounts m_yearHistory;
    QList<MachineDays> m_machines;
    int m_focusedDay = YearGrid::daysInRange - 1;
    // Screen readers walk all 365 names; they are made once per day and history.
    mutable QList<AccessibleItem> m_accessibleItems;
    mutable QDate m_accessibleItemsDay;
};
