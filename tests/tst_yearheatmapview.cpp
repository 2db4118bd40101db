/*
 * Checks a year heatmap of 53 week columns, Sunday to Saturday, that ends today: its grid, shades,
 * tooltips, painting, labels, accessible children and keys. Apart from the shade table, the tests
 * fix a clock at noon on a known day, build the view on it, mostly feed it a commit history, and
 * then read the result back through gridData(), cellRect() or the accessibility tree. The expected
 * dates and weekdays follow from that fixed day, so changing it means working them out again. The
 * view keeps using the clock it was given, so the clock has to outlive it.
 */
#include "FakeClock.h"
#include "views/YearHeatmapView.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QTest>
#include <QToolTip>

namespace {

// Noon on the given day, Tokyo time: the grid depends only on the day.
FakeClock clockOn(const char* day) {
    // The joined QByteArray is a temporary that lives until the end of this statement, so its
    // constData() pointer must not be kept beyond the call.
    return FakeClock::at((QByteArray(day) + "T12:00:00").constData(), "Asia/Tokyo");
}

// Flattens the columns into one list of the real days, oldest first, dropping the clear cells at
// both ends. Index 0 is then 364 days ago and index 364 is today, the same numbering that
// focusedDay() uses.
QList<DayCell> inRange(const QList<QList<DayCell>>& weeks) {
    QList<DayCell> cells;
    for (const QList<DayCell>& week : weeks) {
        for (const DayCell& cell : week) {
            if (cell.isInRange)
                cells.append(cell);
        }
    }
    return cells;
}

// The opacity becomes part of the colour itself, so a shade is the same RGB at a different alpha.
QColor named(int r, int g, int b, qreal opacity) {
    QColor colour(r, g, b);
    colour.setAlphaF(opacity);
    return colour;
}

const QColor gray(142, 142, 147);
const QColor green(52, 199, 89);

} // namespace

class YearHeatmapViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Month names and dates are spelled by the default locale, so it is pinned to US English
    // before each test row. Without this the expected texts would depend on the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void gridCoversTodayAndThe364DaysBefore_data();
    void gridCoversTodayAndThe364DaysBefore();
    void colours_data();
    void colours();
    void cellsCarryTheirCountsAndTooltips();
    void paintsCellsInTheirColoursAndPlaces();
    void monthLabelsStandAboveTheirWeeks_data();
    void monthLabelsStandAboveTheirWeeks();
    void screenReadersFindEveryDayAndLabel();
    void keysMoveTheFocusedDay_data();
    void keysMoveTheFocusedDay();
};

// The grid has 53 * 7 = 371 cells for 365 days, so the clear cells before and after the range add
// up to 6. As 364 is exactly 52 weeks, the first day falls on the same weekday as today: for a
// Wednesday, Sunday to Tuesday are clear in the first column and Thursday to Saturday in the last.
void YearHeatmapViewTest::gridCoversTodayAndThe364DaysBefore_data() {
    QTest::addColumn<QString>("today");
    QTest::addColumn<int>("clearBefore");
    QTest::addColumn<int>("clearAfter");
    QTest::newRow("Wednesday") << "2026-06-17" << 3 << 3;
    QTest::newRow("Sunday") << "2026-06-21" << 0 << 6;
    QTest::newRow("Saturday") << "2026-06-20" << 6 << 0;
}

void YearHeatmapViewTest::gridCoversTodayAndThe364DaysBefore() {
    QFETCH(QString, today);
    QFETCH(int, clearBefore);
    QFETCH(int, clearAfter);
    const FakeClock clock = clockOn(today.toLatin1().constData());
    YearHeatmapView view(clock);

    const QList<QList<DayCell>> weeks = view.gridData();
    QCOMPARE(weeks.size(), 53);
    for (const QList<DayCell>& week : weeks) {
        QCOMPARE(week.size(), 7);
        QCOMPARE(week.first().date.dayOfWeek(), Qt::Sunday);
    }
    const QList<DayCell> days = inRange(weeks);
    QCOMPARE(days.size(), 365);
    QCOMPARE(days.last().date, clock.today());
    QCOMPARE(days.first().date, clock.today().addDays(-364));

    // For Wednesday the first column is in range from index 3 and the last column up to index 3,
    // since 7 - 3 = 4 is the first clear one.
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(weeks.first()[i].isInRange, i >= clearBefore);
        QCOMPARE(weeks.last()[i].isInRange, i < 7 - clearAfter);
    }
    // The two outer corners are the cells most likely to be clear. When today is a Sunday or a
    // Saturday one of them is a real day, so the check is made only on the clear one.
    for (const DayCell& cell : {weeks.first().first(), weeks.last().last()}) {
        if (!cell.isInRange) {
            QCOMPARE(cell.commitCount, -1);
            QCOMPARE(YearHeatmapView::colorForCount(cell.commitCount, cell.isInRange).alpha(), 0);
            QCOMPARE(YearHeatmapView::toolTipText(cell), QString());
        }
    }
}

