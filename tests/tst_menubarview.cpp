/*
 * Drives the popup's main view with prepared repositories and a fake clock, and reads back what
 * its child widgets show. A PopupWorld supplies the manager, settings, clock and folders; a test
 * adds repositories, refreshes the world, builds a MenuBarView on the manager and clock, and looks
 * widgets up by object name, type or label. The numbers given for a repository are commits per
 * day, with index 0 for today. Much is checked without showing the view; tests of clicks, timers
 * and real geometry call show() first. In each test the world is declared before the view, so it
 * outlives it.
 */
#include "PopupWorld.h"
#include "TestEnvironment.h"
#include "views/MenuBarView.h"
#include "views/SymbolButton.h"
#include "views/SymbolView.h"
#include "views/YearHeatmapView.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Compares the visible label, because the rows are told apart by their text here and not by an
// object name. Null when no row carries that label.
StatRow* statRow(const MenuBarView& view, const QString& label) {
    for (StatRow* row : view.findChildren<StatRow*>()) {
        if (row->label() == label)
            return row;
    }
    return nullptr;
}

// Searches the whole tree below the view, and gives null both for an unknown name and for a widget
// of another type than T.
template <typename T> T* child(const MenuBarView& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
}

// Gives an empty string for a hidden label as well as for a missing one, so one comparison covers
// both text and visibility. A test that expects an empty string therefore expects that nothing is
// shown.
QString text(const MenuBarView& view, const char* name) {
    const QLabel* label = child<QLabel>(view, name);
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

bool shown(const MenuBarView& view, const char* name) {
    const QWidget* widget = child<QWidget>(view, name);
    // isVisibleTo asks whether the widget would appear if the view were shown, so this also works
    // on a view that was never put on screen. isVisible would be false there for every child.
    return widget && widget->isVisibleTo(&view);
}

// The rows come in the order of the object tree, which the tests compare with the order expected
// on screen.
QList<RepoRow*> rows(const MenuBarView& view) {
    return view.findChildren<RepoRow*>();
}

QColor windowText(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// Records the folders the view asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // The handler is global to the program and finds its method by name through the meta-object,
    // so open must stay a slot under exactly that name. The destructor unsets it, or later file
    // links would go to a dead object.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class MenuBarViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    // Texts such as "Dec 18, 2026", "Fri" and "0 sec. ago" depend on the default locale, so it is
    // pinned before each test, whatever the machine uses.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void beforeTheFirstRefresh();
    void weekView();
    void nothingTrackedShowsTheEmptyState();
    void weekStripColours_data();
    void weekStripColours();
    void yearViewTotalsCoverTheShownRangeOnly();
    void showYearAndBackSwitchTheSections();
    void firstTenRepositoriesAndTheRest_data();
    void firstTenRepositoriesAndTheRest();
    void rowHoverAndClick();
    void updatedTextKeepsCurrentWhileShown();
    void refreshButtonIsDimmedAndDisabledWhileRefreshing();
    void gearAsksForTheSettings();
    void coloursFollowTheParentPalette();
    void textsInButtonsShowTheirTone();
};

void MenuBarViewTest::beforeTheFirstRefresh() {
    PopupWorld world;
    MenuBarView view(world.manager, world.clock);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QVERIFY(!shown(view, "updatedText"));
    QCOMPARE(view.sizeHint(), QSize(300, 350));
    QCOMPARE(view.minimumWidth(), 300);
    QCOMPARE(view.maximumWidth(), 300);
}

void MenuBarViewTest::weekView() {
    PopupWorld world;
    // Today 2, yesterday 1, none the day before, and so back to a streak of two days.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {2, 1, 0, 4}));
    QVERIFY(world.addRepository(QStringLiteral("beta"), {0, 0, 0, 0, 0, 1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);

    const auto* flame = child<SymbolView>(view, "flame");
    QCOMPARE(flame->name(), QStringLiteral("flame.fill"));
    QCOMPARE(flame->tone(), Style::Tone::Orange);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("2"));
    QCOMPARE(statRow(view, QStringLiteral("Longest"))->value(), QStringLiteral("2 days"));
    QCOMPARE(statRow(view, QStringLiteral("This week"))->value(), QStringLiteral("8 commits"));
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("2 tracked"));
    StatRow* today = statRow(view, QStringLiteral("Today"));
    QCOMPARE(today->value(), QStringLiteral("Committed!"));
    QCOMPARE(today->valueColor(), Style::Tone::Green);
    const QList<StatRow*> order = view.findChildren<StatRow*>();
    QCOMPARE(order.size(), 4);
    QCOMPARE(order.first()->label(), QStringLiteral("Longest"));
    QCOMPARE(order.last()->label(), QStringLiteral("Today"));

    QVERIFY(shown(view, "weekSection"));
    QVERIFY(shown(view, "repositoriesSection"));
    QVERIFY(!shown(view, "yearSection"));

    // Seven columns, oldest first, with the dot under today only.
    const QList<DayColumn*> columns = view.findChildren<DayColumn*>();
    QCOMPARE(columns.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // Column 0 is six days ago and column 6 is today, here 12 to 18 December.
        QCOMPARE(columns[i]->day().date, world.today().addDays(i - 6));
        QCOMPARE(columns[i]->isToday(), i == 6);
    }
    const QWidget* todaySquare = columns.last()->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(todaySquare->accessibleName(), QStringLiteral("Dec 18, 2026: 2 commits"));
    const QWidget* yesterday = columns[5]->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(yesterday->accessibleName(), QStringLiteral("Dec 17, 2026: 1 commit"));
    const QList<QLabel*> weekday = columns.last()->findChildren<QLabel*>();
    // A single label per column, the weekday: the count is given by the square's accessible name
    // and not by a second text.
    QCOMPARE(weekday.size(), 1);
    QCOMPARE(weekday.first()->text(), QStringLiteral("Fri"));

    // Newest commit first; today's count in green, else how long ago.
    const QList<RepoRow*> repos = rows(view);
    QCOMPARE(repos.size(), 2);
    QCOMPARE(repos[0]->accessibleName(), QStringLiteral("alpha"));
    QCOMPARE(repos[0]->activityText(), QStringLiteral("2 today"));
    // The only commit of beta has index 5 in its list, hence five days ago, behind alpha with its
    // commits today.
    QCOMPARE(repos[1]->accessibleName(), QStringLiteral("beta"));
    QCOMPARE(repos[1]->activityText(), QStringLiteral("5 days ago"));
    QVERIFY(!shown(view, "overflowText"));
    QVERIFY(!shown(view, "noRepositories"));

    QCOMPARE(child<SymbolButton>(view, "refreshButton")->accessibleName(),
             QStringLiteral("Refresh"));
    QCOMPARE(child<SymbolButton>(view, "settingsButton")->accessibleName(),
             QStringLiteral("Settings"));
}

void MenuBarViewTest::nothingTrackedShowsTheEmptyState() {
    PopupWorld world;
    // A streak at risk first, then the repository goes: the view follows both refreshes.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1, 1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("2"));
    QCOMPARE(child<SymbolView>(view, "flame")->name(), QStringLiteral("flame"));
    QCOMPARE(child<SymbolView>(view, "flame")->tone(), Style::Tone::Secondary);
    QCOMPARE(statRow(view, QStringLiteral("Today"))->value(), QStringLiteral("No commits yet"));
    QCOMPARE(statRow(view, QStringLiteral("Today"))->valueColor(), Style::Tone::Orange);

    world.settings.setTrackedRepositories({});
    // Changing the settings comes first and the refresh second; the view was built before both, so
    // it has to rebuild itself from the manager's new state.
    world.refresh();
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("0 tracked"));
    QCOMPARE(statRow(view, QStringLiteral("Longest"))->value(), QStringLiteral("0 days"));
    QVERIFY(rows(view).isEmpty());
    QVERIFY(view.findChildren<DayColumn*>().isEmpty());
    QCOMPARE(text(view, "noRepositories"), QStringLiteral("No repositories configured"));
    // The fake clock has not moved since the refresh, so the age is exactly zero.
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
}

