#pragma once

#include "models/DayCounts.h"
#include "models/YearGrid.h"

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

// The year view of the popup drawn as text: the last 365 days in 53 week columns of 7 weekday
// rows (Sunday on top), month abbreviations over the first week of each month, five shades by
// the year view's thresholds, a legend, the year's totals and the two streaks. 58 columns wide,
// or fewer weeks (the newest kept, and said) to fit a narrower width.
class HeatmapRenderer {
public:
    enum class Colours { None, Palette256, TrueColour };

    static constexpr int weeks = YearGrid::weekCount;
    static constexpr int rangeDays = YearGrid::daysInRange;

    explicit HeatmapRenderer(Colours colours, QLocale locale = QLocale());

    // NO_COLOR (set and not empty) and a standard output that is no terminal give plain text;
    // otherwise COLORTERM decides between 24-bit colour and the 256-colour palette.
    static Colours coloursFor(const QByteArray& colorTerm, const QByteArray& noColor,
                              bool isTerminal);
    // The width to fit: the terminal's (when standard output is one and says it), else COLUMNS
    // (a positive number), else none, for the whole year.
    static std::optional<int> widthFor(std::optional<int> terminalColumns,
                                       const QByteArray& columnsVariable);
    // With a width, the grid and its header are at most that wide, down to one week.
    QString render(const DayCounts& yearHistory, QDate today, qint64 currentStreak,
                   qint64 longestStreak, std::optional<int> width = std::nullopt) const;

private:
    QString cell(int shade) const;
    QString monthHeader(const YearGrid& grid, int indent, int firstWeek,
                        std::optional<int> width) const;

    Colours m_colours;
    QLocale m_locale;
};
