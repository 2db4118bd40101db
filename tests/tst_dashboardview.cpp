#include "PopupWorld.h"
#include "TestEnvironment.h"
#include "views/DashboardView.h"
#include "views/SymbolButton.h"
#include "views/SymbolView.h"
#include "views/YearHeatmapView.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

StatRow* statRow(const DashboardView& view, const QString& label) {
    for (StatRow* row : view.findChildren<StatRow*>()) {
        if (row->label() == label)
            return row;
    }
    return nullptr;
}

template <typename T> T* child(const DashboardView& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
}

QString text(const DashboardView& view, const char* name) {
    const QLabel* label = child<QLabel>(view, name);
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

bool shown(const DashboardView& view, const char* name) {
    const QWidget* widget = child<QWidget>(view, name);
    return widget && widget->isVisibleTo(&view);
}

QList<RepoRow*> rows(const DashboardView& view) {
    return view.findChildren<RepoRow*>();
}

QColor windowText(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// A desktop that records the folders it is asked to open, with or without a file manager,
// and whose folder checks can be held up as a hung mount holds them.
struct FakeDesktop {
    QList<QUrl> urls;
    bool hasFileManager = true;
    // Checks wait here while it is held.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(1000);

    FolderOpener::Desktop desktop() {
        return {.isFolder =
                    [gate = gate](const QString& path) {
                        gate->acquire();
                        gate->release();
                        return QFileInfo(path).isDir();
                    },
                .openUrl =
                    [this](const QUrl& url) {
                        if (hasFileManager)
                            urls.append(url);
                        return hasFileManager;
                    }};
    }
    void hold() { gate->acquire(1000); }
    void release() { gate->release(1000); }
};

int rowPitch(const DashboardView& view) {
    const QList<RepoRow*> all = view.findChildren<RepoRow*>();
    return all.first()->height() + 8;
}

QScrollBar* repositoryScrollBar(const DashboardView& view) {
    return view.findChild<QScrollArea*>(QStringLiteral("repositoriesScroll"))->verticalScrollBar();
}

} // namespace

using Arrange = std::function<void(PopupWorld&, FakeDesktop&, QString& path)>;
Q_DECLARE_METATYPE(Arrange)

class DashboardViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void beforeTheFirstRefresh();
    void weekView();
    void nothingTrackedShowsTheEmptyState();
    void weekStripMarksRestDays();
    void weekStripColours_data();
    void weekStripColours();
    void yearViewTotalsCoverTheShownRangeOnly();
    void showYearAndBackSwitchTheSections();
    void firstTenRepositoriesAndTheRest_data();
    void firstTenRepositoriesAndTheRest();
    void rowHoverAndClick();
    void rowClickOpensTheFolder_data();
    void rowClickOpensTheFolder();
    void aHungFolderDoesNotStopThePopup();
    void listGrowsWithItsRowsThenScrollsByWholeRows();
    void yearViewOpensAtTheLatestWeekWithNoBandBelow();
    void dayCountsReadOnTheirSquares_data();
    void dayCountsReadOnTheirSquares();
    void emptyDashboardLeadsToTheRepositories();
    void updatedTextKeepsCurrentWhileShown();
    void refreshButtonIsDimmedAndDisabledWhileRefreshing();
    void gearAsksForTheSettings();
    void coloursFollowTheParentPalette();
    void textsInButtonsShowTheirTone();
};

void DashboardViewTest::beforeTheFirstRefresh() {
    PopupWorld world;
    DashboardView view(world.manager, world.clock);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QVERIFY(!shown(view, "updatedText"));
    QCOMPARE(view.sizeHint().width(), 300);
    QCOMPARE(view.minimumWidth(), 300);
    QCOMPARE(view.maximumWidth(), 300);
}