void MenuBarViewTest::weekStripColours_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("green");
    QTest::addColumn<qreal>("opacity");
    // The rows sit on both sides of each step: 1 and 2 give 0.4, 3 to 5 give 0.6, 6 to 10 give
    // 0.8, and from 11 on the colour is opaque.
    QTest::newRow("0") << qint64(0) << false << 0.2;
    QTest::newRow("1") << qint64(1) << true << 0.4;
    QTest::newRow("2") << qint64(2) << true << 0.4;
    QTest::newRow("3") << qint64(3) << true << 0.6;
    QTest::newRow("5") << qint64(5) << true << 0.6;
    QTest::newRow("6") << qint64(6) << true << 0.8;
    QTest::newRow("10") << qint64(10) << true << 0.8;
    QTest::newRow("11") << qint64(11) << true << 1.0;
    QTest::newRow("negative falls to the last row") << qint64(-1) << true << 1.0;
}

void MenuBarViewTest::weekStripColours() {
    QFETCH(qint64, count);
    QFETCH(bool, green);
    QFETCH(qreal, opacity);
    const QColor colour = DayColumn::colorForCount(count);
    QCOMPARE(colour.rgb() & 0xffffff,
             green ? QColor(52, 199, 89).rgb() & 0xffffff : QColor(142, 142, 147).rgb() & 0xffffff);
    // The opacity is kept in the alpha channel, for example 0.4 * 255 = 102 for one commit.
    QCOMPARE(colour.alpha(), qRound(opacity * 255));
}

