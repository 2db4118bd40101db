/*
 * Draws a year of commit counts as a week-by-weekday grid, with tooltips, keyboard movement and a
 * list of items for screen readers. YearGrid supplies the days for the clock's current date, and
 * the rectangle helpers place them, so painting, pointer lookup and accessibility agree on
 * positions. The focused day is an index into the range, which cellOf turns into a column and row.
 * The accessible items are cached by day, and a new history or font has to clear that cache.
 */
#include "views/YearHeatmapView.h"

#include "platform/LocaleTexts.h"
#include "views/Style.h"
#include "views/ViewAccessibility.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// Room left between a label and the next one, so two never read as one word.
constexpr int labelGap = 3;
// The rows that carry a weekday's name, Sunday being 0: Monday, Wednesday, Friday.
constexpr int labelledWeekdays[] = {1, 3, 5};
// A count in each shade, for the legend.
constexpr qint64 shadeExamples[YearGrid::shadeCount] = {0, 1, 3, 6, 11};

} // namespace

// The clock is held by reference and must outlive the view. The fixed size policy makes sizeHint
// the actual size in a layout, and strong focus accepts both Tab and a click.
YearHeatmapView::YearHeatmapView(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock) {
    installViewAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Last 365 Days"));
}

void YearHeatmapView::setYearHistory(const DayCounts& yearHistory,
                                     const QList<MachineDays>& machines) {
    m_yearHistory = yearHistory;
    m_machines = machines;
    // A null date matches no current day, so the next call to accessibleItems builds the names
    // from the new history.
    m_accessibleItemsDay = QDate();
    updateGeometry();
    update();
}

// Builds a fresh grid on each call, so the weeks follow the clock past midnight without being
// stored.
QList<QList<DayCell>> YearHeatmapView::gridData() const {
    return YearGrid(m_yearHistory, m_clock.today()).weeks();
}

QList<YearHeatmapView::MonthLabel> YearHeatmapView::monthLabels() const {
    QList<MonthLabel> labels;
    for (const YearGrid::MonthStart& start : YearGrid(m_yearHistory, m_clock.today()).monthStarts())
        labels.append({datePatternText(start.day, QStringLiteral("MMM")), start.weekIndex});
    return labels;
}

QList<YearHeatmapView::MonthLabel> YearHeatmapView::shownMonthLabels() const {
    QList<MonthLabel> labels = monthLabels();
    // Only the first two labels are checked. With a first label 16 wide in week 0, its end plus
    // the gap is 19 pixels from the grid's left; a second label in week 2 starts at 18, so the
    // first is dropped, while one in week 3 starts at 27 and both stay.
    if (labels.size() >= 2) {
        const int firstEnd = labelRect(labels[0]).left() + labelWidth(labels[0].text);
        if (firstEnd + labelGap > labelRect(labels[1]).left())
            labels.removeFirst();
    }
    return labels;
}

// Static and without a widget, so it passes a default palette. A day out of range or a negative
// count gets the clear tone, which paintEvent skips.
QColor YearHeatmapView::colorForCount(qint64 count, bool isInRange) {
    const QPalette none;
    if (!isInRange || count < 0)
        return Style::color(Style::Tone::Clear, none);
    // Indexed by shade: shade 0 is gray at 0.15, and the higher shades are green, growing more
    // opaque up to 0.9.
    static constexpr qreal opacities[YearGrid::shadeCount] = {0.15, 0.3, 0.5, 0.7, 0.9};
    const int shade = YearGrid::shade(count);
    return Style::withOpacity(shade == 0 ? Style::Tone::Gray : Style::Tone::Green, opacities[shade],
                              none);
}

// The cell holds the total, and the part not explained by the other machines is credited to this
// one. A total of 3 with 2 from a laptop gives "this machine 1, laptop 2"; a total of 2 would name
// the laptop alone.
QString YearHeatmapView::toolTipText(const DayCell& cell, const QList<MachineDays>& machines) {
    if (!cell.isInRange)
        return QString();
    const QString date = mediumDateText(cell.date);
    // The singular is used for exactly one commit, so a day without any reads "0 commits".
    const QString text = cell.commitCount == 1
                             ? tr("%1: %2 commit").arg(date).arg(cell.commitCount)
                             : tr("%1: %2 commits").arg(date).arg(cell.commitCount);
    QStringList sources;
    qint64 others = 0;
    for (const MachineDays& machine : machines) {
        // A machine with no entry for the day counts as 0 and is not named.
        if (const qint64 count = machine.days.value(cell.date, 0); count > 0) {
            sources.append(tr("%1 %2").arg(machine.displayName).arg(count));
            others += count;
        }
    }
    // With nothing from other machines there is no split to explain, so the brackets are left out.
    if (sources.isEmpty())
        return text;
    if (cell.commitCount > others)
        sources.prepend(tr("this machine %1").arg(cell.commitCount - others));
    return tr("%1 (%2)").arg(text, sources.join(QStringLiteral(", ")));
}