void DashboardViewTest::weekView() {
    PopupWorld world;
    // Today 2, yesterday 1, none the day before, and so back to a streak of two days.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {2, 1, 0, 4}));
    QVERIFY(world.addRepository(QStringLiteral("beta"), {0, 0, 0, 0, 0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);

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
        QCOMPARE(columns[i]->day().date, world.today().addDays(i - 6));
        QCOMPARE(columns[i]->isToday(), i == 6);
    }
    const QWidget* todaySquare = columns.last()->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(todaySquare->accessibleName(), QStringLiteral("Dec 18, 2026: 2 commits"));
    const QWidget* yesterday = columns[5]->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(yesterday->accessibleName(), QStringLiteral("Dec 17, 2026: 1 commit"));
    const QList<QLabel*> weekday = columns.last()->findChildren<QLabel*>();
    QCOMPARE(weekday.size(), 1);
    QCOMPARE(weekday.first()->text(), QStringLiteral("Fri"));

    // Newest commit first; today's count in green, else how long ago.
    const QList<RepoRow*> repos = rows(view);
    QCOMPARE(repos.size(), 2);
    QCOMPARE(repos[0]->accessibleName(), QStringLiteral("alpha"));
    QCOMPARE(repos[0]->activityText(), QStringLiteral("2 today"));
    QCOMPARE(repos[1]->accessibleName(), QStringLiteral("beta"));
    QCOMPARE(repos[1]->activityText(), QStringLiteral("5 days ago"));
    QVERIFY(!shown(view, "overflowText"));
    QVERIFY(!shown(view, "noRepositories"));

    QCOMPARE(child<SymbolButton>(view, "refreshButton")->accessibleName(),
             QStringLiteral("Refresh"));
    QCOMPARE(child<SymbolButton>(view, "settingsButton")->accessibleName(),
             QStringLiteral("Settings"));
}

// Friday 18 December, weekend rest days: Saturday 12 and Sunday 13 are marked, on the square and
// in what a screen reader hears; new rest days redraw the strip at once.
void DashboardViewTest::weekStripMarksRestDays() {
    PopupWorld world;
    world.settings.setRestDays(RestDays{Qt::Saturday, Qt::Sunday});
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1, 1, 1, 1, 1, 0, 2}));
    world.refresh();
    DashboardView view(world.manager, world.clock);

    const auto restDaysShown = [&view] {
        QList<QDate> days;
        for (const DayColumn* column : view.findChildren<DayColumn*>()) {
            const auto* square = column->findChild<DaySquare*>(QStringLiteral("daySquare"));
            if (square->isRestDay())
                days.append(column->day().date);
        }
        return days;
    };
    QCOMPARE(restDaysShown(), (QList<QDate>{QDate(2026, 12, 12), QDate(2026, 12, 13)}));
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("6"));
    const auto squareOf = [&view](int index) {
        return view.findChildren<DayColumn*>()[index]->findChild<DaySquare*>(
            QStringLiteral("daySquare"));
    };
    QCOMPARE(squareOf(0)->accessibleName(), QStringLiteral("Dec 12, 2026: 2 commits (rest day)"));
    QCOMPARE(squareOf(1)->accessibleName(), QStringLiteral("Dec 13, 2026: 0 commits (rest day)"));
    QCOMPARE(squareOf(2)->accessibleName(), QStringLiteral("Dec 14, 2026: 1 commit"));

    world.settings.setRestDays(RestDays{Qt::Wednesday});
    QTRY_COMPARE(restDaysShown(), QList<QDate>{QDate(2026, 12, 16)});
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("5"));
}