void MenuBarViewTest::yearViewTotalsCoverTheShownRangeOnly() {
    PopupWorld world;
    // One entry per day going back from today, so index 400 lies outside the 365 days the year
    // view covers.
    QList<int> counts(401, 0);
    counts[0] = 3;
    counts[1] = 2;
    counts[100] = 1;
    counts[400] = 5;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), counts));
    world.refresh();
    // The manager does keep the old day, so leaving it out of the totals is the work of the view.
    QCOMPARE(world.manager.yearHistory().value(world.today().addDays(-400)), 5);
    world.manager.setShowYearView(true);
    MenuBarView view(world.manager, world.clock);

    // 3 + 2 + 1 = 6 commits on three days; the 5 commits from 400 days ago are left out.
    QCOMPARE(text(view, "yearCommits"), QStringLiteral("6 commits"));
    QCOMPARE(text(view, "yearActiveDays"), QStringLiteral("3 active days"));
    const auto* heatmap = view.findChild<YearHeatmapView*>();
    // The heatmap is given the history unfiltered, old day included; only the totals are cut to
    // the range.
    QCOMPARE(heatmap->yearHistory(), world.manager.yearHistory());

    // The first day of the range counts, the day before it does not.
    const QDate today = world.today();
    const MenuBarView::YearTotals edges = MenuBarView::yearTotals(
        {{today.addDays(-364), 4}, {today.addDays(-365), 9}, {today.addDays(1), 9}}, today);
    QCOMPARE(edges.commits, 4);
    QCOMPARE(edges.activeDays, 1);
}

void MenuBarViewTest::showYearAndBackSwitchTheSections() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);
    view.show();

    QTest::mouseClick(child<QWidget>(view, "showYearButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), true);
    QVERIFY(shown(view, "yearSection"));
    QVERIFY(!shown(view, "weekSection"));
    QVERIFY(!shown(view, "repositoriesSection"));
    // The refresh button belongs to neither section, so it has to survive the switch.
    QVERIFY(shown(view, "refreshButton"));
    QVERIFY(shown(view, "heatmapScroll"));
    // A height set by the layout, which is why this view is really shown.
    QCOMPARE(child<QWidget>(view, "heatmapScroll")->height(), 100);

    // The choice lives on the manager: a view made again (the popup reopened) keeps it.
    MenuBarView reopened(world.manager, world.clock);
    QVERIFY(shown(reopened, "yearSection"));

    QTest::mouseClick(child<QWidget>(view, "backButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), false);
    QVERIFY(shown(view, "weekSection"));
    QVERIFY(shown(view, "repositoriesSection"));
    QVERIFY(!shown(view, "yearSection"));
}

void MenuBarViewTest::firstTenRepositoriesAndTheRest_data() {
    QTest::addColumn<int>("repositories");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("overflow");
    QTest::newRow("10") << 10 << 10 << QString();
    QTest::newRow("11") << 11 << 10 << QStringLiteral("+1 more");
    QTest::newRow("12") << 12 << 10 << QStringLiteral("+2 more");
}

void MenuBarViewTest::firstTenRepositoriesAndTheRest() {
    QFETCH(int, repositories);
    QFETCH(int, rows);
    QFETCH(QString, overflow);
    PopupWorld world;
    for (int i = 0; i < repositories; ++i) {
        // repo-0 has the newest commit, so the list keeps the order of the names.
        QVERIFY(world.addRepository(QStringLiteral("repo-%1").arg(i), QList<int>(i + 1, 0) << 1));
    }
    world.refresh();
    MenuBarView view(world.manager, world.clock);

    // The local variable rows, fetched from the data table, hides the helper, so the call has to
    // name the global scope.
    const QList<RepoRow*> shownRows = ::rows(view);
    QCOMPARE(shownRows.size(), rows);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(shownRows[i]->repo().id, world.manager.repositoryStats()[i].id);
    // With ten repositories the overflow label is hidden, and text() then gives the empty string
    // the table expects.
    QCOMPARE(text(view, "overflowText"), overflow);
}

void MenuBarViewTest::rowHoverAndClick() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);
    view.show();
    RepoRow* row = rows(view).first();
    const QLabel* name = row->findChild<QLabel*>();
    // Taken before the pointer enters, to prove below that leaving restores the very same colour.
    const QColor primary = windowText(name);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Enter and leave are sent straight to the row, so the result does not hang on where the real
    // pointer is. sendEvent delivers at once, with no need to run the event loop.
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovering());
    QCOMPARE(windowText(name), QColor(10, 132, 255));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    QVERIFY(!row->isHovering());
    QCOMPARE(windowText(name), primary);

    OpenedUrls opened;
    // A click anywhere on the row, not only on its text, opens the folder.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(world.dir.filePath("alpha"))});

    // A folder that has gone is not handed to the desktop.
    QVERIFY(QDir(world.dir.filePath(QStringLiteral("alpha"))).removeRecursively());
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(opened.urls.size(), 1);
    // A relative path is refused as well: it would depend on the working directory of the program.
    RepoRow::revealFolder(QStringLiteral("relative/alpha"));
    QCOMPARE(opened.urls.size(), 1);
}