// The rows sit on both sides of the shade steps: 1 to 2, 3 to 5, 6 to 10, and 11 upwards. The out
// of range row uses 4, a count that would otherwise be coloured, to show that the range decides
// first.
void YearHeatmapViewTest::colours_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("isInRange");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0") << qint64(0) << true << named(gray.red(), gray.green(), gray.blue(), 0.15);
    QTest::newRow("1") << qint64(1) << true << named(52, 199, 89, 0.3);
    QTest::newRow("2") << qint64(2) << true << named(52, 199, 89, 0.3);
    QTest::newRow("3") << qint64(3) << true << named(52, 199, 89, 0.5);
    QTest::newRow("5") << qint64(5) << true << named(52, 199, 89, 0.5);
    QTest::newRow("6") << qint64(6) << true << named(52, 199, 89, 0.7);
    QTest::newRow("10") << qint64(10) << true << named(52, 199, 89, 0.7);
    QTest::newRow("11") << qint64(11) << true << named(52, 199, 89, 0.9);
    QTest::newRow("out of range") << qint64(4) << false << QColor(0, 0, 0, 0);
    QTest::newRow("negative") << qint64(-1) << true << QColor(0, 0, 0, 0);
}

void YearHeatmapViewTest::colours() {
    QFETCH(qint64, count);
    QFETCH(bool, isInRange);
    QFETCH(QColor, colour);
    const QColor actual = YearHeatmapView::colorForCount(count, isInRange);
    // The mask strips the alpha byte from rgb(), which is compared separately below. A fully clear
    // result must also have zero RGB, so a white with alpha 0 would fail here.
    QCOMPARE(actual.rgb() & 0xffffff, actual.alpha() ? colour.rgb() & 0xffffff : 0u);
    QCOMPARE(actual.alpha(), colour.alpha());
}

void YearHeatmapViewTest::cellsCarryTheirCountsAndTooltips() {
    const FakeClock clock = clockOn("2026-06-17");
    YearHeatmapView view(clock);
    const QDate today = clock.today();
    view.setYearHistory(
        {{today, 2}, {today.addDays(-1), 1}, {today.addDays(-364), 7}, {today.addDays(-400), 5}});

    const QList<DayCell> days = inRange(view.gridData());
    // Only days in range are summed, because the clear cells carry -1 and would lower the total.
    // What remains is 2 + 1 + 7 = 10.
    qint64 total = 0;
    for (const DayCell& cell : days)
        total += cell.commitCount;
    // The day 400 days ago is outside the range and adds nothing.
    QCOMPARE(total, 10);
    QCOMPARE(days.first().commitCount, 7);
    QCOMPARE(YearHeatmapView::toolTipText(days.last()), QStringLiteral("Jun 17, 2026: 2 commits"));
    QCOMPARE(YearHeatmapView::toolTipText(days[days.size() - 2]),
             QStringLiteral("Jun 16, 2026: 1 commit"));
    QCOMPARE(YearHeatmapView::toolTipText(days[days.size() - 3]),
             QStringLiteral("Jun 15, 2026: 0 commits"));
    // With other machines, where a day's commits came from: this machine's are what is left.
    const QList<MachineDays> machines{
        {QString(32, 'a'), QStringLiteral("laptop"), {}, {{today, 1}, {today.addDays(-1), 1}}},
        {QString(32, 'b'), QStringLiteral("desk"), {}, {{today, 1}}}};
    // Laptop 1 and desk 1 already account for both commits. Nothing is left for this machine, so
    // it is not named.
    QCOMPARE(YearHeatmapView::toolTipText(days.last(), machines),
             QStringLiteral("Jun 17, 2026: 2 commits (laptop 1, desk 1)"));
    // Desk has no entry for this day and is left out instead of being shown with 0.
    QCOMPARE(YearHeatmapView::toolTipText(days[days.size() - 2], machines),
             QStringLiteral("Jun 16, 2026: 1 commit (laptop 1)"));
    // No other machine has commits on this day, so the text has no brackets at all.
    QCOMPARE(YearHeatmapView::toolTipText(days.first(), machines),
             QStringLiteral("Jun 18, 2025: 7 commits"));
    view.setYearHistory({{today, 3}}, machines);
    // The total is now 3, and 3 - 1 - 1 leaves 1 for this machine, which is named first.
    QCOMPARE(YearHeatmapView::toolTipText(inRange(view.gridData()).last(), machines),
             QStringLiteral("Jun 17, 2026: 3 commits (this machine 1, laptop 1, desk 1)"));
    // Puts the first history back without machines, as the hover text below expects 2 commits and
    // no breakdown.
    view.setYearHistory(
        {{today, 2}, {today.addDays(-1), 1}, {today.addDays(-364), 7}, {today.addDays(-400), 5}});

    // The pointer resting on a square shows that square's text: today is Wednesday, row 3.
    view.show();
    const QPoint onToday = view.cellRect(52, 3).center();
    // The event carries the position twice, in the view's coordinates and in the screen's.
    // sendEvent() handles it before returning, so the text can be read straight away.
    QHelpEvent help(QEvent::ToolTip, onToday, view.mapToGlobal(onToday));
    QCoreApplication::sendEvent(&view, &help);
    QCOMPARE(QToolTip::text(), QStringLiteral("Jun 17, 2026: 2 commits"));
}

