/*
 * Lays out the dashboard once and then refreshes its parts from StreakManager's signals. The
 * constructor builds the sections, connects signals to updates and runs the updates once for the
 * first filling. Clicks that change the view or start a refresh go to the manager, and its signals
 * bring the result back to the widgets. A one-second timer, running while the view is shown, keeps
 * ageing texts and the day's change current. The repository list's height depends on a limit set
 * from outside and on the height of everything around it, so it is refitted when rows, sections or
 * the skipped text change.
 */
#include "views/DashboardView.h"

#include "models/PathNames.h"
#include "models/YearGrid.h"
#include "platform/Clock.h"
#include "platform/LocaleTexts.h"
#include "streak/RefreshProblems.h"
#include "streak/StreakManager.h"
#include "views/Divider.h"
#include "views/Style.h"
#include "views/SymbolButton.h"
#include "views/SymbolView.h"
#include "views/Symbols.h"
#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"
#include "views/YearHeatmapView.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using Style::TextStyle;
using Style::Tone;

namespace {

// The toolkit's default spacing between the items of a stack.
constexpr int defaultSpacing = 8;
constexpr int updateIntervalMs = 1000;

ToneLabel* makeText(const QString& text, TextStyle style, Tone tone, QWidget* parent) {
    auto* label = new ToneLabel(text, tone, parent);
    label->setFont(Style::font(style, parent->font()));
    return label;
}

// A symbol beside a text of a style is as tall as that text's letters.
int symbolSize(TextStyle style, const QFont& base) {
    return qRound(QFontInfo(Style::font(style, base)).pixelSize() * 1.1);
}

void setMargins(QLayout* layout, int horizontal, int vertical) {
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

} // namespace

// ---- StatRow

StatRow::StatRow(const QString& label, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(defaultSpacing);
    m_label = makeText(label, TextStyle::Caption, Tone::Secondary, this);
    m_value = makeText(QString(), TextStyle::Caption, Tone::Primary, this);
    m_value->setFont(Style::medium(m_value->font()));
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_value);
}

void StatRow::setValue(const QString& value, Tone valueColor) {
    m_value->setText(value);
    m_valueColor = valueColor;
    m_value->setTone(valueColor);
}

QString StatRow::label() const {
    return m_label->text();
}

QString StatRow::value() const {
    return m_value->text();
}

// ---- DayColumn

DaySquare::DaySquare(qint64 commitCount, bool isRestDay, QWidget* parent)
    : QWidget(parent)
    , m_commitCount(commitCount)
    , m_isRestDay(isRestDay) {
    installViewAccessibility();
    setFixedSize(32, 32);
}

// Painted in three layers: the fill for the count, an edge for rest days and days without commits,
// then the number. A rest day with 3 commits gets a dashed edge and a 3; an ordinary day with 3
// gets the fill and the number alone.
void DaySquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DayColumn::colorForCount(m_commitCount, palette()));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    // A pale empty day stands out from the window by its edge; a rest day's edge is dashed.
    const QColor edge = DayColumn::edgeColor(palette());
    if (m_isRestDay || m_commitCount == 0) {
        QPen pen(edge, m_isRestDay ? 1.5 : 1, m_isRestDay ? Qt::DashLine : Qt::SolidLine);
        if (m_isRestDay)
            pen.setDashPattern({2, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the pen's width: 0.75 for a
        // rest day, 0.5 otherwise. Without this the outer half of the line would be cut off by the
        // widget.
        const qreal inset = pen.widthF() / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
    if (m_commitCount < 1)
        return;
    QFont font = Style::font(TextStyle::Caption2, this->font());
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(dayCountColor(m_commitCount, palette()));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_commitCount));
}

// Derived from the same fill that paintEvent draws, so the number suits whatever shade the count
// and palette lead to.
QColor dayCountColor(qint64 commitCount, const QPalette& palette) {
    return Style::textOn(DayColumn::colorForCount(commitCount, palette));
}

DayColumn::DayColumn(const CommitDay& day, bool isToday, bool isRestDay, QWidget* parent)
    : QWidget(parent)
    , m_day(day)
    , m_isToday(isToday) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* weekday = makeText(datePatternText(day.date, QStringLiteral("EEE")),
                               TextStyle::Caption2, Tone::Secondary, this);
    column->addWidget(weekday, 0, Qt::AlignHCenter);

    auto* square = new DaySquare(day.commitCount, isRestDay, this);
    square->setObjectName(QStringLiteral("daySquare"));
    QString summary = YearHeatmapView::toolTipText(DayCell{day.date, day.commitCount, true});
    if (isRestDay)
        summary = tr("%1 (rest day)").arg(summary);
    square->setAccessibleName(summary);
    square->setToolTip(summary);
    column->addWidget(square, 0, Qt::AlignHCenter);

    // An empty widget that holds the dot's place in the layout. The column paints the circle at
    // its geometry, so a column is as tall without the dot as with it and the squares stay in
    // line.
    m_dot = new QWidget(this);
    m_dot->setObjectName(QStringLiteral("todayDot"));
    m_dot->setFixedSize(4, 4);
    column->addWidget(m_dot, 0, Qt::AlignHCenter);
    setIsToday(isToday);
}

