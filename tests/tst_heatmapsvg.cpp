/*
 * Checks the SVG year heatmap by writing it for a fixed day and a fixed history, then reading the
 * bytes back through an XML parser into a small tree that the tests query. Squares are turned back
 * into week and row from their coordinates, so they can be compared cell by cell with the
 * YearGrid, and month labels are compared with those of the Qt year view. The last test goes past
 * the markup: it converts the picture to PNG with an external program and compares pixels with the
 * grabbed widget. Date texts depend on the default locale, which is set before and put back after
 * each test run.
 */
#include "FakeClock.h"
#include "cli/HeatmapSvg.h"
#include "views/YearHeatmapView.h"

#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

namespace {

// Wednesday, 16 December 2026; the range starts on Wednesday 17 December 2025.
const QDate wednesday(2026, 12, 16);

// The counts inside the range add up to 30 on 6 active days; the entry of 0 is in range but makes
// no day active. Counting either of the 50s would change the total, so the totals tested below
// also prove that the range is cut at both ends.
const DayCounts history{{wednesday, 0},
                        {wednesday.addDays(-1), 1},
                        {wednesday.addDays(-2), 3},
                        {wednesday.addDays(-3), 6},
                        {wednesday.addDays(-4), 11},
                        {wednesday.addDays(-100), 2},
                        {wednesday.addDays(-364), 7},
                        // Outside the range: drawn nowhere.
                        {wednesday.addDays(-365), 50},
                        {wednesday.addDays(1), 50}};

// The document as a tree, read by a real XML parser; nothing when it is not well-formed.
struct Node {
    QString name;
    QString namespaceUri;
    // The attributes own their strings, so a node stays valid after the reader that filled it is
    // gone.
    QXmlStreamAttributes attributes;
    // Holds the text directly inside this element, joined if it came in pieces. The text of child
    // elements stays with the children.
    QString text;
    QList<Node> children;

    // A missing attribute gives an empty string, the same as one that is present but empty.
    QString attribute(const char* key) const {
        return attributes.value(QLatin1String(key)).toString();
    }
    // Gives 0 when the attribute is missing or is not a plain integer, so "954px" or "4.5" reads
    // as 0.
    int number(const char* key) const { return attribute(key).toInt(); }

    // Every element of that name below this one, in document order.
    QList<const Node*> all(const QString& elementName) const {
        // The pointers lead into the children of this tree, so they hold only while the root lives
        // and no node is added. The tests keep the parsed root in a local variable for that
        // reason.
        QList<const Node*> found;
        for (const Node& child : children) {
            if (child.name == elementName)
                found.append(&child);
            // Adding the match before its own descendants gives document order. The daySquares
            // helper depends on it, because the tests address squares by their position in the
            // list.
            found.append(child.all(elementName));
        }
        return found;
    }
    // Finds the first g element whose whole class attribute equals the name, at any depth. An
    // element with two classes does not match, and the result is null when there is none.
    const Node* group(const char* className) const {
        for (const Node* g : all(QStringLiteral("g"))) {
            if (g->attribute("class") == QLatin1String(className))
                return g;
        }
        return nullptr;
    }
};

// Builds the tree with a stack of elements still open. On failure it returns nothing and puts the
// reason in error; on success error is left untouched.
std::optional<Node> parse(const QByteArray& document, QString* error) {
    QXmlStreamReader reader(document);
    // The empty node at the bottom stands for the document itself, so the root element has a
    // parent to be added to and last() is valid throughout. For a root with one child the stack
    // grows from 1 to 3 and shrinks back to 1.
    QList<Node> open{Node{}};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The reader hands out views into its own buffer, which the next read may overwrite,
            // so name and namespace are copied into strings.
            open.append({reader.name().toString(),
                         reader.namespaceUri().toString(),
                         reader.attributes(),
                         QString(),
                         {}});
        } else if (reader.isEndElement()) {
            // The node must leave the stack before it is added, since only then is last() its
            // parent. An element therefore joins the tree when it is complete, with all its
            // children.
            Node done = open.takeLast();
            open.last().children.append(done);
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // Text may arrive in several pieces, so it is appended and not assigned. Pieces of
            // nothing but white space, such as indentation, are dropped above.
            open.last().text += reader.text();
        }
    }
    // Must come before the shape check: the loop also ends on an error, and then unclosed elements
    // are still on the stack, which would be reported with the less useful message.
    if (reader.hasError()) {
        *error = QStringLiteral("%1 at line %2").arg(reader.errorString()).arg(reader.lineNumber());
        return std::nullopt;
    }
    if (open.size() != 1 || open.first().children.size() != 1) {
        *error = QStringLiteral("not one root element");
        return std::nullopt;
    }
    return open.first().children.first();
}