// Cells are 8 pixels wide at a pitch of 9, which leaves a one-pixel gap. Week 2, weekday 3 starts
// 18 pixels right of gridLeft and at y 12 + 27 = 39.
QRect YearHeatmapView::cellRect(int week, int weekday) const {
    return QRect(gridLeft() + week * columnPitch, gridTop + weekday * columnPitch, cellSize,
                 cellSize);
}

// The width is that of the text, not of the column, so a label may reach over the following weeks.
QRect YearHeatmapView::labelRect(const MonthLabel& label) const {
    return QRect(gridLeft() + label.weekIndex * columnPitch, 0, labelWidth(label.text),
                 headerHeight);
}

QList<std::pair<int, QString>> YearHeatmapView::weekdayLabels() const {
    static constexpr Qt::DayOfWeek days[] = {Qt::Monday, Qt::Wednesday, Qt::Friday};
    QList<std::pair<int, QString>> labels;
    // Entry i of days names the row in entry i of labelledWeekdays, so the two arrays must keep
    // the same order and length.
    for (std::size_t i = 0; i < std::size(days); ++i)
        labels.append({labelledWeekdays[i], weekdayText(days[i], QStringLiteral("EEE"))});
    return labels;
}

// The margin follows the widest weekday name in the current language and font: a name 15 wide puts
// the grid at 15 + 3 + 1 = 19. Every horizontal position in the view starts from this value.
int YearHeatmapView::gridLeft() const {
    int widest = 0;
    for (const auto& [row, text] : weekdayLabels())
        widest = qMax(widest, labelWidth(text));
    return widest + labelGap + 1;
}

// Works back from the grid's right edge, leaving room for "More" and its gap. The + 1 takes back
// the spacing after the last cell: with five shades and a word 20 wide, the first cell starts 67
// pixels before the edge and "More" ends exactly on it.
QRect YearHeatmapView::legendCellRect(int shade) const {
    const int top = gridTop + gridHeight + legendSpacing;
    const int right = gridLeft() + gridWidth;
    const int moreWidth = labelWidth(tr("More"));
    const int firstLeft = right - moreWidth - labelGap - YearGrid::shadeCount * columnPitch + 1;
    return QRect(firstLeft + shade * columnPitch, top, cellSize, cellSize);
}

// Has to match the order in accessibleItems, where month labels and weekday names come before the
// days. With 12 months shown and 3 weekdays, the first day is item 15.
int YearHeatmapView::firstDayItem() const {
    return int(shownMonthLabels().size() + weekdayLabels().size());
}

// dayOfWeek gives 7 for Sunday, which % 7 turns into row 0. If the range starts on a Wednesday,
// day 0 is at column 0, row 3, and day 4 has place 7, which is column 1, row 0.
QPoint YearHeatmapView::cellOf(int day) const {
    const int place = YearGrid(m_yearHistory, m_clock.today()).firstDay().dayOfWeek() % 7 + day;
    return QPoint(place / 7, place % 7);
}

// An index outside the range stops at its nearest end, so callers can add or subtract without
// checking. If the day stays the same, there is no repaint or announcement.
void YearHeatmapView::setFocusedDay(int day) {
    day = std::clamp(day, 0, YearGrid::daysInRange - 1);
    if (day == m_focusedDay)
        return;
    m_focusedDay = day;
    update();
    // Without focus the day moves silently, so a screen reader is not drawn to a map the user is
    // not in.
    if (hasFocus())
        announceFocusedDay();
}

void YearHeatmapView::announceFocusedDay(bool showTip) {
    const QPoint cell = cellOf(m_focusedDay);
    const QRect place = cellRect(cell.x(), cell.y());
    const QList<QList<DayCell>> weeks = gridData();
    // Seen as well as heard, where a tooltip can be put by the day: Wayland puts one only at
    // the pointer.
    if (showTip && cell.x() < weeks.size() &&
        !QGuiApplication::platformName().startsWith(u"wayland"))
        QToolTip::showText(mapToGlobal(place.bottomRight()),
                           toolTipText(weeks[cell.x()][cell.y()], m_machines), this, place);
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child number is the day's index in accessibleItems, so the preceding labels have to be
    // counted in.
    event.setChild(firstDayItem() + m_focusedDay);
    QAccessible::updateAccessibility(&event);
}