void MenuBarViewTest::updatedTextKeepsCurrentWhileShown() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);
    // The timer is tied to being shown, so a view that was only built does not wake the program.
    QVERIFY(!view.updateTimer().isActive());

    view.show();
    QVERIFY(view.updateTimer().isActive());
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
    world.clock.advance(150);
    // 150 seconds are two and a half minutes, rounded down to 2. Moving the fake clock fires
    // nothing by itself, so the test has to wait for the view's real timer to read it.
    QTRY_COMPARE(text(view, "updatedText"), QStringLiteral("Updated 2 min. ago"));

    view.hide();
    QVERIFY(!view.updateTimer().isActive());
    // Shown again after a while, it reads the time at once; a new day moves the strip's dot.
    world.clock.advance(24 * 3600);
    view.show();
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 1 day ago"));
    const QList<DayColumn*> columns = view.findChildren<DayColumn*>();
    // The manager was not refreshed, so the strip still ends on the old day, which the clock no
    // longer calls today.
    QVERIFY(!columns.last()->isToday());
    // The commit was one day old at the start, and the clock has moved past one more midnight.
    QCOMPARE(rows(view).first()->activityText(), QStringLiteral("2 days ago"));
}

void MenuBarViewTest::refreshButtonIsDimmedAndDisabledWhileRefreshing() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    MenuBarView view(world.manager, world.clock);
    view.show();
    auto* refresh = child<SymbolButton>(view, "refreshButton");
    QVERIFY(refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 1.0);

    QTest::mouseClick(refresh, Qt::LeftButton);
    // The refresh runs asynchronously: right after the click it is under way, and only the event
    // loop spun by QTRY_VERIFY lets it finish.
    QVERIFY(world.manager.isRefreshing());
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 0.5);
    QTRY_VERIFY(!world.manager.isRefreshing());
    QVERIFY(refresh->isEnabled());
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("1 tracked"));
}

void MenuBarViewTest::gearAsksForTheSettings() {
    PopupWorld world;
    MenuBarView view(world.manager, world.clock);
    view.show();
    QSignalSpy requested(&view, &MenuBarView::settingsRequested);
    QTest::mouseClick(child<QWidget>(view, "settingsButton"), Qt::LeftButton);
    QCOMPARE(requested.size(), 1);
}

void MenuBarViewTest::coloursFollowTheParentPalette() {
    PopupWorld world;
    QWidget window;
    // The window owns the view and deletes it. As window is declared after world, that happens
    // while the manager and the clock still exist.
    MenuBarView* view = new MenuBarView(world.manager, world.clock, &window);
    const QLabel* secondary = view->findChild<QLabel*>(QStringLiteral("yearCommits"));

    QPalette dark = window.palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Set after the view was built, so the colours must follow a palette change and not just be
    // read once at the start.
    window.setPalette(dark);
    QColor expected(240, 240, 240);
    // The secondary tone is the parent's text colour at 60 percent opacity, not a fixed grey.
    expected.setAlphaF(0.6);
    QCOMPARE(windowText(secondary), expected);
    QCOMPARE(windowText(child<QLabel>(*view, "streakNumber")), QColor(240, 240, 240));
}

void MenuBarViewTest::textsInButtonsShowTheirTone() {
    // A label inside a button paints with the button's text role unless told otherwise.
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    MenuBarView view(world.manager, world.clock);
    // Reads the colour for the role the label really paints with, which windowText() would miss if
    // that role were the button's.
    const auto painted = [](const QLabel* label) {
        return label->palette().color(label->foregroundRole());
    };
    const QList<QLabel*> showYear = child<QWidget>(view, "showYearButton")->findChildren<QLabel*>();
    const auto link = std::find_if(showYear.cbegin(), showYear.cend(), [](const QLabel* label) {
        return label->text() == QStringLiteral("Show Year");
    });
    QVERIFY(link != showYear.cend());
    QCOMPARE(painted(*link), QColor(10, 132, 255));
    const QList<QLabel*> rowTexts = rows(view).first()->findChildren<QLabel*>();
    QCOMPARE(painted(rowTexts.last()), windowText(rowTexts.last()));
    // Compared with a tolerance because a QColor stores its alpha as an integer, so 0.6 need not
    // come back exactly.
    QVERIFY(qAbs(painted(rowTexts.last()).alphaF() - 0.6) < 0.01);
}

QTEST_MAIN(MenuBarViewTest)
#include "tst_menubarview.moc"
