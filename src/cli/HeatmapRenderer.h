#pragma once

#include "models/DayCounts.h"

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>

// The year view of the popup drawn as text: the last 365 days in 53 week columns of 7 weekday
// rows (Sunday on top), month abbreviations over the first week of each month, five shades by
// the year view's thresholds, a legend, the year's totals and the two streaks. At most 80
// columns wide.
class HeatmapRenderer {
public:
    enum class Colours { None, Palette256, TrueColour };

    static constexpr int weeks = 53;
    static constexpr int rangeDays = 365;

    explicit HeatmapRenderer(Colours colours, QLocale locale = QLocale());

    // NO_COLOR (set and not empty) and a standard output that is no terminal give plain text;
    // otherwise COLORTERM decides between 24-bit colour and the 256-colour palette.
    static Colours coloursFor(const QByteArray& colorTerm, const QByteArray& noColor,
                              bool isTerminal);
    // 0 for no commits, 1 to 4 for the year view's four greens.
    static int shade(qint64 commitCount);

    QString render(const DayCounts& yearHistory, QDate today, qint64 currentStreak,
                   qint64 longestStreak) const;

private:
    QString cell(int shade) const;
    QString monthHeader(QDate gridStart, QDate rangeStart, int indent) const;

    Colours m_colours;
    QLocale m_locale;
};