// Repaints instead of laying out anew, so updateClockTexts can move the dot between existing
// columns when the day changes.
void DayColumn::setIsToday(bool isToday) {
    m_isToday = isToday;
    update();
}

void DayColumn::paintEvent(QPaintEvent*) {
    if (!m_isToday)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::color(Tone::Blue, palette()));
    painter.drawEllipse(QRectF(m_dot->geometry()));
}

QColor DayColumn::colorForCount(qint64 count, const QPalette& palette) {
    static constexpr qreal opacities[YearGrid::shadeCount] = {0.2, 0.4, 0.6, 0.8, 1.0};
    // Each shade with a day's commits stands out from the window, more for more commits.
    static constexpr double contrasts[YearGrid::shadeCount] = {1, Style::shapeContrast, 4, 5.5, 7};
    // A count below zero, which no refresh gives, takes the strongest shade.
    const int shade = count < 0 ? YearGrid::shadeCount - 1 : YearGrid::shade(count);
    const QColor window = palette.color(QPalette::Window);
    const QColor hue =
        Style::withOpacity(shade == 0 ? Tone::Gray : Tone::Green, opacities[shade], palette);
    // The opacity sets the hue first, then the contrast with the window is seen to, from 1 for
    // shade 0 up to 7 for the strongest. Opacity alone would depend on the window: the same pale
    // green can vanish on one palette and stand out on another.
    return Style::readable(hue, {window}, contrasts[shade]);
}

QColor DayColumn::edgeColor(const QPalette& palette) {
    return Style::readable(Style::color(Tone::Gray, palette), {palette.color(QPalette::Window)},
                           Style::shapeContrast);
}

// ---- RepoRow

RepoRow::RepoRow(const RepositoryStats& repo, const Clock& clock, QWidget* parent)
    : StackButton(parent)
    , m_repo(repo)
    , m_clock(clock) {
    setAccessibleDescription(tr("Opens the folder"));
    setMargins(row(), 0, 2);
    row()->setSpacing(defaultSpacing);
    m_folder = new SymbolView(QStringLiteral("folder.fill"), symbolSize(TextStyle::Caption, font()),
                              Tone::Secondary, this);
    addToFace(m_folder);
    m_name = new ElidedLabel(Qt::ElideRight, Tone::Primary, this);
    m_name->setFont(Style::font(TextStyle::Subheadline, font()));
    m_name->setFullText(repo.displayName());
    addToFace(m_name);
    // The name takes the spare width and is elided when it runs out, while the activity text keeps
    // its own width.
    row()->setStretchFactor(m_name, 1);
    m_activity = makeText(QString(), TextStyle::Caption, Tone::Secondary, this);
    addToFace(m_activity);
    updateActivityText();
}

// A count for today wins over the time of the last commit. The count comes from the statistics the
// row was made with, whereas the relative time is worked out from the clock at each call.
QString RepoRow::activityText() const {
    if (m_repo.todayCommits >= 1)
        return tr("%1 today").arg(m_repo.todayCommits);
    return m_repo.lastCommitRelative(m_clock.now(), m_clock.timeZone());
}

void RepoRow::updateActivityText() {
    const QString activity = activityText();
    // Read as one: "beta, 1 today".
    const QString name = activity.isEmpty() ? m_repo.displayName()
                                            : tr("%1, %2").arg(m_repo.displayName(), activity);
    // The clock timer leads here each second, so the name is set only when it differs; otherwise
    // it would be set again, and could be announced again, without a change.
    if (accessibleName() != name)
        setAccessibleName(name);
    m_activity->setText(activity);
    m_activity->setTone(m_repo.todayCommits >= 1 ? Tone::Green : Tone::Secondary);
}

void RepoRow::enterEvent(QEnterEvent* event) {
    StackButton::enterEvent(event);
    setHovering(true);
}

void RepoRow::leaveEvent(QEvent* event) {
    StackButton::leaveEvent(event);
    setHovering(false);
}