void DashboardViewTest::nothingTrackedShowsTheEmptyState() {
    PopupWorld world;
    // A streak at risk first, then the repository goes: the view follows both refreshes.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("2"));
    QCOMPARE(child<SymbolView>(view, "flame")->name(), QStringLiteral("flame"));
    QCOMPARE(child<SymbolView>(view, "flame")->tone(), Style::Tone::Secondary);
    QCOMPARE(statRow(view, QStringLiteral("Today"))->value(), QStringLiteral("No commits yet"));
    QCOMPARE(statRow(view, QStringLiteral("Today"))->valueColor(), Style::Tone::Orange);

    world.settings.setTrackedRepositories({});
    world.refresh();
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("0 tracked"));
    QCOMPARE(statRow(view, QStringLiteral("Longest"))->value(), QStringLiteral("0 days"));
    QVERIFY(rows(view).isEmpty());
    QVERIFY(view.findChildren<DayColumn*>().isEmpty());
    QCOMPARE(text(view, "noRepositories"), QStringLiteral("No repositories configured"));
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
}

void DashboardViewTest::weekStripColours_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("green");
    QTest::addColumn<qreal>("opacity");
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

void DashboardViewTest::weekStripColours() {
    QFETCH(qint64, count);
    QFETCH(bool, green);
    QFETCH(qreal, opacity);
    const QColor colour = DayColumn::colorForCount(count);
    QCOMPARE(colour.rgb() & 0xffffff,
             green ? QColor(52, 199, 89).rgb() & 0xffffff : QColor(142, 142, 147).rgb() & 0xffffff);
    QCOMPARE(colour.alpha(), qRound(opacity * 255));
}

void DashboardViewTest::yearViewTotalsCoverTheShownRangeOnly() {
    PopupWorld world;
    QList<int> counts(401, 0);
    counts[0] = 3;
    counts[1] = 2;
    counts[100] = 1;
    counts[400] = 5;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), counts));
    world.refresh();
    QCOMPARE(world.manager.yearHistory().value(world.today().addDays(-400)), 5);
    world.manager.setShowYearView(true);
    DashboardView view(world.manager, world.clock);

    QCOMPARE(text(view, "yearCommits"), QStringLiteral("6 commits"));
    QCOMPARE(text(view, "yearActiveDays"), QStringLiteral("3 active days"));
    const auto* heatmap = view.findChild<YearHeatmapView*>();
    QCOMPARE(heatmap->yearHistory(), world.manager.yearHistory());
}