// Days run down the columns, so Down from a Saturday goes to the Sunday at the top of the next
// week. Left and Right keep the weekday except near the ends, where the index is clamped: Left
// from day 3 lands on day 0.
void YearHeatmapView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        setFocusedDay(m_focusedDay - 1);
        break;
    case Qt::Key_Down:
        setFocusedDay(m_focusedDay + 1);
        break;
    case Qt::Key_Left:
        setFocusedDay(m_focusedDay - 7);
        break;
    case Qt::Key_Right:
        setFocusedDay(m_focusedDay + 7);
        break;
    case Qt::Key_Home:
        setFocusedDay(0);
        break;
    case Qt::Key_End:
        setFocusedDay(YearGrid::daysInRange - 1);
        break;
    default:
        // Other keys go to the base class, and the return skips accept so that a parent can still
        // handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void YearHeatmapView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is drawn only while the view has focus, so gaining it needs a repaint.
    update();
    // Focus given with the year's opening by a click shows no tip: it would sit over the
    // legend under a pointer that is elsewhere. The keyboard's focus shows it.
    const bool byKeyboard =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // After the map's own focus event, which a screen reader reads first.
    QMetaObject::invokeMethod(
        this,
        [this, byKeyboard] {
            // The call is queued, so focus may have moved on by the time it runs; announcing then
            // would pull a screen reader back.
            if (hasFocus())
                announceFocusedDay(byKeyboard);
        },
        Qt::QueuedConnection);
}

void YearHeatmapView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The keyboard's tooltip belongs to the focused day, so it goes when the focus does.
    QToolTip::hideText();
    update();
}

// Returns the cached list while the date is unchanged and otherwise rebuilds it. The order is a
// contract with firstDayItem and announceFocusedDay, which address days by position.
QList<YearHeatmapView::AccessibleItem> YearHeatmapView::accessibleItems() const {
    const QDate today = m_clock.today();
    if (m_accessibleItemsDay == today)
        return m_accessibleItems;
    m_accessibleItems.clear();
    for (const MonthLabel& label : shownMonthLabels())
        m_accessibleItems.append({label.text, labelRect(label), true});
    const QFontMetrics metrics(labelFont());
    for (const auto& [row, text] : weekdayLabels())
        m_accessibleItems.append(
            {text, QRect(0, cellRect(0, row).top(), labelWidth(text), cellSize), true});
    const QList<QList<DayCell>> weeks = gridData();
    // Goes week by week and down each week, skipping cells outside the range, so the days are
    // added in date order and day n lands at firstDayItem() + n.
    for (int week = 0; week < weeks.size(); ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const DayCell& cell = weeks[week][weekday];
            if (cell.isInRange)
                m_accessibleItems.append(
                    {toolTipText(cell, m_machines), cellRect(week, weekday), false});
        }
    }
    const QRect less = legendCellRect(0);
    const QRect more = legendCellRect(YearGrid::shadeCount - 1);
    const int lessWidth = labelWidth(tr("Less"));
    // The legend's words come after the days, so they do not shift the day positions.
    m_accessibleItems.append(
        {tr("Less"),
         QRect(less.left() - labelGap - lessWidth, less.top(), lessWidth, metrics.height()), true});
    m_accessibleItems.append(
        {tr("More"),
         QRect(more.right() + 1 + labelGap, more.top(), labelWidth(tr("More")), metrics.height()),
         true});
    // The date is stored once the list is complete and marks it as valid for that day.
    m_accessibleItemsDay = today;
    return m_accessibleItems;
}

QSize YearHeatmapView::sizeHint() const {
    // A month opening in the last week puts its label past the grid's right edge.
    int width = gridLeft() + gridWidth;
    // A label 20 wide over week 52 starts 468 pixels into the grid and ends at 488, past the
    // grid's 476. QRect::right is the last pixel inside, hence the + 1.
    for (const MonthLabel& label : shownMonthLabels())
        width = qMax(width, labelRect(label).right() + 1);
    // The legend row is as tall as the taller of a cell and its text, so larger text is not cut
    // off.
    const int legendHeight = qMax(cellSize, QFontMetrics(labelFont()).height());
    // Room for the focus ring around the last week's days.
    return QSize(width + 3, gridTop + gridHeight + legendSpacing + legendHeight);
}