void RepoRow::setHovering(bool hovering) {
    m_isHovering = hovering;
    m_folder->setTone(hovering ? Tone::Blue : Tone::Secondary);
    m_name->setTone(hovering ? Tone::Blue : Tone::Primary);
}

// ---- DashboardView

DashboardView::DashboardView(StreakManager& streakManager, const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_streakManager(streakManager)
    , m_clock(clock)
    , m_updateTimer(new QTimer(this)) {
    setFixedWidth(viewWidth);
    m_updateTimer->setInterval(updateIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &DashboardView::updateClockTexts);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());
    stack->addWidget(new Divider(Qt::Horizontal, this));
    stack->addWidget(makeYearSection());
    stack->addWidget(makeWeekSection());
    stack->addWidget(new Divider(Qt::Horizontal, this));
    stack->addWidget(makeRepositoriesSection());
    m_repositoriesDivider = new Divider(Qt::Horizontal, this);
    stack->addWidget(m_repositoriesDivider);
    stack->addWidget(makeFooter());
    // A window taller than the view (an ordinary one, resized) keeps the footer at the bottom.
    stack->insertStretch(stack->count() - 1);

    connect(&m_folderOpener, &FolderOpener::problem, this, &DashboardView::showRowMessage);
    connect(&m_folderOpener, &FolderOpener::opened, this, [this] { showRowMessage(QString()); });

    // One slot serves several signals, as updateHeader rereads all its figures. If one refresh
    // raises several of them, the header is simply filled again with current values.
    const auto header = &DashboardView::updateHeader;
    connect(&m_streakManager, &StreakManager::currentStreakChanged, this, header);
    connect(&m_streakManager, &StreakManager::longestStreakChanged, this, header);
    connect(&m_streakManager, &StreakManager::hasCommittedTodayChanged, this, header);
    connect(&m_streakManager, &StreakManager::totalCommitsThisWeekChanged, this, header);
    connect(&m_streakManager, &StreakManager::repositoryStatsChanged, this, header);
    connect(&m_streakManager, &StreakManager::machinesChanged, this, header);
    connect(&m_streakManager, &StreakManager::machinesChanged, this, &DashboardView::updateYear);
    connect(&m_streakManager, &StreakManager::repositoryStatsChanged, this,
            &DashboardView::rebuildRepositories);
    connect(&m_streakManager, &StreakManager::commitHistoryChanged, this,
            &DashboardView::rebuildWeekStrip);
    connect(&m_streakManager, &StreakManager::restDaysChanged, this,
            &DashboardView::rebuildWeekStrip);
    connect(&m_streakManager, &StreakManager::yearHistoryChanged, this, &DashboardView::updateYear);
    connect(&m_streakManager, &StreakManager::isRefreshingChanged, this,
            &DashboardView::updateRefreshButton);
    connect(&m_streakManager, &StreakManager::lastRefreshChanged, this,
            &DashboardView::updateClockTexts);
    connect(&m_streakManager, &StreakManager::showYearViewChanged, this,
            &DashboardView::updateSections);

    // Set before updateClockTexts runs: from an invalid date it would take today for a new day and
    // update the dots and the year a second time.
    m_shownDay = m_clock.today();
    // Signals tell of changes only, so the values the manager already holds are fetched here.
    // updateSections comes last because it fits the list to its rows and takes the year's width
    // from the filled heatmap.
    updateHeader();
    rebuildWeekStrip();
    updateYear();
    rebuildRepositories();
    updateRefreshButton();
    updateClockTexts();
    updateSections();
}

QWidget* DashboardView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    setMargins(row, Style::margin, Style::margin);
    row->setSpacing(16);

    auto* streak = new QVBoxLayout;
    streak->setSpacing(4);
    m_flame = new SymbolView(QStringLiteral("flame"),
                             QFontInfo(Style::systemFont(32, font())).pixelSize(), Tone::Secondary,
                             header);
    m_flame->setObjectName(QStringLiteral("flame"));
    streak->addWidget(m_flame, 0, Qt::AlignHCenter);
    m_streakNumber = makeText(QString(), TextStyle::Body, Tone::Primary, header);
    m_streakNumber->setObjectName(QStringLiteral("streakNumber"));
    QFont number = Style::systemFont(28, font());
    number.setBold(true);
    m_streakNumber->setFont(number);
    streak->addWidget(m_streakNumber, 0, Qt::AlignHCenter);
    streak->addWidget(makeText(tr("day streak"), TextStyle::Caption, Tone::Secondary, header), 0,
                      Qt::AlignHCenter);
    m_otherMachines = makeText(QString(), TextStyle::Caption, Tone::Secondary, header);
    m_otherMachines->setObjectName(QStringLiteral("otherMachines"));
    streak->addWidget(m_otherMachines, 0, Qt::AlignHCenter);
    row->addLayout(streak);

    auto* divider = new Divider(Qt::Vertical, header);
    divider->setFixedHeight(60);
    row->addWidget(divider);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(8);
    m_longest = new StatRow(tr("Longest"), header);
    m_thisWeek = new StatRow(tr("This week"), header);
    m_repos = new StatRow(tr("Repos"), header);
    m_today = new StatRow(tr("Today"), header);
    for (StatRow* stat : {m_longest, m_thisWeek, m_repos, m_today})
        figures->addWidget(stat);
    row->addLayout(figures, 1);
    return header;
}

