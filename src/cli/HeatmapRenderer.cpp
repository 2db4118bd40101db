#include "cli/HeatmapRenderer.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

// The year view's gray and greens at their opacities over a dark terminal background; the gray
// a little lighter, so that a day without commits still shows.
constexpr std::array<Rgb, 5> trueColours{
    {{60, 60, 64}, {32, 77, 44}, {38, 112, 57}, {44, 146, 70}, {49, 182, 83}}};
// The nearest steps of the 256-colour palette: a dark gray and four greens.
constexpr std::array<int, 5> paletteColours{237, 22, 28, 34, 40};
// Without colour the shade is the character itself.
constexpr std::array<char16_t, 5> plainCells{u'·', u'░', u'▒', u'▓', u'█'};
constexpr char16_t colourCell = u'■';

const QString reset = QStringLiteral("\x1b[0m");

QString plural(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

void chopTrailingSpaces(QString& line) {
    while (line.endsWith(u' '))
        line.chop(1);
}

} // namespace

HeatmapRenderer::HeatmapRenderer(Colours colours, QLocale locale)
    : m_colours(colours)
    , m_locale(std::move(locale)) {}

HeatmapRenderer::Colours HeatmapRenderer::coloursFor(const QByteArray& colorTerm,
                                                     const QByteArray& noColor, bool isTerminal) {
    if (!noColor.isEmpty() || !isTerminal)
        return Colours::None;
    if (colorTerm == "truecolor" || colorTerm == "24bit")
        return Colours::TrueColour;
    return Colours::Palette256;
}

int HeatmapRenderer::shade(qint64 commitCount) {
    if (commitCount <= 0)
        return 0;
    if (commitCount <= 2)
        return 1;
    if (commitCount <= 5)
        return 2;
    if (commitCount <= 10)
        return 3;
    return 4;
}

QString HeatmapRenderer::cell(int shade) const {
    switch (m_colours) {
    case Colours::None:
        return QString(QChar(plainCells[shade]));
    case Colours::Palette256:
        return QStringLiteral("\x1b[38;5;%1m").arg(paletteColours[shade]) + QChar(colourCell);
    case Colours::TrueColour: {
        const Rgb& c = trueColours[shade];
        return QStringLiteral("\x1b[38;2;%1;%2;%3m").arg(c.red).arg(c.green).arg(c.blue) +
               QChar(colourCell);
    }
    }
    return {};
}

QString HeatmapRenderer::monthHeader(QDate gridStart, QDate rangeStart, int indent) const {
    struct Label {
        int column;
        QString text;
    };
    QList<Label> labels;
    int lastMonth = -1;
    for (int week = 0; week < weeks; ++week) {
        // A week's first day in range: its Sunday, or the range's first day in week 0.
        const QDate first = std::max(gridStart.addDays(7 * week), rangeStart);
        if (first.month() == lastMonth)
            continue;
        lastMonth = first.month();
        const Label label{week, m_locale.standaloneMonthName(first.month(), QLocale::ShortFormat)};
        // A month that begins days after the range has no room for its name; the next one wins.
        if (!labels.isEmpty() &&
            labels.constLast().column + labels.constLast().text.size() >= label.column)
            labels.removeLast();
        labels.append(label);
    }
    QString line(indent, u' ');
    for (const Label& label : labels) {
        line = line.leftJustified(indent + label.column);
        line += label.text;
    }
    return line;
}

QString HeatmapRenderer::render(const DayCounts& yearHistory, QDate today, qint64 currentStreak,
                                qint64 longestStreak) const {
    const QDate rangeStart = today.addDays(1 - rangeDays);
    // Qt counts Monday as 1 and Sunday as 7; the columns start on Sunday.
    const QDate gridStart = rangeStart.addDays(-(rangeStart.dayOfWeek() % 7));

    // Labels on Monday, Wednesday and Friday (rows 1, 3 and 5).
    const std::array<int, 3> labelledRows{1, 3, 5};
    QStringList dayLabels(7);
    qsizetype labelWidth = 0;
    for (int row : labelledRows) {
        dayLabels[row] = m_locale.dayName(row, QLocale::ShortFormat);
        labelWidth = std::max(labelWidth, dayLabels[row].size());
    }
    const int indent = int(labelWidth) + 1;

    QStringList lines{monthHeader(gridStart, rangeStart, indent)};
    for (int row = 0; row < 7; ++row) {
        QString line = dayLabels[row].leftJustified(indent);
        int current = -1;
        for (int week = 0; week < weeks; ++week) {
            const QDate day = gridStart.addDays(7 * week + row);
            if (day < rangeStart || day > today) {
                if (current >= 0 && m_colours != Colours::None)
                    line += reset;
                current = -1;
                line += u' ';
                continue;
            }
            const int level = shade(yearHistory.value(day, 0));
            if (level == current && m_colours != Colours::None)
                line += QChar(colourCell);
            else
                line += cell(level);
            current = level;
        }
        if (current >= 0 && m_colours != Colours::None)
            line += reset;
        lines.append(line);
    }

    QString legend = QStringLiteral("Less ");
    for (int level = 0; level < int(plainCells.size()); ++level)
        legend += cell(level);
    if (m_colours != Colours::None)
        legend += reset;
    legend += QStringLiteral(" More");
    // Right-aligned under the grid: the legend's printed width is 5 + 5 + 5 characters.
    lines.append(QString(indent + weeks - 15, u' ') + legend);

    qint64 total = 0;
    qint64 activeDays = 0;
    for (auto it = yearHistory.lowerBound(rangeStart);
         it != yearHistory.cend() && it.key() <= today; ++it) {
        total += it.value();
        if (it.value() >= 1)
            ++activeDays;
    }
    lines.append(QStringLiteral("%1 commits • %2 active days").arg(total).arg(activeDays));
    lines.append(QStringLiteral("Current streak: ") + plural(currentStreak, "day", "days"));
    lines.append(QStringLiteral("Longest streak: ") + plural(longestStreak, "day", "days"));

    QString text;
    for (QString& line : lines) {
        chopTrailingSpaces(line);
        text += line + u'\n';
    }
    return text;
}
