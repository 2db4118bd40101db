/*
 * Checks the heat map renderer's text from commit counts and a date given by each test, with no
 * repository or clock involved. The helpers render without colour, split the result into lines and
 * pick single cells, so that a test can address a day by weekday row and week column. One test
 * pins the whole picture; others vary the range, shades, month names, colours or width. The colour
 * and width tests take the plain full-year picture as their reference.
 */
#include "cli/HeatmapRenderer.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Wednesday, 16 December 2026.
const QDate wednesday(2026, 12, 16);
// Fixed, so that month and weekday names don't depend on the machine's locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// "Mon " and the like: the grid starts in this column.
constexpr int gridColumn = 4;

// Drops the empty piece after the final line feed, so that indexes counted from the end hit real
// lines. An empty line further up, such as a header without names, is kept.
QStringList lines(const QString& text) {
    QStringList result = text.split(u'\n');
    if (result.constLast().isEmpty())
        result.removeLast();
    return result;
}

// The reference picture: no escapes and, as no width is passed, all the weeks. The streaks are
// handed over as given, not worked out from the history.
QString plain(const DayCounts& history, QDate today, qint64 current = 0, qint64 longest = 0) {
    return HeatmapRenderer(HeatmapRenderer::Colours::None, english)
        .render(history, today, current, longest);
}

// The character drawn for a weekday row (0 = Sunday) of a week column; a space past the line.
QChar cellAt(const QString& text, int row, int week) {
    // The month header comes first, hence the 1. Rows carry no trailing blanks, so a day after
    // today can lie past the end of its line and must read as a space.
    const QString line = lines(text).value(1 + row);
    return line.size() > gridColumn + week ? line[gridColumn + week] : QChar(u' ');
}

QString withoutEscapes(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
}

} // namespace

class HeatmapRendererTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeOutput();
    void rangeAndColumns_data();
    void rangeAndColumns();
    void shades_data();
    void shades();
    void monthLabels_data();
    void monthLabels();
    void colours_data();
    void colours();
    void colourChoice_data();
    void colourChoice();
    void fitsTheWidth_data();
    void fitsTheWidth();
    void widthChoice_data();
    void widthChoice();
};

void HeatmapRendererTest::wholeOutput() {
    // Both ends of the range are probed: 364 days ago is the oldest day counted, while 365 days
    // ago and tomorrow are left out, so the total is 3 + 12 + 1 + 6 = 22. These four counts also
    // give the four shades above empty.
    const DayCounts history{{wednesday, 3},
                            {wednesday.addDays(-1), 12},
                            {wednesday.addDays(-100), 1},
                            {wednesday.addDays(-364), 6},
                            // Outside the range: counted nowhere.
                            {wednesday.addDays(-365), 50},
                            {wednesday.addDays(1), 50}};
    // December 2025 begins two days before the range and January's first Sunday is three
    // weeks in, so December has no room for its name.
    const QString expected =
        QStringLiteral("       Jan Feb Mar  Apr May  Jun Jul Aug  Sep Oct Nov  Dec\n"
                       "     ····················································\n"
                       "Mon  ·····································░··············\n"
                       "     ···················································█\n"
                       "Wed ▓···················································▒\n"
                       "    ····················································\n"
                       "Fri ····················································\n"
                       "    ····················································\n"
                       "                                          Less ·░▒▓█ More\n"
                       "22 commits • 4 active days\n"
                       "Current streak: 2 days\n"
                       "Longest streak: 1 day\n");
    // A longest streak below the current one can't come from real data. It shows that the renderer
    // prints what it is given, and covers both "day" and "days".
    QCOMPARE(plain(history, wednesday, 2, 1), expected);
}

// The range is 365 days, 52 weeks and a day, so its first and last day share a weekday and it
// touches 53 columns on any date. On a Sunday the first column is full and the last has one cell;
// on a Saturday it is the other way round.
void HeatmapRendererTest::rangeAndColumns_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("firstColumn");
    QTest::addColumn<QString>("lastColumn");
    // Rows Sunday to Saturday, top to bottom.
    QTest::newRow("Wednesday") << wednesday << "   ····"
                               << "····   ";
    QTest::newRow("Sunday") << QDate(2026, 12, 20) << "·······"
                            << "·      ";
    QTest::newRow("Saturday") << QDate(2026, 12, 19) << "      ·"
                              << "·······";
}