QWidget* DashboardView::makeWeekSection() {
    m_weekSection = new QWidget(this);
    m_weekSection->setObjectName(QStringLiteral("weekSection"));
    auto* stack = new QVBoxLayout(m_weekSection);
    setMargins(stack, Style::margin, Style::margin);
    stack->setSpacing(8);

    // The whole title line is one button, so a click on its words or the space between them
    // switches to the year. The accessible name is set by hand, as the visible words are separate
    // child labels.
    auto* showYear = new StackButton(m_weekSection);
    m_showYear = showYear;
    showYear->setObjectName(QStringLiteral("showYearButton"));
    showYear->setAccessibleName(tr("Show Year"));
    showYear->row()->setSpacing(defaultSpacing);
    showYear->addToFace(
        makeText(tr("Last 7 Days"), TextStyle::Headline, Tone::Secondary, showYear));
    showYear->row()->addStretch();
    showYear->addToFace(makeText(tr("Show Year"), TextStyle::Caption, Tone::Blue, showYear));
    showYear->addToFace(new SymbolView(QStringLiteral("chevron.right"),
                                       symbolSize(TextStyle::Caption, font()), Tone::Blue,
                                       showYear));
    // The click only sets the manager's state. updateSections follows from showYearViewChanged, so
    // a change made elsewhere switches the sections in the same way.
    connect(showYear, &QAbstractButton::clicked, this,
            [this] { m_streakManager.setShowYearView(true); });
    stack->addWidget(showYear);

    m_weekStrip = new QWidget(m_weekSection);
    m_weekStrip->setObjectName(QStringLiteral("weekStrip"));
    auto* strip = new QHBoxLayout(m_weekStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(8);
    // A placeholder: rebuildWeekStrip removes every item, this one included, and adds a stretch of
    // its own behind the columns.
    strip->addStretch();
    stack->addWidget(m_weekStrip);
    return m_weekSection;
}

QWidget* DashboardView::makeYearSection() {
    m_yearSection = new QWidget(this);
    m_yearSection->setObjectName(QStringLiteral("yearSection"));
    auto* stack = new QVBoxLayout(m_yearSection);
    setMargins(stack, Style::margin, Style::margin);
    stack->setSpacing(8);

    auto* back = new StackButton(m_yearSection);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(tr("Back"));
    back->row()->setSpacing(defaultSpacing);
    back->addToFace(new SymbolView(QStringLiteral("chevron.left"),
                                   symbolSize(TextStyle::Caption, font()), Tone::Blue, back));
    back->addToFace(makeText(tr("Back"), TextStyle::Caption, Tone::Blue, back));
    back->row()->addStretch();
    back->addToFace(makeText(tr("Last 365 Days"), TextStyle::Headline, Tone::Secondary, back));
    connect(back, &QAbstractButton::clicked, this,
            [this] { m_streakManager.setShowYearView(false); });
    stack->addWidget(back);

    // The whole year at once: the view widens for it rather than scrolling.
    m_heatmap = new YearHeatmapView(m_clock, m_yearSection);
    m_heatmap->setObjectName(QStringLiteral("heatmap"));
    m_heatmap->setAutoFillBackground(false);
    // Aligned left so that the heatmap keeps its own width when yearWidth falls back to viewWidth
    // and leaves room beside it.
    stack->addWidget(m_heatmap, 0, Qt::AlignLeft);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(defaultSpacing);
    m_yearCommits = makeText(QString(), TextStyle::Caption, Tone::Secondary, m_yearSection);
    m_yearCommits->setObjectName(QStringLiteral("yearCommits"));
    totals->addWidget(m_yearCommits);
    totals->addWidget(makeText(tr("•"), TextStyle::Body, Tone::Tertiary, m_yearSection));
    m_yearActiveDays = makeText(QString(), TextStyle::Caption, Tone::Secondary, m_yearSection);
    m_yearActiveDays->setObjectName(QStringLiteral("yearActiveDays"));
    totals->addWidget(m_yearActiveDays);
    totals->addStretch();
    stack->addLayout(totals);
    return m_yearSection;
}

QWidget* DashboardView::makeRepositoriesSection() {
    m_repositoriesSection = new QWidget(this);
    m_repositoriesSection->setObjectName(QStringLiteral("repositoriesSection"));
    auto* stack = new QVBoxLayout(m_repositoriesSection);
    setMargins(stack, Style::margin, Style::margin);
    stack->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(defaultSpacing);
    title->addWidget(
        makeText(tr("Repositories"), TextStyle::Headline, Tone::Secondary, m_repositoriesSection));
    title->addStretch();
    m_overflow = makeText(QString(), TextStyle::Caption2, Tone::Tertiary, m_repositoriesSection);
    m_overflow->setObjectName(QStringLiteral("overflowText"));
    title->addWidget(m_overflow);
    stack->addLayout(title);

    m_noRepositories = makeText(tr("No repositories configured"), TextStyle::Subheadline,
                                Tone::Tertiary, m_repositoriesSection);
    m_noRepositories->setObjectName(QStringLiteral("noRepositories"));
    m_noRepositories->setAlignment(Qt::AlignCenter);
    m_noRepositories->setContentsMargins(0, 8, 0, 0);
    stack->addWidget(m_noRepositories);
    // A first start has nothing to show: the way to the repositories, as the settings' own
    // empty lists have.
    m_addRepositories = new QPushButton(tr("Add Repository\u2026"), m_repositoriesSection);
    m_addRepositories->setObjectName(QStringLiteral("addRepositoriesButton"));
    Symbols::setIcon(m_addRepositories, QStringLiteral("plus"), Tone::Primary);
    connect(m_addRepositories, &QPushButton::clicked, this, &DashboardView::addRepositoryRequested);
    stack->addWidget(m_addRepositories, 0, Qt::AlignHCenter);

    // As tall as the rows it shows; where the screen leaves fewer, whole rows scroll by.
    m_repositoriesScroll = new QScrollArea(m_repositoriesSection);
    m_repositoriesScroll->setObjectName(QStringLiteral("repositoriesScroll"));
    m_repositoriesScroll->setFrameShape(QFrame::NoFrame);
    m_repositoriesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_repositoriesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_repositoriesScroll->setWidgetResizable(true);
    m_repositoriesScroll->viewport()->setAutoFillBackground(false);
    // Wheel, keys and dragging all end in valueChanged, so one slot keeps whole rows in view for
    // each of them.
    connect(m_repositoriesScroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DashboardView::snapToRow);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    m_repositoryRows = new QVBoxLayout(rows);
    m_repositoryRows->setContentsMargins(0, 0, 0, 0);
    m_repositoryRows->setSpacing(8);
    // This stretch stays the last item for the life of the layout. rebuildRepositories counts on
    // it: it clears items down to one and inserts the new rows in front.
    m_repositoryRows->addStretch();
    m_repositoriesScroll->setWidget(rows);
    stack->addWidget(m_repositoriesScroll);

    // Tracked folders the figures leave out; without it they would just drop out of the count.
    m_skipped = makeText(QString(), TextStyle::Caption, Tone::Secondary, m_repositoriesSection);
    m_skipped->setObjectName(QStringLiteral("skippedText"));
    m_skipped->setWordWrap(true);
    m_skipped->hide();
    stack->addWidget(m_skipped);

    // Why a click on a row opened nothing.
    m_rowMessage = makeText(QString(), TextStyle::Caption, Tone::Secondary, m_repositoriesSection);
    m_rowMessage->setObjectName(QStringLiteral("rowMessage"));
    m_rowMessage->setWordWrap(true);
    m_rowMessage->hide();
    stack->addWidget(m_rowMessage);
    return m_repositoriesSection;
}

QWidget* DashboardView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    setMargins(row, Style::margin, 8);
    row->setSpacing(defaultSpacing);
    m_updated = makeText(QString(), TextStyle::Caption2, Tone::Tertiary, footer);
    m_updated->setObjectName(QStringLiteral("updatedText"));
    row->addWidget(m_updated);
    row->addStretch();
    const int size = symbolSize(TextStyle::Caption, font()) + 2;
    m_refresh = new SymbolButton(QStringLiteral("arrow.clockwise"), size, tr("Refresh"), footer);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_streakManager.startRefresh(); });
    row->addWidget(m_refresh);
    m_settings = new SymbolButton(QStringLiteral("gear"), size, tr("Settings"), footer);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    connect(m_settings, &QAbstractButton::clicked, this, &DashboardView::settingsRequested);
    row->addWidget(m_settings);
    return footer;
}