void YearHeatmapViewTest::paintsCellsInTheirColoursAndPlaces() {
    const FakeClock clock = clockOn("2026-06-17");
    YearHeatmapView view(clock);
    view.setYearHistory({{clock.today(), 11}});
    // The view takes its full size before the grab, so that the last column is in the picture.
    view.resize(view.sizeHint());
    QPalette palette = view.palette();
    // White behind the grid lets clear cells be told from painted ones, and the translucent shades
    // blend with a known colour. The palette has an effect only together with the background fill
    // below.
    palette.setColor(QPalette::Window, Qt::white);
    view.setPalette(palette);
    view.setAutoFillBackground(true);
    const QImage image = view.grab().toImage();

    // Uses view coordinates as image pixels, which holds for a grab at a device pixel ratio of 1.
    auto pixelAt = [&](int week, int weekday) {
        return image.pixelColor(view.cellRect(week, weekday).center());
    };
    // Wednesday: today is the fourth cell of the last column, then three clear cells.
    const QColor today = pixelAt(52, 3);
    // 11 commits give green at 0.9 over white: green is about 199 * 0.9 + 25.5 = 205 and red about
    // 52 * 0.9 + 25.5 = 72. The limits leave room for rounding.
    QVERIFY2(today.green() > 190 && today.red() < 90, qPrintable(today.name()));
    QCOMPARE(pixelAt(52, 4), QColor(Qt::white));
    QCOMPARE(pixelAt(0, 2), QColor(Qt::white));
    const QColor empty = pixelAt(0, 3);
    // A day without commits is a faint gray over white, about 238 in both red and green. It must
    // differ from the white of a clear cell and have no green tint.
    QVERIFY2(empty != QColor(Qt::white) && qAbs(empty.red() - empty.green()) <= 2,
             qPrintable(empty.name()));
    // Squares are 8 pixels wide and 9 apart, and the rows start 12 pixels down, so Saturday's row
    // begins at 12 + 54 = 66.
    QCOMPARE(view.cellRect(52, 6), QRect(view.gridLeft() + 52 * 9, 12 + 6 * 9, 8, 8));
}

void YearHeatmapViewTest::monthLabelsStandAboveTheirWeeks_data() {
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("firstLabel");
    QTest::addColumn<int>("firstWeek");
    QTest::addColumn<QString>("secondLabel");
    QTest::addColumn<int>("secondWeek");
    QTest::addColumn<bool>("firstShown");
    // The range starts on Wednesday 18 June 2025; the first Sunday in July is week 3.
    QTest::newRow("June 18") << "2026-06-17"
                             << "Jun" << 0 << "Jul" << 3 << true;
    // Starting on Saturday 31 May, June opens in week 1: May would run into it.
    QTest::newRow("May 31") << "2026-05-30"
                            << "May" << 0 << "Jun" << 1 << false;
}