// The day squares by their place in the grid: week column and row (0 = Sunday).
struct Square {
    // Counts columns from 0 at the left. The range starts on a Wednesday in these tests' history,
    // so column 0 has its first square in row 3.
    int week;
    int row;
    QString shadeClass;
    // The tooltip text of the square, empty if the rect has no title element.
    QString title;
};

// Reverses the layout x = gridLeft + week * columnPitch, and the same for y with gridTop. With a
// pitch of 9, a rect at gridLeft + 18 is in week 2. The division drops the remainder, so the
// result names the cell and not the exact position.
QList<Square> daySquares(const Node& svg) {
    QList<Square> squares;
    // Looking only inside this group keeps the legend's squares out of the list. Without the group
    // the list is empty and the callers' count of 365 fails.
    const Node* days = svg.group("days");
    if (!days)
        return squares;
    for (const Node* rect : days->all(QStringLiteral("rect"))) {
        const QList<const Node*> titles = rect->all(QStringLiteral("title"));
        squares.append({(rect->number("x") - HeatmapSvg::gridLeft) / HeatmapSvg::columnPitch,
                        (rect->number("y") - HeatmapSvg::gridTop) / HeatmapSvg::columnPitch,
                        rect->attribute("class"), titles.isEmpty() ? QString() : titles[0]->text});
    }
    return squares;
}

// Noon in Tokyo on the day: the year view's clock for the same grid.
FakeClock clockOn(QDate day) {
    return FakeClock(QDateTime(day, QTime(12, 0), QTimeZone("Asia/Tokyo")),
                     QTimeZone("Asia/Tokyo"));
}

} // namespace

class HeatmapSvgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so a row that sets
    // its own locale does not affect the next.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void standaloneSvgSizedForAPage();
    void everyDayHasItsSquareShadeAndTitle_data();
    void everyDayHasItsSquareShadeAndTitle();
    void monthLabelsAsTheYearViewShowsThem_data();
    void monthLabelsAsTheYearViewShowsThem();
    void everyTextIsEscaped();
    void rendersTheYearViewsGrid();
};