void DashboardView::updateHeader() {
    const bool committed = m_streakManager.hasCommittedToday();
    m_flame->setName(committed ? QStringLiteral("flame.fill") : QStringLiteral("flame"));
    m_flame->setTone(committed ? Tone::Orange : Tone::Secondary);
    m_streakNumber->setText(QString::number(m_streakManager.currentStreak()));
    m_longest->setValue(tr("%1 days").arg(m_streakManager.longestStreak()), Tone::Primary);
    m_thisWeek->setValue(tr("%1 commits").arg(m_streakManager.totalCommitsThisWeek()),
                         Tone::Primary);
    // Counts the entries with statistics, including those beyond maxShownRepositories; folders
    // left out of the figures are named by updateSkipped.
    m_repos->setValue(tr("%1 tracked").arg(m_streakManager.repositoryStats().size()),
                      Tone::Primary);
    m_today->setValue(committed ? tr("Committed!") : tr("No commits yet"),
                      committed ? Tone::Green : Tone::Orange);

    const QList<MachineSummary> machines = m_streakManager.machines();
    // With no other machine the text below would read "+ 0 machines", but the label is hidden
    // then. One machine has a text of its own for the singular; three give "+ 3 machines".
    m_otherMachines->setVisible(!machines.isEmpty());
    m_otherMachines->setText(machines.size() == 1 ? tr("+ 1 machine")
                                                  : tr("+ %1 machines").arg(machines.size()));
    QStringList names;
    for (const MachineSummary& machine : machines)
        names.append(machine.displayName);
    m_otherMachines->setToolTip(tr("Also counted: %1").arg(names.join(QStringLiteral(", "))));
}