void DashboardViewTest::showYearAndBackSwitchTheSections() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();

    QTest::mouseClick(child<QWidget>(view, "showYearButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), true);
    QVERIFY(shown(view, "yearSection"));
    QVERIFY(!shown(view, "weekSection"));
    QVERIFY(!shown(view, "repositoriesSection"));
    QVERIFY(shown(view, "refreshButton"));
    QVERIFY(shown(view, "heatmapScroll"));
    QCOMPARE(child<QWidget>(view, "heatmapScroll")->height(), 100);

    // The choice lives on the manager: a view made again (the popup reopened) keeps it.
    DashboardView reopened(world.manager, world.clock);
    QVERIFY(shown(reopened, "yearSection"));

    QTest::mouseClick(child<QWidget>(view, "backButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), false);
    QVERIFY(shown(view, "weekSection"));
    QVERIFY(shown(view, "repositoriesSection"));
    QVERIFY(!shown(view, "yearSection"));
}

void DashboardViewTest::firstTenRepositoriesAndTheRest_data() {
    QTest::addColumn<int>("repositories");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("overflow");
    QTest::newRow("10") << 10 << 10 << QString();
    QTest::newRow("11") << 11 << 10 << QStringLiteral("+1 more");
    QTest::newRow("12") << 12 << 10 << QStringLiteral("+2 more");
}

void DashboardViewTest::firstTenRepositoriesAndTheRest() {
    QFETCH(int, repositories);
    QFETCH(int, rows);
    QFETCH(QString, overflow);
    PopupWorld world;
    for (int i = 0; i < repositories; ++i) {
        // repo-0 has the newest commit, so the list keeps the order of the names.
        QVERIFY(world.addRepository(QStringLiteral("repo-%1").arg(i), QList<int>(i + 1, 0) << 1));
    }
    world.refresh();
    DashboardView view(world.manager, world.clock);

    const QList<RepoRow*> shownRows = ::rows(view);
    QCOMPARE(shownRows.size(), rows);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(shownRows[i]->repo().id, world.manager.repositoryStats()[i].id);
    QCOMPARE(text(view, "overflowText"), overflow);
}

void DashboardViewTest::rowHoverAndClick() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    RepoRow* row = rows(view).first();
    const QLabel* name = row->findChild<QLabel*>();
    const QColor primary = windowText(name);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovering());
    QCOMPARE(windowText(name), QColor(10, 132, 255));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    QVERIFY(!row->isHovering());
    QCOMPARE(windowText(name), primary);

    FakeDesktop desktop;
    view.folderOpener().setDesktop(desktop.desktop());
    // A click anywhere on the row, not only on its text, opens the folder.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QTRY_COMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(world.dir.filePath("alpha"))});
}

void DashboardViewTest::rowClickOpensTheFolder_data() {
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("copied");

    const QString noFileManager =
        QStringLiteral("No file manager could open the folder; its path is copied to the "
                       "clipboard.");
    QTest::newRow("a folder") << Arrange([](PopupWorld&, FakeDesktop&, QString&) {}) << true
                              << QString() << false;
    // Not handed to the desktop, which might open something else in its place.
    QTest::newRow("a folder that has gone")
        << Arrange([](PopupWorld&, FakeDesktop&, QString& path) {
               QVERIFY(QDir(path).removeRecursively());
           })
        << false << QString() << false;
    QTest::newRow("a file where the folder was")
        << Arrange([](PopupWorld&, FakeDesktop&, QString& path) {
               QVERIFY(QDir(path).removeRecursively());
               QFile file(path);
               QVERIFY(file.open(QIODevice::WriteOnly));
           })
        << false << QString() << false;
    QTest::newRow("a relative path") << Arrange([](PopupWorld&, FakeDesktop&, QString& path) {
        path = QStringLiteral("relative/alpha");
    }) << false << QString() << false;
    QTest::newRow("no file manager") << Arrange([](PopupWorld&, FakeDesktop& desktop, QString&) {
        desktop.hasFileManager = false;
    }) << false << noFileManager << true;
}

void DashboardViewTest::rowClickOpensTheFolder() {
    QFETCH(Arrange, arrange);
    QFETCH(bool, opened);
    QFETCH(QString, message);
    QFETCH(bool, copied);
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    FakeDesktop desktop;
    view.folderOpener().setDesktop(desktop.desktop());
    QString path = world.manager.repositoryStats().first().path;
    arrange(world, desktop, path);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    QSignalSpy problems(&view.folderOpener(), &FolderOpener::problem);
    view.folderOpener().open(path);
    QTRY_VERIFY(!view.folderOpener().isChecking(path));
    QCOMPARE(desktop.urls.size(), opened ? 1 : 0);
    QCOMPARE(text(view, "rowMessage"), message);
    QCOMPARE(problems.size(), message.isEmpty() ? 0 : 1);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             copied ? QDir::cleanPath(path) : QStringLiteral("before"));
}

// The folder's check waits on the mount; the popup goes on meanwhile, says so, and does not
// pile up checks of the same folder.
void DashboardViewTest::aHungFolderDoesNotStopThePopup() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    FakeDesktop desktop;
    view.folderOpener().setDesktop(desktop.desktop());
    view.folderOpener().setPatience(std::chrono::milliseconds(50));
    desktop.hold();

    QSignalSpy problems(&view.folderOpener(), &FolderOpener::problem);
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    QVERIFY(problems.wait());
    QCOMPARE(text(view, "rowMessage"),
             QStringLiteral("The folder does not respond; it may be on a drive that is not "
                            "connected."));
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    QCOMPARE(problems.size(), 2);

    // The late answer opens nothing: the user has been told and moved on.
    desktop.release();
    const QString path = world.manager.repositoryStats().first().path;
    QTRY_VERIFY(!view.folderOpener().isChecking(path));
    QVERIFY(desktop.urls.isEmpty());
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    QTRY_COMPARE(desktop.urls.size(), 1);
    QTRY_VERIFY(!shown(view, "rowMessage"));
}