void HeatmapRendererTest::rangeAndColumns() {
    QFETCH(QDate, today);
    QFETCH(QString, firstColumn);
    QFETCH(QString, lastColumn);
    const QString text = plain({}, today);
    QString first;
    QString last;
    for (int row = 0; row < 7; ++row) {
        first += cellAt(text, row, 0);
        last += cellAt(text, row, HeatmapRenderer::weeks - 1);
        QVERIFY(lines(text)[1 + row].size() <= gridColumn + HeatmapRenderer::weeks);
    }
    QCOMPARE(first, firstColumn);
    QCOMPARE(last, lastColumn);
    // With no history every day is a dot. The bullet in the totals is another character and isn't
    // counted.
    QCOMPARE(text.count(u'·'), HeatmapRenderer::rangeDays + 1); // and one in the legend
    QVERIFY(text.contains(QStringLiteral("\n0 commits • 0 active days\n")));
}

void HeatmapRendererTest::shades_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("cell");
    // Counts from both ends of each shade: 1 to 2, 3 to 5, 6 to 10, and 11 upwards.
    const QList<std::pair<qint64, const char16_t*>> rows{
        {0, u"·"}, {1, u"░"}, {2, u"░"}, {3, u"▒"}, {5, u"▒"}, {6, u"▓"}, {10, u"▓"}, {11, u"█"}};
    for (const auto& [count, cell] : rows)
        QTest::addRow("%lld", count) << count << QString::fromUtf16(cell);
}

void HeatmapRendererTest::shades() {
    QFETCH(qint64, count);
    QFETCH(QString, cell);
    const QString text = plain({{wednesday, count}}, wednesday);
    QCOMPARE(QString(cellAt(text, 3, HeatmapRenderer::weeks - 1)), cell);
}

// A name needs its three letters and a space before the next one. From 18 June 2025 the grid
// starts on Sunday the 15th and July's first Sunday falls in column 3, so June is dropped. From 15
// March it starts on the 9th, April comes in column 4, and Mar fits.
void HeatmapRendererTest::monthLabels_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("start");
    QTest::newRow("range from the 18th of June, no room for June")
        << QDate(2026, 6, 17) << "   Jul Aug";
    QTest::newRow("range from the 15th of March") << QDate(2026, 3, 14) << "Mar Apr";
    // The range starts on Saturday, 1 March 2025, and the grid on 23 February. The name stands in
    // column 0, the week of that first day, although March's first Sunday is in column 1.
    QTest::newRow("range from a month's first Sunday") << QDate(2026, 2, 28) << "Mar   Apr";
}

void HeatmapRendererTest::monthLabels() {
    QFETCH(QDate, today);
    QFETCH(QString, start);
    const QString header = lines(plain({}, today)).constFirst();
    QVERIFY2(header.mid(gridColumn).startsWith(start), qPrintable(header));
    // Every month of the range is named once, over the week holding its first Sunday.
    const QDate rangeStart = today.addDays(1 - HeatmapRenderer::rangeDays);
    // Back to the Sunday on or before the first day; % 7 turns Qt's 7 for Sunday into 0.
    // Wednesday, 18 June goes back 3 days to the 15th.
    const QDate gridStart = rangeStart.addDays(-(rangeStart.dayOfWeek() % 7));
    for (QDate sunday = gridStart.addDays(7); sunday <= today; sunday = sunday.addDays(7)) {
        // Skips Sundays that aren't a month's first, and the month the range starts in, whose name
        // may stand in column 0 or be missing. The year is compared too, because the range can end
        // in the same month a year later, and that one must be named.
        if (sunday.day() > 7 ||
            (sunday.month() == rangeStart.month() && sunday.year() == rangeStart.year()))
            continue;
        const QString name = english.standaloneMonthName(sunday.month(), QLocale::ShortFormat);
        QCOMPARE(header.mid(gridColumn + int(gridStart.daysTo(sunday) / 7), 3), name);
    }
}