void DashboardView::updateSections() {
    const bool year = m_streakManager.showYearView();
    // The focus goes with the section it was in, not to the next control the window finds.
    const QWidget* focused = QApplication::focusWidget();
    // Asked before the sections change, because hiding a section makes Qt move the focus out of it
    // and the answer would be lost. When the year is to be shown, the section about to go is the
    // week, and the other way round.
    const bool focusLeaves =
        focused && (year ? m_weekSection : m_yearSection)->isAncestorOf(focused);
    m_yearSection->setVisible(year);
    m_weekSection->setVisible(!year);
    m_repositoriesSection->setVisible(!year);
    m_repositoriesDivider->setVisible(!year);
    // The width alone: a minimum height set with it would outlast the section it was for.
    const int width = year ? yearWidth() : viewWidth;
    setMinimumSize(width, 0);
    setMaximumWidth(width);
    // While the repository section was hidden, fitRepositoryList skipped its measuring, so a limit
    // or rows that came meanwhile take effect now.
    if (!year)
        fitRepositoryList();
    // Done after the sections have changed, so that the control is no longer in a hidden section
    // when it gets the focus.
    if (focusLeaves) {
        if (year)
            m_heatmap->setFocus(Qt::OtherFocusReason);
        else
            m_showYear->setFocus(Qt::OtherFocusReason);
    }
    updateGeometry();
}