// Checks the parts around the grid: the declaration, size, title, style sheet, legend and totals.
// Exact texts can be compared because init has set British English.
void HeatmapSvgTest::standaloneSvgSizedForAPage() {
    const QByteArray document = HeatmapSvg().write(history, wednesday);
    QVERIFY(document.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QString error;
    const std::optional<Node> svg = parse(document, &error);
    QVERIFY2(svg, qPrintable(error));
    QCOMPARE(svg->name, QStringLiteral("svg"));
    QCOMPARE(svg->namespaceUri, QStringLiteral("http://www.w3.org/2000/svg"));
    QCOMPARE(svg->attribute("role"), QStringLiteral("img"));

    // A fixed size a page lays out before it loads the picture, and the units it scales.
    const QStringList viewBox = svg->attribute("viewBox").split(u' ');
    // The size is checked first because the lines below index entries 2 and 3.
    QCOMPARE(viewBox.size(), 4);
    QCOMPARE(viewBox.mid(0, 2), (QStringList{"0", "0"}));
    // The attribute has to be a bare integer, since number() reads anything with a unit as 0.
    QCOMPARE(svg->number("width"), viewBox[2].toInt() * HeatmapSvg::scale);
    QCOMPARE(svg->number("height"), viewBox[3].toInt() * HeatmapSvg::scale);
    // A lower bound for 53 week columns 9 units apart: the last one needs no gap after it, so the
    // grid takes 53 * 9 - 1 = 476 units, plus the padding on both sides.
    QVERIFY(viewBox[2].toInt() >= 2 * HeatmapSvg::padding + 53 * 9 - 1);

    // Its name for a screen reader, then the colours of both schemes.
    QCOMPARE(svg->children.first().name, QStringLiteral("title"));
    // The sum is 0 + 1 + 3 + 6 + 11 + 2 + 7 = 30.
    QCOMPARE(svg->children.first().text,
             QStringLiteral("Last 365 Days: 30 commits • 6 active days"));
    const QList<const Node*> styles = svg->all(QStringLiteral("style"));
    QCOMPARE(styles.size(), 1);
    const QString css = styles[0]->text;
    // The position of the media query splits the style sheet: rules before it are the light
    // scheme, rules after it the dark one. It must be above 0, because -1 means it is absent and 0
    // would leave no light rules.
    const qsizetype dark = css.indexOf(QStringLiteral("@media (prefers-color-scheme:dark)"));
    QVERIFY2(dark > 0, qPrintable(css));
    QVERIFY(css.left(dark).contains(QStringLiteral(".s4{fill:#34c759;fill-opacity:.9}")));
    QVERIFY(css.mid(dark).contains(QStringLiteral("fill:#30d158")));
    QVERIFY(css.mid(dark).contains(QStringLiteral("text{fill:#fff}")));

    // The legend's five shades between Less and More, and the year's totals as the terminal
    // writes them.
    const Node* legend = svg->group("legend");
    QVERIFY(legend);
    QStringList legendClasses;
    for (const Node* rect : legend->all(QStringLiteral("rect")))
        legendClasses.append(rect->attribute("class"));
    QCOMPARE(legendClasses, (QStringList{"s0", "s1", "s2", "s3", "s4"}));
    QStringList legendTexts;
    for (const Node* text : legend->all(QStringLiteral("text")))
        legendTexts.append(text->text);
    QCOMPARE(legendTexts, (QStringList{"Less", "More"}));
    QCOMPARE(svg->children.last().name, QStringLiteral("text"));
    QCOMPARE(svg->children.last().text, QStringLiteral("30 commits • 6 active days"));
}

// Each row gives the titles of the last five days, oldest first, which is the reverse of the order
// in the history. Between them they cover the plural, the singular and the zero form.
void HeatmapSvgTest::everyDayHasItsSquareShadeAndTitle_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("lastFive");
    QTest::addColumn<QString>("first");
    QTest::newRow("British English") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                     << QStringList{"11 commits on Saturday, 12 December 2026",
                                                    "6 commits on Sunday, 13 December 2026",
                                                    "3 commits on Monday, 14 December 2026",
                                                    "1 commit on Tuesday, 15 December 2026",
                                                    "No commits on Wednesday, 16 December 2026"}
                                     << "7 commits on Wednesday, 17 December 2025";
    QTest::newRow("American English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                      << QStringList{"11 commits on Saturday, December 12, 2026",
                                                     "6 commits on Sunday, December 13, 2026",
                                                     "3 commits on Monday, December 14, 2026",
                                                     "1 commit on Tuesday, December 15, 2026",
                                                     "No commits on Wednesday, December 16, 2026"}
                                      << "7 commits on Wednesday, December 17, 2025";
    // Only the date follows the locale: the words around it stay English, and the day and month
    // names turn German.
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringList{"11 commits on Samstag, 12. Dezember 2026",
                                           "6 commits on Sonntag, 13. Dezember 2026",
                                           "3 commits on Montag, 14. Dezember 2026",
                                           "1 commit on Dienstag, 15. Dezember 2026",
                                           "No commits on Mittwoch, 16. Dezember 2026"}
                            << "7 commits on Mittwoch, 17. Dezember 2025";
}