void DashboardViewTest::listGrowsWithItsRowsThenScrollsByWholeRows() {
    PopupWorld world;
    for (int i = 0; i < 12; ++i)
        QVERIFY(world.addRepository(QStringLiteral("repo-%1").arg(i), QList<int>(i + 1, 0) << 1));
    QVERIFY(world.addRepository(QStringLiteral("today"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    const int pitch = rowPitch(view);
    QScrollBar* bar = repositoryScrollBar(view);

    // Without a limit, all ten rows show and nothing scrolls.
    QCOMPARE(view.visibleRepositoryRows(), 10);
    QVERIFY(!bar->isVisibleTo(&view));
    const int tall = view.sizeHint().height();

    // Within a limit two and a half rows short, seven whole rows show.
    view.setHeightLimit(tall - 2 * pitch - pitch / 2);
    QCOMPARE(view.visibleRepositoryRows(), 7);
    QVERIFY(view.sizeHint().height() <= view.heightLimit());
    QCOMPARE(tall - view.sizeHint().height(), 3 * pitch);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("repositoriesScroll"));
    QCOMPARE(scroll->viewport()->height(), 7 * pitch - 8);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 3 * pitch);

    // Dragged anywhere, the list comes to rest on a row's edge.
    bar->setValue(pitch + 5);
    QCOMPARE(bar->value(), pitch);
    bar->setValue(2 * pitch - 3);
    QCOMPARE(bar->value(), 2 * pitch);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(bar->value(), 3 * pitch);

    // "1 today" ends clear of the scroll bar.
    const RepoRow* first = rows(view).first();
    const QLabel* activity = first->findChildren<QLabel*>().last();
    QCOMPARE(activity->text(), QStringLiteral("1 today"));
    const int activityRight = activity->mapTo(scroll->viewport(), activity->rect().topRight()).x();
    QVERIFY2(
        scroll->viewport()->width() - activityRight >= 8,
        qPrintable(QStringLiteral("%1 of %2").arg(activityRight).arg(scroll->viewport()->width())));

    // A limit that leaves room for all lets the list grow back.
    view.setHeightLimit(tall + 100);
    QCOMPARE(view.visibleRepositoryRows(), 10);
    QCOMPARE(view.sizeHint().height(), tall);
}

void DashboardViewTest::yearViewOpensAtTheLatestWeekWithNoBandBelow() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1, 2, 3}));
    world.refresh();
    world.manager.setShowYearView(true);
    DashboardView view(world.manager, world.clock);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar =
        view.findChild<QScrollArea*>(QStringLiteral("heatmapScroll"))->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Left at last July, it opens again at this week.
    bar->setValue(0);
    view.hide();
    view.show();
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    world.manager.setShowYearView(false);
    world.manager.setShowYearView(true);
    QCOMPARE(bar->value(), bar->maximum());

    // The view is as tall as the year section and the footer: no band between them.
    QApplication::processEvents();
    view.resize(view.sizeHint());
    QApplication::processEvents();
    QCOMPARE(view.height(), view.sizeHint().height());
    const QWidget* year = child<QWidget>(view, "yearSection");
    const QWidget* refresh = child<QWidget>(view, "refreshButton");
    const int gap = refresh->parentWidget()->y() - (year->geometry().bottom() + 1);
    QVERIFY2(gap <= 2, qPrintable(QString::number(gap)));
}