void DashboardView::rebuildWeekStrip() {
    auto* strip = static_cast<QHBoxLayout*>(m_weekStrip->layout());
    while (QLayoutItem* item = strip->takeAt(0)) {
        // takeAt hands over the item alone; the column would stay a child of the strip. It is
        // deleted at once, so findChildren in updateClockTexts meets no old columns. The stretch
        // has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const QDate today = m_clock.today();
    const RestDays restDays = m_streakManager.restDays();
    for (const CommitDay& day : m_streakManager.commitHistory())
        strip->addWidget(
            new DayColumn(day, day.date == today, restDays.contains(day.date), m_weekStrip));
    strip->addStretch();
}

void DashboardView::updateYear() {
    m_heatmap->setYearHistory(m_streakManager.yearHistory(), m_streakManager.machineDays());
    // Today is passed in, so the totals can change with the date alone; that is why
    // updateClockTexts comes here on a new day.
    const YearGrid::Totals totals =
        YearGrid(m_streakManager.yearHistory(), m_clock.today()).totals();
    m_yearCommits->setText(tr("%1 commits").arg(totals.commits));
    m_yearActiveDays->setText(tr("%1 active days").arg(totals.activeDays));
}

void DashboardView::rebuildRepositories() {
    // Rows are made afresh: each refresh gives every entry a new id, and hover goes with it.
    while (m_repositoryRows->count() > 1) {
        // Taking index 0 until one item is left spares the stretch at the end. The rows are
        // deleted at once, not later, because fitRepositoryList and updateClockTexts find rows by
        // type among the children and would count old ones.
        QLayoutItem* item = m_repositoryRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<RepositoryStats> all = m_streakManager.repositoryStats();
    // At exactly maxShownRepositories entries all are shown and no overflow text appears; two more
    // give "+2 more".
    const qsizetype shown = all.size() > maxShownRepositories ? maxShownRepositories : all.size();
    QWidget* rows = m_repositoriesScroll->widget();
    for (qsizetype i = 0; i < shown; ++i) {
        auto* row = new RepoRow(all[i], m_clock, rows);
        // Every row the same height, so the list scrolls by whole rows.
        row->setFixedHeight(row->sizeHint().height());
        // Captured by value, as the local list it comes from is gone by the time of a click.
        const QString path = all[i].path;
        connect(row, &QAbstractButton::clicked, this, [this, path] { m_folderOpener.open(path); });
        m_repositoryRows->insertWidget(int(i), row);
    }

    m_overflow->setVisible(all.size() > maxShownRepositories);
    m_overflow->setText(all.size() > maxShownRepositories
                            ? tr("+%1 more").arg(all.size() - maxShownRepositories)
                            : QString());
    m_noRepositories->setVisible(all.isEmpty());
    m_addRepositories->setVisible(all.isEmpty());
    m_repositoriesScroll->setVisible(!all.isEmpty());
    showRowMessage(QString());
    fitRepositoryList();
    // Whether the footer shows its age text also depends on there being statistics, so it is
    // brought up to date with them.
    updateClockTexts();
}

// The limit is for the whole view, in pixels. At 0 or less there is none, and the list is as tall
// as its rows.
void DashboardView::setHeightLimit(int pixels) {
    if (pixels == m_heightLimit)
        return;
    m_heightLimit = pixels;
    fitRepositoryList();
}

// Works out how many rows fit under the height limit and makes the list exactly that tall. With no
// limit, a single row or a hidden section, it takes the height of the rows it has. Call it after a
// change to the rows or to the height around them.
void DashboardView::fitRepositoryList() {
    const QList<RepoRow*> rows = m_repositoriesScroll->widget()->findChildren<RepoRow*>();
    QScrollBar* bar = m_repositoriesScroll->verticalScrollBar();
    const int spacing = m_repositoryRows->spacing();
    // A row and the gap below it, taken from the first row because rebuildRepositories fixes the
    // rows' heights. It is 0 without rows, which snapToRow checks before dividing.
    m_rowPitch = rows.isEmpty() ? 0 : rows.first()->height() + spacing;
    int visible = int(rows.size());
    if (m_heightLimit > 0 && visible > 1 && m_repositoriesSection->isVisibleTo(this)) {
        // The rest of the view, measured with an empty list.
        m_repositoriesScroll->setFixedHeight(0);
        m_repositoriesSection->updateGeometry();
        // With the list squeezed to nothing, the hint is the height of what surrounds it: header,
        // dividers, texts and footer. The updateGeometry before it makes the layouts drop their
        // cached hints.
        const int rest = layout()->sizeHint().height();
        // The last row needs no gap below it, so one spacing is added to the room. With a limit of
        // 500, a rest of 300, a spacing of 8 and a pitch of 28, (500 - 300 + 8) / 28 gives 7 rows,
        // which take 188 of the 200 pixels. Too little room still gives one row. The pitch cannot
        // be 0 here, as there are rows and the spacing is 8.
        visible = std::clamp((m_heightLimit - rest + spacing) / m_rowPitch, 1, visible);
    }
    m_visibleRows = visible;
    const bool scrolls = visible < rows.size();
    m_repositoriesScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
    // The activity texts end a little before the scroll bar, not against it.
    m_repositoryRows->setContentsMargins(0, 0, scrolls ? defaultSpacing : 0, 0);
    // Takes back the gap counted after the last row; without rows the formula would give a
    // negative height.
    m_repositoriesScroll->setFixedHeight(rows.isEmpty() ? 0 : visible * m_rowPitch - spacing);
    // Steps are whole rows, so they land on multiples of the pitch; 1 is used when there are no
    // rows.
    bar->setSingleStep(std::max(m_rowPitch, 1));
    m_repositoriesSection->updateGeometry();
    updateGeometry();
}

void DashboardView::snapToRow(int value) {
    QScrollBar* bar = m_repositoriesScroll->verticalScrollBar();
    // The maximum is accepted even off a row's edge, so the end of the list can be reached. The
    // same test ends the recursion: setValue below raises valueChanged, which comes back here with
    // a multiple of the pitch or the maximum.
    if (m_rowPitch <= 0 || value % m_rowPitch == 0 || value == bar->maximum())
        return;
    // Rounds to the nearest row: with a pitch of 28, a value of 40 gives (40 + 14) / 28 = 1 and so
    // 28, while 45 gives 2 and so 56.
    bar->setValue(std::min(bar->maximum(), (value + m_rowPitch / 2) / m_rowPitch * m_rowPitch));
}

void DashboardView::setRefreshProblems(const RefreshProblems* problems) {
    // The former source is let go first, or its changes would keep calling updateSkipped. Null is
    // allowed and hides the text.
    if (m_problems)
        disconnect(m_problems, nullptr, this, nullptr);
    m_problems = problems;
    if (m_problems)
        connect(m_problems, &RefreshProblems::changed, this, &DashboardView::updateSkipped);
    updateSkipped();
}

void DashboardView::updateSkipped() {
    const QStringList paths = m_problems ? m_problems->skippedPaths() : QStringList();
    if (paths.size() == 1)
        m_skipped->setText(tr("Not counted: %1 is no longer a git repository")
                               .arg(lastPathComponent(paths.first())));
    else
        m_skipped->setText(
            tr("Not counted: %1 folders are no longer git repositories").arg(paths.size()));
    // One path a line; a folder's name is never read as markup.
    QStringList lines;
    for (const QString& path : paths)
        lines.append(path.toHtmlEscaped());
    // The leading qt tag makes Qt read the tooltip as rich text, so the line breaks work and
    // escaped characters show as themselves. Without it, a name such as a&b could appear in its
    // escaped form.
    m_skipped->setToolTip(
        paths.isEmpty() ? QString() : QStringLiteral("<qt>") + lines.join(QStringLiteral("<br>")));
    m_skipped->setAccessibleDescription(paths.join(QStringLiteral(", ")));
    m_skipped->setVisible(!paths.isEmpty());
    // Showing or hiding this text changes the room left for the list, so the rows are fitted
    // again.
    fitRepositoryList();
}

// An empty text hides the label, which is how a successful opening, a rebuild of the rows and
// hiding the view clear an old message.
void DashboardView::showRowMessage(const QString& text) {
    m_rowMessage->setText(text);
    m_rowMessage->setVisible(!text.isEmpty());
    updateGeometry();
}

int DashboardView::yearWidth() const {
    // The heatmap sits inside the section's margins, one on each side. The result is not less than
    // viewWidth, so a small heatmap doesn't make the year narrower than the week.
    return std::max(int(viewWidth), m_heatmap->sizeHint().width() + 2 * Style::margin);
}

void DashboardView::updateRefreshButton() {
    // Disabled while a refresh runs, so a second click cannot ask for another.
    m_refresh->setEnabled(!m_streakManager.isRefreshing());
    m_refresh->update();
}

void DashboardView::updateClockTexts() {
    const QDateTime lastRefresh = m_streakManager.lastRefresh();
    // With nothing tracked there is nothing it could be the age of.
    const bool tracksAny = !m_streakManager.repositoryStats().isEmpty() ||
                           (m_problems && !m_problems->skippedPaths().isEmpty());
    // Skipped folders count as tracked: if the sole folder is no longer a repository, the
    // statistics are empty but the age still has a meaning.
    m_updated->setVisible(lastRefresh.isValid() && tracksAny);
    if (lastRefresh.isValid()) {
        // An update at this very instant, or one ahead of a clock set back, reads as just past
        // ("0 sec. ago"), never as one to come.
        const QDateTime now = qMax(m_clock.now(), lastRefresh.addMSecs(1));
        m_updated->setText(
            tr("Updated %1").arg(relativeTimeText(lastRefresh, now, m_clock.timeZone())));
    }
    const QList<RepoRow*> rows = m_repositoriesScroll->widget()->findChildren<RepoRow*>();
    for (RepoRow* row : rows)
        row->updateActivityText();

    const QDate today = m_clock.today();
    // Midnight can pass without a refresh. The strip's columns stay, and the dot goes to the one
    // with the new date; if the history has none yet, yesterday's column loses its dot and no
    // other gets one until the strip is rebuilt.
    if (today != m_shownDay) {
        m_shownDay = today;
        for (DayColumn* column : m_weekStrip->findChildren<DayColumn*>())
            column->setIsToday(column->day().date == today);
        updateYear();
    }
}

void DashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The texts stood still while the view was hidden and the first tick is a second away, so they
    // are renewed before the timer starts.
    updateClockTexts();
    m_updateTimer->start();
}

void DashboardView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden view needs no ticking; showEvent catches up on what was missed, a new day included.
    m_updateTimer->stop();
    showRowMessage(QString());
}