bool YearHeatmapView::event(QEvent* event) {
    // The margin, the labels and the cached rectangles were all measured with the old font. The
    // event still goes on to the base class below.
    if (event->type() == QEvent::FontChange) {
        m_accessibleItemsDay = QDate();
        updateGeometry();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<DayCell> cell = cellAt(help->pos());
        const QString text = cell ? toolTipText(*cell, m_machines) : QString();
        // Gaps, margins and days outside the range have no text, so a tip still open from another
        // cell is closed there.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The plain division is enough here, because cellAt has already confirmed that the
            // position lies inside a cell. The cell's rectangle lets the tip close once the
            // pointer leaves that day.
            const int week = (help->pos().x() - gridLeft()) / columnPitch;
            const int weekday = (help->pos().y() - gridTop) / columnPitch;
            QToolTip::showText(help->globalPos(), text, this, cellRect(week, weekday));
        }
        return true;
    }
    return QWidget::event(event);
}

std::optional<DayCell> YearHeatmapView::cellAt(const QPoint& position) const {
    // Positions before the grid are turned away first, since the division would give negative
    // indexes: 18 pixels to the left is week -2, whose rectangle contains the point, and the
    // lookup would then run outside the list.
    if (position.x() < gridLeft() || position.y() < gridTop)
        return std::nullopt;
    const int week = (position.x() - gridLeft()) / columnPitch;
    const int weekday = (position.y() - gridTop) / columnPitch;
    const QList<QList<DayCell>> weeks = gridData();
    // The rectangle test excludes the gap between cells: an offset of 8 divides to week 0, but
    // that cell covers only 0 to 7. The row check excludes the legend's area.
    if (week >= weeks.size() || weekday >= 7 || !cellRect(week, weekday).contains(position))
        return std::nullopt;
    return weeks[week][weekday];
}

// Used for measuring as well as painting, so the reserved widths fit the drawn text.
QFont YearHeatmapView::labelFont() const {
    return Style::systemFont(8, font());
}

int YearHeatmapView::labelWidth(const QString& text) const {
    return QFontMetrics(labelFont()).horizontalAdvance(text);
}

void YearHeatmapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setFont(labelFont());
    // The labels are so small that only the text's own colour reads on the window.
    painter.setPen(Style::textColor(Style::Tone::Primary, palette()));
    for (const MonthLabel& label : shownMonthLabels())
        painter.drawText(labelRect(label), Qt::AlignLeft | Qt::AlignVCenter, label.text);
    const QFontMetrics metrics(labelFont());
    for (const auto& [row, text] : weekdayLabels()) {
        // The text can be taller than its 8-pixel cell, so it gets a line of its own height
        // centred on the row. It may then reach a little into the unlabelled rows.
        const QRect line(0, cellRect(0, row).center().y() - metrics.height() / 2,
                         gridLeft() - labelGap, metrics.height());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const QRect less = legendCellRect(0);
    const QRect more = legendCellRect(YearGrid::shadeCount - 1);
    const int legendMiddle = less.center().y();
    painter.drawText(
        QRect(0, legendMiddle - metrics.height() / 2, less.left() - labelGap, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, tr("Less"));
    painter.drawText(QRect(more.right() + 1 + labelGap, legendMiddle - metrics.height() / 2,
                           labelWidth(tr("More")) + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("More"));

    // The text pen is still set at this point and would outline every cell.
    painter.setPen(Qt::NoPen);
    for (int shade = 0; shade < YearGrid::shadeCount; ++shade) {
        // The legend takes its colours from the same function as the days, so the two cannot drift
        // apart.
        painter.setBrush(colorForCount(shadeExamples[shade], true));
        painter.drawRoundedRect(QRectF(legendCellRect(shade)), 2, 2);
    }
    const QList<QList<DayCell>> weeks = gridData();
    for (int week = 0; week < weeks.size(); ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const DayCell& cell = weeks[week][weekday];
            const QColor colour = colorForCount(cell.commitCount, cell.isInRange);
            // A clear colour marks a day outside the range, which leaves a blank in the first or
            // last week.
            if (colour.alpha() == 0)
                continue;
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(cellRect(week, weekday)), 2, 2);
        }
    }

    // Drawn after all the cells, so that neighbouring days do not paint over the ring, which
    // reaches across the one-pixel gap.
    if (hasFocus()) {
        // A ring around the focused day, in the text's colour, clear of the cell's own shade.
        const QPoint focused = cellOf(m_focusedDay);
        painter.setPen(QPen(Style::textColor(Style::Tone::Primary, palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            QRectF(cellRect(focused.x(), focused.y())).adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
    }
}