void HeatmapRendererTest::colours_data() {
    QTest::addColumn<HeatmapRenderer::Colours>("colours");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("empty");
    QTest::newRow("256 colours") << HeatmapRenderer::Colours::Palette256 << "\x1b[38;5;40m■"
                                 << "\x1b[38;5;237m■";
    QTest::newRow("24-bit") << HeatmapRenderer::Colours::TrueColour << "\x1b[38;2;49;182;83m■"
                            << "\x1b[38;2;60;60;64m■";
}

void HeatmapRendererTest::colours() {
    QFETCH(HeatmapRenderer::Colours, colours);
    QFETCH(QString, busy);
    QFETCH(QString, empty);
    const DayCounts history{{wednesday, 11}, {wednesday.addDays(-30), 4}};
    const QString text = HeatmapRenderer(colours, english).render(history, wednesday, 1, 1);
    const QStringList rows = lines(text);
    // Today, the last cell of the Wednesday row.
    QVERIFY2(rows[4].endsWith(busy + QStringLiteral("\x1b[0m")), qPrintable(rows[4]));
    // The Sunday row, in which neither of the two days with commits falls.
    QVERIFY(rows[1].contains(empty));
    for (const QString& row : rows) {
        // Every colour is reset before the line ends.
        QCOMPARE(row.lastIndexOf(QStringLiteral("\x1b[")),
                 row.lastIndexOf(QStringLiteral("\x1b[0m")));
        QVERIFY(withoutEscapes(row).size() <= 80);
    }
    // The same picture as without colour, each shade drawn as a coloured square.
    QString expected = plain(history, wednesday, 1, 1);
    // The legend's shades are replaced as well, since it is drawn with coloured squares too.
    for (const char16_t shade : {u'·', u'░', u'▒', u'▓', u'█'})
        expected.replace(QChar(shade), QChar(u'■'));
    QCOMPARE(withoutEscapes(text), expected);
}

// Output to a pipe, or NO_COLOR set to 1, rules out colour even with truecolor. On a terminal, a
// COLORTERM that isn't recognised gives 256 colours.
void HeatmapRendererTest::colourChoice_data() {
    QTest::addColumn<QByteArray>("colorTerm");
    QTest::addColumn<QByteArray>("noColor");
    QTest::addColumn<bool>("isTerminal");
    QTest::addColumn<HeatmapRenderer::Colours>("expected");
    using C = HeatmapRenderer::Colours;
    QTest::newRow("truecolor") << QByteArray("truecolor") << QByteArray() << true << C::TrueColour;
    QTest::newRow("24bit") << QByteArray("24bit") << QByteArray() << true << C::TrueColour;
    QTest::newRow("unset") << QByteArray() << QByteArray() << true << C::Palette256;
    QTest::newRow("other") << QByteArray("yes") << QByteArray() << true << C::Palette256;
    QTest::newRow("NO_COLOR") << QByteArray("truecolor") << QByteArray("1") << true << C::None;
    QTest::newRow("NO_COLOR empty")
        << QByteArray("truecolor") << QByteArray("") << true << C::TrueColour;
    QTest::newRow("pipe") << QByteArray("truecolor") << QByteArray() << false << C::None;
}

void HeatmapRendererTest::colourChoice() {
    QFETCH(QByteArray, colorTerm);
    QFETCH(QByteArray, noColor);
    QFETCH(bool, isTerminal);
    QFETCH(HeatmapRenderer::Colours, expected);
    QCOMPARE(HeatmapRenderer::coloursFor(colorTerm, noColor, isTerminal), expected);
}

void HeatmapRendererTest::fitsTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("weeks");
    QTest::addColumn<QString>("header");
    // The whole year with December's name over its first week, in 58 columns.
    QTest::newRow("wide") << 200 << 53 << "   Jan Feb Mar  Apr May  Jun Jul Aug  Sep Oct Nov  Dec";
    QTest::newRow("58") << 58 << 53 << "   Jan Feb Mar  Apr May  Jun Jul Aug  Sep Oct Nov  Dec";
    // December's first Sunday is in week column 51, so its name ends at 4 + 51 + 3 = 58, one past
    // this width, though the 53 weeks themselves fit in 57.
    QTest::newRow("57: no room for a name")
        << 57 << 53 << "   Jan Feb Mar  Apr May  Jun Jul Aug  Sep Oct Nov";
    // The first week shown is in March, too close to April for both names; December's name
    // would pass the edge.
    QTest::newRow("44") << 44 << 40 << "   Apr May  Jun Jul Aug  Sep Oct Nov";
    // The first week shown opens September's name.
    QTest::newRow("narrowest with the legend") << 19 << 15 << "Sep Oct Nov";
    // Narrower than the weekday names alone, yet one week is still drawn.
    QTest::newRow("one week") << 3 << 1 << "";
}

