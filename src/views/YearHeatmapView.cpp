#include "views/YearHeatmapView.h"

#include "platform/LocaleTexts.h"
#include "views/Style.h"
#include "views/ViewAccessibility.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// Room left between a label and the next one, so two never read as one word.
constexpr int labelGap = 3;

} // namespace

YearHeatmapView::YearHeatmapView(const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock) {
    installViewAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void YearHeatmapView::setYearHistory(const DayCounts& yearHistory,
                                     const QList<MachineDays>& machines) {
    m_yearHistory = yearHistory;
    m_machines = machines;
    m_accessibleItemsDay = QDate();
    updateGeometry();
    update();
}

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
    if (labels.size() >= 2) {
        const int firstEnd = labelRect(labels[0]).left() + labelWidth(labels[0].text);
        if (firstEnd + labelGap > labelRect(labels[1]).left())
            labels.removeFirst();
    }
    return labels;
}

QColor YearHeatmapView::colorForCount(qint64 count, bool isInRange) {
    const QPalette none;
    if (!isInRange || count < 0)
        return Style::color(Style::Tone::Clear, none);
    static constexpr qreal opacities[YearGrid::shadeCount] = {0.15, 0.3, 0.5, 0.7, 0.9};
    const int shade = YearGrid::shade(count);
    return Style::withOpacity(shade == 0 ? Style::Tone::Gray : Style::Tone::Green, opacities[shade],
                              none);
}

QString YearHeatmapView::toolTipText(const DayCell& cell, const QList<MachineDays>& machines) {
    if (!cell.isInRange)
        return QString();
    const QString date = mediumDateText(cell.date);
    const QString text = cell.commitCount == 1
                             ? tr("%1: %2 commit").arg(date).arg(cell.commitCount)
                             : tr("%1: %2 commits").arg(date).arg(cell.commitCount);
    QStringList sources;
    qint64 others = 0;
    for (const MachineDays& machine : machines) {
        if (const qint64 count = machine.days.value(cell.date, 0); count > 0) {
            sources.append(tr("%1 %2").arg(machine.displayName).arg(count));
            others += count;
        }
    }
    if (sources.isEmpty())
        return text;
    if (cell.commitCount > others)
        sources.prepend(tr("this machine %1").arg(cell.commitCount - others));
    return tr("%1 (%2)").arg(text, sources.join(QStringLiteral(", ")));
}

QRect YearHeatmapView::cellRect(int week, int weekday) const {
    return QRect(week * columnPitch, gridTop + weekday * columnPitch, cellSize, cellSize);
}

QRect YearHeatmapView::labelRect(const MonthLabel& label) const {
    return QRect(label.weekIndex * columnPitch, 0, labelWidth(label.text), headerHeight);
}

QList<YearHeatmapView::AccessibleItem> YearHeatmapView::accessibleItems() const {
    const QDate today = m_clock.today();
    if (m_accessibleItemsDay == today)
        return m_accessibleItems;
    m_accessibleItems.clear();
    for (const MonthLabel& label : shownMonthLabels())
        m_accessibleItems.append({label.text, labelRect(label), true});
    const QList<QList<DayCell>> weeks = gridData();
    for (int week = 0; week < weeks.size(); ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const DayCell& cell = weeks[week][weekday];
            if (cell.isInRange)
                m_accessibleItems.append(
                    {toolTipText(cell, m_machines), cellRect(week, weekday), false});
        }
    }
    m_accessibleItemsDay = today;
    return m_accessibleItems;
}

QSize YearHeatmapView::sizeHint() const {
    // A month opening in the last week puts its label past the grid's right edge.
    int width = gridWidth;
    for (const MonthLabel& label : shownMonthLabels())
        width = qMax(width, labelRect(label).right() + 1);
    return QSize(width, gridTop + gridHeight);
}

bool YearHeatmapView::event(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_accessibleItemsDay = QDate();
        updateGeometry();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<DayCell> cell = cellAt(help->pos());
        const QString text = cell ? toolTipText(*cell, m_machines) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const int week = help->pos().x() / columnPitch;
            const int weekday = (help->pos().y() - gridTop) / columnPitch;
            QToolTip::showText(help->globalPos(), text, this, cellRect(week, weekday));
        }
        return true;
    }
    return QWidget::event(event);
}

std::optional<DayCell> YearHeatmapView::cellAt(const QPoint& position) const {
    if (position.x() < 0 || position.y() < gridTop)
        return std::nullopt;
    const int week = position.x() / columnPitch;
    const int weekday = (position.y() - gridTop) / columnPitch;
    const QList<QList<DayCell>> weeks = gridData();
    if (week >= weeks.size() || weekday >= 7 || !cellRect(week, weekday).contains(position))
        return std::nullopt;
    return weeks[week][weekday];
}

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
    painter.setPen(Style::color(Style::Tone::Secondary, palette()));
    for (const MonthLabel& label : shownMonthLabels())
        painter.drawText(labelRect(label), Qt::AlignLeft | Qt::AlignVCenter, label.text);

    painter.setPen(Qt::NoPen);
    const QList<QList<DayCell>> weeks = gridData();
    for (int week = 0; week < weeks.size(); ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const DayCell& cell = weeks[week][weekday];
            const QColor colour = colorForCount(cell.commitCount, cell.isInRange);
            if (colour.alpha() == 0)
                continue;
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(cellRect(week, weekday)), 2, 2);
        }
    }
}