// Walks the YearGrid and the drawn squares in step, so that place, shade and order are all
// compared for each day of the range.
void HeatmapSvgTest::everyDayHasItsSquareShadeAndTitle() {
    QFETCH(QLocale, locale);
    QFETCH(QStringList, lastFive);
    QFETCH(QString, first);
    // Replaces the locale chosen by init and has to come before the document is written, as the
    // titles are made with the default locale.
    QLocale::setDefault(locale);
    QString error;
    const std::optional<Node> svg = parse(HeatmapSvg().write(history, wednesday), &error);
    QVERIFY2(svg, qPrintable(error));

    const QList<Square> squares = daySquares(*svg);
    QCOMPARE(squares.size(), 365);
    const YearGrid grid(history, wednesday);
    // Advances only for cells in the range. The grid has 53 * 7 = 371 cells, of which 3 before the
    // range and 3 after today have no square, leaving 365.
    qsizetype next = 0;
    for (int week = 0; week < YearGrid::weekCount; ++week) {
        for (int row = 0; row < 7; ++row) {
            const DayCell& cell = grid.weeks()[week][row];
            if (!cell.isInRange)
                continue;
            const Square& square = squares[next++];
            QCOMPARE(square.week, week);
            QCOMPARE(square.row, row);
            // The expected class comes from the same shade function as the view's grid, so this
            // proves agreement between the two and not where the steps between shades lie.
            QCOMPARE(square.shadeClass,
                     QStringLiteral("s%1").arg(YearGrid::shade(cell.commitCount)));
        }
    }
    QCOMPARE(squares.first().title, first);
    QStringList titles;
    for (const Square& square : squares.mid(squares.size() - 5))
        titles.append(square.title);
    QCOMPARE(titles, lastFive);
    // The last square is today at size - 1, so the day 100 days earlier is at size - 101, index
    // 264.
    QVERIFY(squares[squares.size() - 101].title.startsWith(QStringLiteral("2 commits on ")));
}

void HeatmapSvgTest::monthLabelsAsTheYearViewShowsThem_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("firstLabel");
    // From Wednesday 18 June 2025: June over week 0, July three weeks on.
    QTest::newRow("room for the first month") << QDate(2026, 6, 17) << "Jun";
    // From Saturday 31 May 2025: June opens a week later, so May is left out.
    QTest::newRow("no room for the first month") << QDate(2026, 5, 30) << "Jun";
    // Here the first day of the range is also the first of a month and the first row of week 0, so
    // the grid contains no day of May 2025.
    QTest::newRow("a year from Sunday 1 June") << QDate(2026, 5, 31) << "Jun";
    QTest::newRow("December to December") << wednesday << "Dec";
}

// Neither the document nor the view is given any commits, so the labels compared here come from
// the dates alone.
void HeatmapSvgTest::monthLabelsAsTheYearViewShowsThem() {
    QFETCH(QDate, today);
    QFETCH(QString, firstLabel);
    QString error;
    const std::optional<Node> svg = parse(HeatmapSvg().write({}, today), &error);
    QVERIFY2(svg, qPrintable(error));
    const Node* months = svg->group("months");
    QVERIFY(months);

    const FakeClock clock = clockOn(today);
    const YearHeatmapView view(clock);
    QStringList expected;
    // Text and x position are joined as in "Dec@" plus the number, so that a label with the right
    // name over the wrong week fails. The view counts in weeks, which are turned into SVG units at
    // 9 a week.
    for (const YearHeatmapView::MonthLabel& label : view.shownMonthLabels())
        expected.append(QStringLiteral("%1@%2")
                            .arg(label.text)
                            .arg(HeatmapSvg::gridLeft + label.weekIndex * 9));
    QStringList labels;
    for (const Node* text : months->all(QStringLiteral("text")))
        labels.append(QStringLiteral("%1@%2").arg(text->text).arg(text->number("x")));
    QCOMPARE(labels, expected);
    QVERIFY(labels.first().startsWith(firstLabel + u'@'));
}

void HeatmapSvgTest::everyTextIsEscaped() {
    // What XML cannot hold at all (a C0 control, U+FFFF, a lone surrogate) is left out; every
    // other character is the text's own.
    const QString hostile = QStringLiteral("<b>&amp; \"x\" 'y' ]]> <!-- </svg>");
    // Kept apart from the hostile text so the expected result can be stated simply: the hostile
    // text stays whole and these three characters vanish.
    const QString unwritable = QString(QChar(0x01)) + QChar(0xffff) + QChar(0xd800);
    // One function puts the unwritable characters after the text and the other before it, so
    // dropping them is tested at both ends of a string.
    const HeatmapSvg::Texts texts{[&](QDate) { return hostile + unwritable; },
                                  [&](QDate) { return unwritable + hostile; }};
    const QByteArray document = HeatmapSvg(texts).write(history, wednesday);
    QString error;
    const std::optional<Node> svg = parse(document, &error);
    QVERIFY2(svg, qPrintable(error));

    // An unescaped tag could still parse, as an element of its own, so being well-formed is not
    // enough to prove the escaping.
    QVERIFY(svg->all(QStringLiteral("b")).isEmpty());
    const QList<const Node*> labels = svg->group("months")->all(QStringLiteral("text"));
    QVERIFY(!labels.isEmpty());
    for (const Node* label : labels)
        QCOMPARE(label->text, hostile);
    const QList<Square> squares = daySquares(*svg);
    QCOMPARE(squares.size(), 365);
    QCOMPARE(squares.last().title, QStringLiteral("No commits on ") + hostile);
    QCOMPARE(squares[squares.size() - 2].title, QStringLiteral("1 commit on ") + hostile);
}

