/*
 * Turns a year of day counts into terminal text, one finished string per call. The static helpers
 * settle the colour mode and the width from values the caller passes in, so nothing here reads the
 * environment or the terminal. Rendering builds a grid, works out how many of the newest weeks
 * fit, and passes the same indent and first week to the header and the rows, which keeps month
 * names above their columns. Colour escapes are opened by the cell helper but closed by the row
 * and legend loops.
 */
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
constexpr std::array<Rgb, YearGrid::shadeCount> trueColours{
    {{60, 60, 64}, {32, 77, 44}, {38, 112, 57}, {44, 146, 70}, {49, 182, 83}}};
// The nearest steps of the 256-colour palette: a dark gray and four greens.
constexpr std::array<int, YearGrid::shadeCount> paletteColours{237, 22, 28, 34, 40};
// Without colour the shade is the character itself.
constexpr std::array<char16_t, YearGrid::shadeCount> plainCells{u'·', u'░', u'▒', u'▓', u'█'};
constexpr char16_t colourCell = u'■';

const QString reset = QStringLiteral("\x1b[0m");

// Only exactly 1 takes the singular, so a streak of 0 reads "0 days".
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
    // The value of noColor is not looked at: even "0" turns colour off, and it wins over any
    // colorTerm.
    if (!noColor.isEmpty() || !isTerminal)
        return Colours::None;
    if (colorTerm == "truecolor" || colorTerm == "24bit")
        return Colours::TrueColour;
    return Colours::Palette256;
}

// The shade indexes the tables unchecked, so it must lie between 0 and shadeCount - 1. In the
// colour modes the escape is left open, and the caller has to append the reset.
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

std::optional<int> HeatmapRenderer::widthFor(std::optional<int> terminalColumns,
                                             const QByteArray& columnsVariable) {
    // A reported width of zero or less counts as unknown and falls through to the variable.
    if (terminalColumns && *terminalColumns > 0)
        return terminalColumns;
    bool ok = false;
    // Empty or non-numeric text leaves ok false, so it ends as no width rather than as 0.
    const int columns = columnsVariable.trimmed().toInt(&ok);
    if (ok && columns > 0)
        return columns;
    return std::nullopt;
}

QString HeatmapRenderer::monthHeader(const YearGrid& grid, int indent, int firstWeek,
                                     std::optional<int> width) const {
    struct Label {
        int column;
        QString text;
    };
    QList<YearGrid::MonthStart> starts;
    for (const YearGrid::MonthStart& start : grid.monthStarts()) {
        if (start.weekIndex >= firstWeek)
            starts.append(start);
    }
    // Weeks left out: the first one shown opens its month as the range's first week does.
    if (firstWeek > 0 && (starts.isEmpty() || starts.constFirst().weekIndex != firstWeek))
        starts.prepend({firstWeek, grid.weeks()[firstWeek].constFirst().date});
    // Kept labels have at least one blank column between them: "Jun" at column 0 ends at 3, so a
    // next label at column 3 or less replaces it.
    QList<Label> labels;
    for (const YearGrid::MonthStart& start : std::as_const(starts)) {
        const Label label{start.weekIndex - firstWeek,
                          m_locale.standaloneMonthName(start.day.month(), QLocale::ShortFormat)};
        // With width 40 and indent 4, a three-letter name at column 34 would end at 41, so it is
        // dropped whole rather than cut.
        if (width && indent + label.column + label.text.size() > *width)
            break;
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
                                qint64 longestStreak, std::optional<int> width) const {
    const YearGrid grid(yearHistory, today);

    // Labels on Monday, Wednesday and Friday (rows 1, 3 and 5).
    const std::array<int, 3> labelledRows{1, 3, 5};
    QStringList dayLabels(7);
    qsizetype labelWidth = 0;
    for (int row : labelledRows) {
        // The row doubles as Qt's day number, where Monday is 1; this holds only while Sunday is
        // row 0.
        dayLabels[row] = m_locale.dayName(row, QLocale::ShortFormat);
        labelWidth = std::max(labelWidth, dayLabels[row].size());
    }
    const int indent = int(labelWidth) + 1;
    // With indent 4, a width of 40 shows 36 weeks; a width of 3 gives -1, which the clamp raises
    // to 1.
    const int shown = width ? std::clamp(*width - indent, 1, weeks) : weeks;
    const int firstWeek = weeks - shown;

    QStringList lines{monthHeader(grid, indent, firstWeek, width)};
    for (int row = 0; row < 7; ++row) {
        QString line = dayLabels[row].leftJustified(indent);
        // The shade whose colour is open on this line, or -1 for none.
        int current = -1;
        for (int index = firstWeek; index < weeks; ++index) {
            const DayCell& day = grid.weeks()[index][row];
            if (!day.isInRange) {
                if (current >= 0 && m_colours != Colours::None)
                    line += reset;
                current = -1;
                line += u' ';
                continue;
            }
            const int level = YearGrid::shade(day.commitCount);
            // A run of equal shades shares one escape, so ten like days cost one colour sequence
            // and ten squares.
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
    for (int level = 0; level < YearGrid::shadeCount; ++level)
        legend += cell(level);
    if (m_colours != Colours::None)
        legend += reset;
    legend += QStringLiteral(" More");
    // Right-aligned under the grid: the legend's printed width is 5 + 5 + 5 characters.
    lines.append(QString(std::max(indent + shown - 15, 0), u' ') + legend);
    if (shown < weeks)
        lines.append(QStringLiteral("%1 of %2 weeks shown").arg(shown).arg(weeks));

    // Totals come from the whole grid, so a narrow width hides weeks without lowering these
    // figures.
    const YearGrid::Totals totals = grid.totals();
    lines.append(
        QStringLiteral("%1 commits • %2 active days").arg(totals.commits).arg(totals.activeDays));
    lines.append(QStringLiteral("Current streak: ") + plural(currentStreak, "day", "days"));
    lines.append(QStringLiteral("Longest streak: ") + plural(longestStreak, "day", "days"));

    QString text;
    // Taken by non-const reference because the trailing blanks, such as days outside the range,
    // are cut in place.
    for (QString& line : lines) {
        chopTrailingSpaces(line);
        text += line + u'\n';
    }
    return text;
}