// Fewer weeks, the newest kept, each shown as in the whole year; and it says so.
void HeatmapRendererTest::fitsTheWidth() {
    QFETCH(int, width);
    QFETCH(int, weeks);
    QFETCH(QString, header);
    DayCounts history;
    // Every third day, with counts 0, 9, 6 and 3 in turn towards today. Neighbouring weeks look
    // different, so a grid showing the wrong ones fails the comparison.
    for (int daysAgo = 0; daysAgo < HeatmapRenderer::rangeDays; daysAgo += 3)
        history.insert(wednesday.addDays(-daysAgo), daysAgo % 12);
    const QStringList whole = lines(plain(history, wednesday, 2, 5));
    const QStringList text = lines(HeatmapRenderer(HeatmapRenderer::Colours::None, english)
                                       .render(history, wednesday, 2, 5, width));

    QCOMPARE(text[0].mid(gridColumn), header);
    for (int row = 1; row <= 7; ++row) {
        // The weekday names stay and the oldest columns go: for 40 weeks the row resumes at 4 + 53
        // - 40 = 17.
        QString expected = whole[row].left(gridColumn) +
                           whole[row].mid(gridColumn + HeatmapRenderer::weeks - weeks);
        while (expected.endsWith(u' '))
            expected.chop(1);
        QCOMPARE(text[row], expected);
    }
    // The grid, its header and the legend fit; what follows is text that may wrap.
    for (int row = 0; row <= 8 && width >= 19; ++row)
        QVERIFY2(text[row].size() <= width, qPrintable(text[row]));
    // The legend comes in full at any width tested. It takes 15 characters after the 4 of the
    // weekday names, which is why the width check above starts at 19.
    QVERIFY(text[8].endsWith(QStringLiteral("Less ·░▒▓█ More")));
    const QString said = QStringLiteral("%1 of 53 weeks shown").arg(weeks);
    // The note appears exactly when weeks are missing. It moves the totals down a line, so they
    // are compared from the end.
    QCOMPARE(text.contains(said), weeks < HeatmapRenderer::weeks);
    // The year's figures whatever the width.
    QCOMPARE(text.mid(text.size() - 3), whole.mid(whole.size() - 3));
}

// A terminal's own width wins over COLUMNS, but 0 counts as unknown. COLUMNS may have blanks
// around its number; a word or 0 gives no width.
void HeatmapRendererTest::widthChoice_data() {
    QTest::addColumn<std::optional<int>>("terminal");
    QTest::addColumn<QByteArray>("columns");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::newRow("the terminal's")
        << std::optional<int>(44) << QByteArray("120") << std::optional<int>(44);
    QTest::newRow("a terminal that says none")
        << std::optional<int>(0) << QByteArray("60") << std::optional<int>(60);
    QTest::newRow("COLUMNS in a pipe")
        << std::optional<int>() << QByteArray(" 72 ") << std::optional<int>(72);
    QTest::newRow("neither") << std::optional<int>() << QByteArray() << std::optional<int>();
    QTest::newRow("COLUMNS no number")
        << std::optional<int>() << QByteArray("wide") << std::optional<int>();
    QTest::newRow("COLUMNS zero") << std::optional<int>() << QByteArray("0")
                                  << std::optional<int>();
}

void HeatmapRendererTest::widthChoice() {
    QFETCH(std::optional<int>, terminal);
    QFETCH(QByteArray, columns);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(HeatmapRenderer::widthFor(terminal, columns), expected);
}

QTEST_GUILESS_MAIN(HeatmapRendererTest)
#include "tst_heatmaprenderer.moc"