// Compares the centre of each grid cell in the converted picture with the same cell in the widget,
// including the cells outside the range, where both should show only the background.
void HeatmapSvgTest::rendersTheYearViewsGrid() {
    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (rsvg.isEmpty())
        QSKIP("rsvg-convert (librsvg2-bin) is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("year.svg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(HeatmapSvg().write(history, wednesday));
    // Closing writes out what is still buffered; the converter is another process and reads the
    // file from disk.
    file.close();
    const QString png = dir.filePath(QStringLiteral("year.png"));
    QProcess convert;
    convert.start(rsvg, {QStringLiteral("--background-color=white"), QStringLiteral("-o"), png,
                         file.fileName()});
    QVERIFY(convert.waitForFinished(60'000));
    QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
    const QImage picture(png);
    QVERIFY(!picture.isNull());

    // The year view on white, as a page's light background shows the picture.
    const FakeClock clock = clockOn(wednesday);
    YearHeatmapView view(clock);
    view.setYearHistory(history);
    view.resize(view.sizeHint());
    QPalette palette = view.palette();
    // The shades are partly transparent, so both pictures need the same white behind them for
    // their blended colours to match.
    palette.setColor(QPalette::Window, Qt::white);
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    const QImage drawn = view.grab().toImage();

    // Allows a difference of 2 in each channel, as the two renderers may round a blended colour
    // differently.
    const auto close = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
               qAbs(a.blue() - b.blue()) <= 2;
    };
    // The distance from a cell's corner to its centre in picture pixels. Sampling the centre keeps
    // clear of smoothed edges.
    const int half = HeatmapSvg::cellSize * HeatmapSvg::scale / 2;
    for (int week = 0; week < YearGrid::weekCount; ++week) {
        for (int row = 0; row < 7; ++row) {
            const QPoint centre(
                (HeatmapSvg::gridLeft + week * HeatmapSvg::columnPitch) * HeatmapSvg::scale + half,
                (HeatmapSvg::gridTop + row * HeatmapSvg::columnPitch) * HeatmapSvg::scale + half);
            const QColor rendered = picture.pixelColor(centre);
            // The view's own geometry supplies this point, since its layout need not match the
            // picture's. Widget coordinates serve as image pixels here, which holds at a device
            // pixel ratio of 1.
            const QColor shown = drawn.pixelColor(view.cellRect(week, row).center());
            QVERIFY2(close(rendered, shown),
                     qPrintable(QStringLiteral("week %1 row %2: %3, view %4")
                                    .arg(week)
                                    .arg(row)
                                    .arg(rendered.name(), shown.name())));
        }
    }
    // And the shades are the ones meant: 11 commits on Saturday of the last-but-one week, the
    // view's green at 0.9 over white; a day before the range is white.
    const auto over = [](int channel, qreal opacity) {
        return qRound(255 - (255 - channel) * opacity);
    };
    // Saturday 12 December 2026 is in week 51, row 6, so its corner lies 459 units right of and 54
    // units below the grid's origin, doubled for the picture's scale.
    const QPoint busiest((HeatmapSvg::gridLeft + 51 * 9) * 2 + half,
                         (HeatmapSvg::gridTop + 6 * 9) * 2 + half);
    QVERIFY(
        close(picture.pixelColor(busiest), QColor(over(52, 0.9), over(199, 0.9), over(89, 0.9))));
    // Week 0, row 0 is Sunday 14 December 2025, three days before the range starts.
    const QPoint beforeRange(HeatmapSvg::gridLeft * 2 + half, HeatmapSvg::gridTop * 2 + half);
    QCOMPARE(picture.pixelColor(beforeRange), QColor(Qt::white));
}

// The year view is a widget, so this test needs the full application object and not the one
// without a GUI.
QTEST_MAIN(HeatmapSvgTest)
#include "tst_heatmapsvg.moc"
