#pragma once

#include "models/DayCounts.h"
#include "models/YearGrid.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

// The year view's grid as a standalone SVG picture that sits in a README: the same weeks,
// month labels and shades, each day titled with its count and date, a legend and the year's
// totals. Its colours follow the reader's light or dark scheme. Every text is written escaped,
// and characters XML cannot hold are left out.
class HeatmapSvg {
public:
    // What the picture takes from the locale.
    struct Texts {
        // A month's abbreviated name for its label: "Jun".
        std::function<QString(QDate)> monthLabel;
        // A day in full: "Monday, 14 December 2026".
        std::function<QString(QDate)> fullDate;

        // The locale of QLocale(), through ICU.
        static Texts ofLocale();
    };

    // In the picture's own units, which are the year view's pixels.
    static constexpr int cellSize = 8;
    static constexpr int columnPitch = 9;
    static constexpr int padding = 4;
    static constexpr int gridLeft = padding;
    // Under the month labels' row (10) and the year view's gap (2).
    static constexpr int gridTop = padding + 12;
    // Shown at twice its units, as the README's other pictures are.
    static constexpr int scale = 2;

    explicit HeatmapSvg(Texts texts = Texts::ofLocale());

    QByteArray write(const DayCounts& yearHistory, QDate today) const;

    // "3 commits on Monday, 14 December 2026", "1 commit on ...", "No commits on ...".
    QString dayTitle(const DayCell& cell) const;

private:
    Texts m_texts;
};