void YearHeatmapViewTest::monthLabelsStandAboveTheirWeeks() {
    QFETCH(QString, today);
    QFETCH(QString, firstLabel);
    QFETCH(int, firstWeek);
    QFETCH(QString, secondLabel);
    QFETCH(int, secondWeek);
    QFETCH(bool, firstShown);
    const FakeClock clock = clockOn(today.toLatin1().constData());
    YearHeatmapView view(clock);

    const QList<YearHeatmapView::MonthLabel> labels = view.monthLabels();
    QVERIFY(labels.size() >= 12);
    // The extra brackets keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(labels[0], (YearHeatmapView::MonthLabel{firstLabel, firstWeek}));
    QCOMPARE(labels[1], (YearHeatmapView::MonthLabel{secondLabel, secondWeek}));
    // Every later label is the month of its week's Sunday, which is the month's first Sunday.
    const QList<QList<DayCell>> weeks = view.gridData();
    // Starts at 1 because the first label names the month the range starts in, whose Sunday may be
    // late in the month: for 18 June that is the 15th.
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const QDate sunday = weeks[labels[i].weekIndex].first().date;
        QVERIFY(sunday.day() <= 7);
        QCOMPARE(labels[i].text, QLocale().monthName(sunday.month(), QLocale::ShortFormat));
    }

    const QList<YearHeatmapView::MonthLabel> shown = view.shownMonthLabels();
    QCOMPARE(shown.size(), labels.size() - (firstShown ? 0 : 1));
    QCOMPARE(shown.first().text, firstShown ? firstLabel : secondLabel);
    for (const YearHeatmapView::MonthLabel& label : shown)
        QCOMPARE(view.labelRect(label).left(), view.gridLeft() + 9 * label.weekIndex);
    // right() is the last pixel inside the rectangle, so one more is the width needed. The last
    // label may reach past the grid, and the view has to be wide enough for it.
    QVERIFY(view.sizeHint().width() >= view.labelRect(shown.last()).right() + 1);
    // Nothing clipped at the left: the first label and the weekday names start inside.
    QVERIFY(view.labelRect(shown.first()).left() > 0);
    const QList<std::pair<int, QString>> weekdays{
        {1, QStringLiteral("Mon")}, {3, QStringLiteral("Wed")}, {5, QStringLiteral("Fri")}};
    QCOMPARE(view.weekdayLabels(), weekdays);
    QVERIFY(view.gridLeft() > QFontMetrics(view.font()).horizontalAdvance(QStringLiteral("W")) / 2);
    // The legend sits below the grid, inside the view, ending at the grid's right edge.
    const QRect most = view.legendCellRect(YearGrid::shadeCount - 1);
    QVERIFY(most.top() > view.cellRect(0, 6).bottom());
    QVERIFY(most.bottom() < view.sizeHint().height());
    // gridLeft() + gridWidth is the first pixel past the grid, hence strictly less.
    QVERIFY(most.right() < view.gridLeft() + YearHeatmapView::gridWidth);
}

void YearHeatmapViewTest::screenReadersFindEveryDayAndLabel() {
    FakeClock clock = clockOn("2026-06-17");
    YearHeatmapView view(clock);
    view.setYearHistory({{clock.today(), 1}});
    // Qt caches and owns this interface, so the test must not delete it.
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(map);
    QCOMPARE(map->text(QAccessible::Name), QStringLiteral("Last 365 Days"));
    const int labels = int(view.shownMonthLabels().size());
    const int firstDayItem = view.firstDayItem();
    QCOMPARE(firstDayItem, labels + 3);
    // The months, the weekday names, the days, "Less" and "More".
    QCOMPARE(map->childCount(), firstDayItem + 365 + 2);

    QAccessibleInterface* first = map->child(0);
    QCOMPARE(first->role(), QAccessible::StaticText);
    QCOMPARE(first->text(QAccessible::Name), QStringLiteral("Jun"));
    QCOMPARE(map->child(labels)->text(QAccessible::Name), QStringLiteral("Mon"));
    QAccessibleInterface* firstDay = map->child(firstDayItem);
    QCOMPARE(firstDay->role(), QAccessible::Graphic);
    QCOMPARE(firstDay->text(QAccessible::Name), QStringLiteral("Jun 18, 2025: 0 commits"));
    QCOMPARE(firstDay->parent(), map);
    QCOMPARE(map->indexOfChild(firstDay), firstDayItem);
    QAccessibleInterface* today = map->child(firstDayItem + 364);
    QCOMPARE(today->text(QAccessible::Name), QStringLiteral("Jun 17, 2026: 1 commit"));
    // Asking twice for the same index gives the same object. The check after midnight depends on
    // this, as it reads a child fetched earlier.
    QCOMPARE(map->child(firstDayItem + 364), today);
    QCOMPARE(map->child(map->childCount() - 1)->text(QAccessible::Name), QStringLiteral("More"));

    // The next day the same children read the moved range.
    clock.advance(24 * 3600);
    // The child stands for a position, not a date. Position 364 now reads as the new today,
    // without a new history being set, and the commit has moved to position 363.
    QCOMPARE(today->text(QAccessible::Name), QStringLiteral("Jun 18, 2026: 0 commits"));
}