void DashboardViewTest::dayCountsReadOnTheirSquares_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<qint64>("count");
    for (const QColor& window :
         {QColor(240, 240, 240), QColor(255, 255, 255), QColor(40, 40, 44), QColor(30, 30, 30)}) {
        for (qint64 count : {1, 2, 3, 5, 6, 10, 11, 40}) {
            QTest::addRow("%s, %lld", qPrintable(window.name()), count) << window << count;
        }
    }
}

// WCAG's 4.5:1 for small text, on every shade and on light and dark windows alike.
void DashboardViewTest::dayCountsReadOnTheirSquares() {
    QFETCH(QColor, window);
    QFETCH(qint64, count);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    const QColor square = Style::composed(DayColumn::colorForCount(count), window);
    const double ratio = Style::contrastRatio(dayCountColor(count, palette), square);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

void DashboardViewTest::emptyDashboardLeadsToTheRepositories() {
    PopupWorld world;
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    auto* add = child<QPushButton>(view, "addRepositoriesButton");
    QVERIFY(shown(view, "addRepositoriesButton"));
    QCOMPARE(add->text(), QStringLiteral("Add Repository\u2026"));
    QCOMPARE(text(view, "noRepositories"), QStringLiteral("No repositories configured"));
    QSignalSpy requested(&view, &DashboardView::repositoriesRequested);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(requested.size(), 1);

    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    QVERIFY(!shown(view, "addRepositoriesButton"));
    QVERIFY(!shown(view, "noRepositories"));
}

void DashboardViewTest::updatedTextKeepsCurrentWhileShown() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    QVERIFY(!view.updateTimer().isActive());

    view.show();
    QVERIFY(view.updateTimer().isActive());
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
    world.clock.advance(150);
    QTRY_COMPARE(text(view, "updatedText"), QStringLiteral("Updated 2 min. ago"));

    view.hide();
    QVERIFY(!view.updateTimer().isActive());
    // Shown again after a while, it reads the time at once; a new day moves the strip's dot.
    world.clock.advance(24 * 3600);
    view.show();
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 1 day ago"));
    const QList<DayColumn*> columns = view.findChildren<DayColumn*>();
    QVERIFY(!columns.last()->isToday());
    QCOMPARE(rows(view).first()->activityText(), QStringLiteral("2 days ago"));
}

void DashboardViewTest::refreshButtonIsDimmedAndDisabledWhileRefreshing() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    DashboardView view(world.manager, world.clock);
    view.show();
    auto* refresh = child<SymbolButton>(view, "refreshButton");
    QVERIFY(refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 1.0);

    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(world.manager.isRefreshing());
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 0.5);
    QTRY_VERIFY(!world.manager.isRefreshing());
    QVERIFY(refresh->isEnabled());
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("1 tracked"));
}

void DashboardViewTest::gearAsksForTheSettings() {
    PopupWorld world;
    DashboardView view(world.manager, world.clock);
    view.show();
    QSignalSpy requested(&view, &DashboardView::settingsRequested);
    QTest::mouseClick(child<QWidget>(view, "settingsButton"), Qt::LeftButton);
    QCOMPARE(requested.size(), 1);
}

void DashboardViewTest::coloursFollowTheParentPalette() {
    PopupWorld world;
    QWidget window;
    DashboardView* view = new DashboardView(world.manager, world.clock, &window);
    const QLabel* secondary = view->findChild<QLabel*>(QStringLiteral("yearCommits"));

    QPalette dark = window.palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    window.setPalette(dark);
    QColor expected(240, 240, 240);
    expected.setAlphaF(0.6);
    QCOMPARE(windowText(secondary), expected);
    QCOMPARE(windowText(child<QLabel>(*view, "streakNumber")), QColor(240, 240, 240));
}

void DashboardViewTest::textsInButtonsShowTheirTone() {
    // A label inside a button paints with the button's text role unless told otherwise.
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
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
    QVERIFY(qAbs(painted(rowTexts.last()).alphaF() - 0.6) < 0.01);
}

QTEST_MAIN(DashboardViewTest)
#include "tst_dashboardview.moc"