void YearHeatmapViewTest::keysMoveTheFocusedDay_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("read");
    // Today, Wednesday 17 June 2026, has the focus first.
    QTest::newRow("nothing pressed") << QList<int>{} << "Jun 17, 2026: 2 commits";
    QTest::newRow("up is the day before") << QList<int>{Qt::Key_Up} << "Jun 16, 2026: 1 commit";
    QTest::newRow("left is the week before")
        << QList<int>{Qt::Key_Left} << "Jun 10, 2026: 0 commits";
    QTest::newRow("down stops at today") << QList<int>{Qt::Key_Down} << "Jun 17, 2026: 2 commits";
    // From day 364, Left goes to 357, the first Right back to 364, and the second would pass
    // today, so it stays.
    QTest::newRow("right stops at today")
        << QList<int>{Qt::Key_Left, Qt::Key_Right, Qt::Key_Right} << "Jun 17, 2026: 2 commits";
    QTest::newRow("home is the first day") << QList<int>{Qt::Key_Home} << "Jun 18, 2025: 7 commits";
    QTest::newRow("up stops at the first day")
        << QList<int>{Qt::Key_Home, Qt::Key_Up} << "Jun 18, 2025: 7 commits";
    // Down reaches day 1, and a week back would be -6, so the focus stops at day 0.
    QTest::newRow("left stops at the first day")
        << QList<int>{Qt::Key_Home, Qt::Key_Down, Qt::Key_Left} << "Jun 18, 2025: 7 commits";
    QTest::newRow("down from the first day")
        << QList<int>{Qt::Key_Home, Qt::Key_Down} << "Jun 19, 2025: 0 commits";
    QTest::newRow("end is today") << QList<int>{Qt::Key_Home, Qt::Key_Right, Qt::Key_End}
                                  << "Jun 17, 2026: 2 commits";
}

// The keys move a focused day that a screen reader finds as the focused child, read as its
// tooltip reads. (That the move is told to it shows over AT-SPI, in the end-to-end test.)
void YearHeatmapViewTest::keysMoveTheFocusedDay() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, read);
    const FakeClock clock = clockOn("2026-06-17");
    YearHeatmapView view(clock);
    const QDate today = clock.today();
    view.setYearHistory({{today, 2}, {today.addDays(-1), 1}, {today.addDays(-364), 7}});
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    view.show();
    // Keys reach the view only once its window is shown and active. The window system grants focus
    // later, so the test waits for it below before it types.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());

    for (const int key : keys)
        QTest::keyClick(&view, Qt::Key(key));
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* focused = map->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), read);
    QVERIFY(focused->state().focused);
    // focusedDay() counts days from 0 to 364, while children also include the labels before them,
    // so firstDayItem() bridges the two numberings.
    QCOMPARE(map->indexOfChild(focused), view.firstDayItem() + view.focusedDay());
    const QList<QList<DayCell>> weeks = view.gridData();
    // The cell is copied, as the list that inRange() returns is gone after this statement.
    const DayCell cell = inRange(weeks).at(view.focusedDay());
    QCOMPARE(YearHeatmapView::toolTipText(cell), read);
    // Seen as well: the day's tooltip follows the focus as it moves.
    if (!keys.isEmpty() && keys != QList<int>{Qt::Key_Down})
        QCOMPARE(QToolTip::text(), read);
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
QTEST_MAIN(YearHeatmapViewTest)
#include "tst_yearheatmapview.moc"
