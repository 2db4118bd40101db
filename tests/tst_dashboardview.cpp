/*
 * Drives a DashboardView over a PopupWorld and checks what it shows, and what its buttons and rows
 * do. A test usually lists commit counts per repository, refreshes the manager, builds the view
 * and then finds widgets by object name or type through the small helpers below. The manager, the
 * settings and the clock belong to the world, so a test changes those and watches the view follow,
 * with QTRY macros where the change arrives through the event loop. FakeDesktop takes the place of
 * the desktop's opener program, so clicks on rows leave a log to read and can be made to fail or
 * hang.
 */
#include "PopupWorld.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "streak/MachineFile.h"
#include "streak/RefreshProblems.h"
#include "views/DashboardView.h"
#include "views/SymbolButton.h"
#include "views/SymbolView.h"
#include "views/ToneLabel.h"
#include "views/YearHeatmapView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

namespace {

// Rows are told apart by their label alone, and a label that no row carries gives null.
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

// A hidden or missing label reads as an empty string. Comparing with a non-empty text therefore
// also proves that the label is shown, while comparing with an empty one passes for a hidden label
// too.
QString text(const DashboardView& view, const char* name) {
    const QLabel* label = child<QLabel>(view, name);
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

// isVisibleTo() asks whether the widget would be visible if the view were, so this also works in
// tests that never call show(). A name that matches nothing counts as not shown.
bool shown(const DashboardView& view, const char* name) {
    const QWidget* widget = child<QWidget>(view, name);
    return widget && widget->isVisibleTo(&view);
}

// Tests index this list as the order on screen, so the view has to create its rows in that order.
QList<RepoRow*> rows(const DashboardView& view) {
    return view.findChildren<RepoRow*>();
}

// Reads the palette entry, not the painted pixels. A widget that paints with another role can
// differ, which textsInButtonsShowTheirTone checks.
QColor windowText(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// A desktop whose opener program records the folders it is asked to open and exits with the
// status a file manager (or its absence) gives, and whose folder checks can be held up as a
// hung mount holds them.
struct FakeDesktop {
    // The temporary folder is a member with a default initializer, so it exists by the time this
    // body writes the script into it.
    FakeDesktop() { setExitStatus(0); }

    // Holds the opener script and its log, and is deleted with them when the FakeDesktop goes out
    // of scope.
    QTemporaryDir dir;
    // Checks wait here while it is held.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(1000);

    // The log lies beside this path with ".log" added, because the script builds the name from its
    // own $0. urls() relies on the same rule.
    QString opener() const { return dir.filePath(QStringLiteral("xdg-open")); }
    // As xdg-open ends: 0 when a file manager took the folder, 3 or 1 when none could.
    void setExitStatus(int status) {
        // The script appends its first argument as one line and only then exits, so a call that
        // ends in failure is still logged. Writing it again replaces the exit status but leaves
        // the log alone.
        QVERIFY(writeShellScript(opener(), "printf '%s\\n' \"$1\" >> \"$0.log\"\nexit " +
                                               QByteArray::number(status) + "\n"));
    }
    // An opener that stays in the foreground, as a file manager started directly does.
    void setStaying() {
        // With exec the sleep takes over the shell's process, so the process that was started is
        // the one that keeps running. Thirty seconds is far beyond the 500 ms patience that
        // rowClickOpensTheFolder sets.
        QVERIFY(writeShellScript(opener(), "printf '%s\\n' \"$1\" >> \"$0.log\"\nexec sleep 30\n"));
    }
    // Needs the script to be there, which the constructor sees to; calling it twice fails the
    // check.
    void setMissing() { QVERIFY(QFile::remove(opener())); }

    QList<QUrl> urls() const {
        QFile log(opener() + QStringLiteral(".log"));
        QList<QUrl> result;
        // The script creates the log on its first run, so a file that cannot be opened is taken to
        // mean that nothing was asked to open.
        if (!log.open(QIODevice::ReadOnly))
            return result;
        // Each logged line ends in a newline, so the split leaves an empty last piece: "a\n" gives
        // "a" and "". Without the check below, one call would count as two.
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(QUrl(QString::fromUtf8(line)));
        }
        return result;
    }

    // The check captures its own copy of the shared pointer, so the semaphore lives as long as the
    // callable does, even if this FakeDesktop is destroyed first.
    FolderOpener::Desktop desktop() {
        return {.isFolder =
                    [gate = gate](const QString& path) {
                        // Takes one permit and gives it straight back. The check passes at once
                        // while permits are left, waits while hold() has them, and never lowers
                        // the total that a later hold() needs.
                        gate->acquire();
                        gate->release();
                        return QFileInfo(path).isDir();
                    },
                .opener = opener()};
    }
    // Takes all 1000 permits, so the next check blocks. It has to be paired with release(), or the
    // check stays blocked.
    void hold() { gate->acquire(1000); }
    void release() { gate->release(1000); }
};

// The distance from the top of one row to the top of the next: the row's height and the 8 pixel
// gap below it. It needs at least one row, and takes the first one's height for them all.
int rowPitch(const DashboardView& view) {
    const QList<RepoRow*> all = view.findChildren<RepoRow*>();
    return all.first()->height() + 8;
}

// The scroll bar exists even when nothing scrolls, so callers ask for its visibility separately.
QScrollBar* repositoryScrollBar(const DashboardView& view) {
    return view.findChild<QScrollArea*>(QStringLiteral("repositoriesScroll"))->verticalScrollBar();
}

} // namespace

using Arrange = std::function<void(PopupWorld&, FakeDesktop&, QString& path)>;
// A data column's type must be known to Qt's meta-type system, which this provides for the
// std::function. The macro has to stand outside any namespace. An Arrange may change the world or
// the desktop, and may replace the path that is about to be opened.
Q_DECLARE_METATYPE(Arrange)

class DashboardViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test builds a PopupWorld.
    void initTestCase() { TestEnvironment::isolate(); }
    // Qt Test calls this before every test function and every data row. The expected texts, such
    // as "Dec 18, 2026" and "Fri", are written for this locale and would otherwise depend on the
    // machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Qt Test runs these slots in the order they are declared. A slot ending in _data is not a
    // test itself; it fills the table for the slot with the same name before it.
    void beforeTheFirstRefresh();
    void weekView();
    void otherMachinesAreCounted();
    void nothingTrackedShowsTheEmptyState();
    void weekStripMarksRestDays();
    void weekStripSquaresStandOut_data();
    void weekStripSquaresStandOut();
    void yearViewTotalsCoverTheShownRangeOnly();
    void showYearAndBackSwitchTheSections();
    void firstTenRepositoriesAndTheRest_data();
    void firstTenRepositoriesAndTheRest();
    void repositoryRows_data();
    void repositoryRows();
    void rowClickOpensTheFolder_data();
    void rowClickOpensTheFolder();
    void aHungFolderDoesNotStopThePopup();
    void listGrowsWithItsRowsThenScrollsByWholeRows();
    void yearViewShowsTheWholeYearWithNoBandBelow();
    void dayCountsReadOnTheirSquares_data();
    void dayCountsReadOnTheirSquares();
    void emptyDashboardLeadsToTheRepositories();
    void skippedFoldersAreSaidOnce();
    void updatedTextKeepsCurrentWhileShown();
    void refreshButtonIsDimmedAndDisabledWhileRefreshing();
    void gearAsksForTheSettings();
    void coloursFollowTheParentPalette();
    void textsInButtonsShowTheirTone();
    void everyTextReads_data();
    void everyTextReads();
};

// No refresh has run here, so the view must cope with a manager that has no results yet.
void DashboardViewTest::beforeTheFirstRefresh() {
    PopupWorld world;
    DashboardView view(world.manager, world.clock);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QVERIFY(!shown(view, "updatedText"));
    // Hint, minimum and maximum agree, which fixes the week view at 300 pixels. The year view is
    // allowed to be wider.
    QCOMPARE(view.sizeHint().width(), 300);
    QCOMPARE(view.minimumWidth(), 300);
    QCOMPARE(view.maximumWidth(), 300);
}

void DashboardViewTest::otherMachinesAreCounted() {
    PopupWorld world;
    // One commit yesterday and none today, so a commit made today can only come from the other
    // machines.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    QVERIFY(!shown(view, "otherMachines"));

    const QString folder = world.dir.filePath(QStringLiteral("Sync"));
    QVERIFY(QDir().mkpath(folder));
    // Written as laptop, then desk, while the tooltip expects desk first, so the order of the
    // files cannot be what decides the order of the names.
    for (const auto& [name, digit] : {std::pair("laptop", 'a'), std::pair("desk", 'd')}) {
        // The id is one character repeated 32 times, which keeps the two machines' ids, and the
        // file names made from them, apart.
        const QString id = QString(32, QLatin1Char(digit));
        QFile file(QDir(folder).filePath(MachineFile::fileName(id)));
        const QByteArray content = MachineFile::encode(
            {id, QString::fromLatin1(name), world.clock.now(), {{world.today(), 1}}});
        // A short write fails here and not later as a puzzling count. The file is closed when the
        // loop body ends, so its content is on disk before the folder is set.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    // Set only after both files are complete, so a first reading of the folder can find both. No
    // refresh is called by hand; the text must follow from the setting alone.
    world.settings.setSharedFolder(folder);
    QTRY_COMPARE(text(view, "otherMachines"), QStringLiteral("+ 2 machines"));
    QVERIFY(shown(view, "otherMachines"));
    // Nothing here today, but the others committed: the streak goes on, and the flame is lit.
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("2"));
    QCOMPARE(child<SymbolView>(view, "flame")->name(), QStringLiteral("flame.fill"));
    // One commit here yesterday and one today on each of the two other machines: 1 + 1 + 1 = 3.
    QCOMPARE(statRow(view, QStringLiteral("This week"))->value(), QStringLiteral("3 commits"));
    QCOMPARE(child<QLabel>(view, "otherMachines")->toolTip(),
             QStringLiteral("Also counted: desk, laptop"));
}

// The broad check of the week view: figures, order of the rows, the strip, the repository list and
// the accessible names, all from one set of commits.
void DashboardViewTest::weekView() {
    PopupWorld world;
    // Today 2, yesterday 1, none the day before, and so back to a streak of two days.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {2, 1, 0, 4}));
    // The place in the list is the number of days ago, so the single commit in the sixth place was
    // made five days ago.
    QVERIFY(world.addRepository(QStringLiteral("beta"), {0, 0, 0, 0, 0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);

    const auto* flame = child<SymbolView>(view, "flame");
    QCOMPARE(flame->name(), QStringLiteral("flame.fill"));
    QCOMPARE(flame->tone(), Style::Tone::Orange);
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("2"));
    QCOMPARE(statRow(view, QStringLiteral("Longest"))->value(), QStringLiteral("2 days"));
    // The week is the seven days ending today: alpha gives 2 + 1 + 0 + 4 = 7 and beta 1, together
    // 8.
    QCOMPARE(statRow(view, QStringLiteral("This week"))->value(), QStringLiteral("8 commits"));
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("2 tracked"));
    StatRow* today = statRow(view, QStringLiteral("Today"));
    QCOMPARE(today->value(), QStringLiteral("Committed!"));
    QCOMPARE(today->valueColor(), Style::Tone::Green);
    // findChildren also guards the number of rows: a fifth figure added to the view fails the size
    // check.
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
        // Index 0 is today minus six days and index 6 is today.
        QCOMPARE(columns[i]->day().date, world.today().addDays(i - 6));
        QCOMPARE(columns[i]->isToday(), i == 6);
    }
    const QWidget* todaySquare = columns.last()->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(todaySquare->accessibleName(), QStringLiteral("Dec 18, 2026: 2 commits"));
    const QWidget* yesterday = columns[5]->findChild<QWidget*>(QStringLiteral("daySquare"));
    QCOMPARE(yesterday->accessibleName(), QStringLiteral("Dec 17, 2026: 1 commit"));
    const QList<QLabel*> weekday = columns.last()->findChildren<QLabel*>();
    // The weekday is the column's only QLabel. A count added as a second label would fail this.
    QCOMPARE(weekday.size(), 1);
    QCOMPARE(weekday.first()->text(), QStringLiteral("Fri"));

    // Newest commit first; today's count in green, else how long ago.
    const QList<RepoRow*> repos = rows(view);
    // beta's commit is still within the last week, yet it is listed after alpha because alpha's
    // newest commit is more recent.
    QCOMPARE(repos.size(), 2);
    QCOMPARE(repos[0]->accessibleName(), QStringLiteral("alpha, 2 today"));
    QCOMPARE(repos[0]->activityText(), QStringLiteral("2 today"));
    QCOMPARE(repos[1]->accessibleName(), QStringLiteral("beta, 5 days ago"));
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
    // Counted back from Friday the 18th, Monday to Friday have one commit each, Sunday the 13th
    // has none and Saturday the 12th has two.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1, 1, 1, 1, 1, 0, 2}));
    world.refresh();
    DashboardView view(world.manager, world.clock);

    // Finds the columns again on each call, because new settings may make the view replace them
    // and pointers kept from before would then dangle.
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
    // Sunday is a rest day, so its lack of commits does not end the streak, but it adds nothing
    // either. Five weekdays and the Saturday with commits give 6.
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("6"));
    const auto squareOf = [&view](int index) {
        return view.findChildren<DayColumn*>()[index]->findChild<DaySquare*>(
            QStringLiteral("daySquare"));
    };
    QCOMPARE(squareOf(0)->accessibleName(), QStringLiteral("Dec 12, 2026: 2 commits (rest day)"));
    QCOMPARE(squareOf(1)->accessibleName(), QStringLiteral("Dec 13, 2026: 0 commits (rest day)"));
    QCOMPARE(squareOf(2)->accessibleName(), QStringLiteral("Dec 14, 2026: 1 commit"));

    world.settings.setRestDays(RestDays{Qt::Wednesday});
    // Wednesday has a commit, so marking it changes the strip and not the count of that day. QTRY
    // is used because the change may arrive through the event loop.
    QTRY_COMPARE(restDaysShown(), QList<QDate>{QDate(2026, 12, 16)});
    // Sunday is no longer a rest day, so its zero now ends the streak: only Monday to Friday are
    // left, which makes 5.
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

    // Only the tracked list is emptied; the repository stays on disk. The same view must drop its
    // rows and its strip, not merely a view built afterwards.
    world.settings.setTrackedRepositories({});
    world.refresh();
    QCOMPARE(text(view, "streakNumber"), QStringLiteral("0"));
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("0 tracked"));
    QCOMPARE(statRow(view, QStringLiteral("Longest"))->value(), QStringLiteral("0 days"));
    QVERIFY(rows(view).isEmpty());
    QVERIFY(view.findChildren<DayColumn*>().isEmpty());
    QCOMPARE(text(view, "noRepositories"), QStringLiteral("No repositories configured"));
    // A refresh has run, but over nothing, so no age is shown, just as before the first one.
    QVERIFY(!shown(view, "updatedText"));
}

// Two near-extreme greys and the two extremes, because a shade that stands out on light grey may
// still fail on pure white, and likewise for dark and black.
void DashboardViewTest::weekStripSquaresStandOut_data() {
    QTest::addColumn<QColor>("window");
    QTest::newRow("light") << QColor(239, 239, 239);
    QTest::newRow("white") << QColor(255, 255, 255);
    QTest::newRow("dark") << QColor(40, 40, 44);
    QTest::newRow("black") << QColor(0, 0, 0);
}

// Every square stands out from the window at 3:1, a day with commits by its green, one without
// by its edge; the more commits, the more it stands out.
void DashboardViewTest::weekStripSquaresStandOut() {
    QFETCH(QColor, window);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    // The ratio is taken against the window colour, the surface round the squares.
    const auto against = [&](const QColor& colour) { return Style::contrastRatio(colour, window); };
    const QColor empty = DayColumn::colorForCount(0, palette);
    // A day without commits is held to 3:1 by its edge only; its fill has no minimum of its own.
    QVERIFY2(against(DayColumn::edgeColor(palette)) >= 3, qPrintable(empty.name()));
    // Low saturation keeps the empty square close to grey, so it cannot be taken for a pale green
    // day.
    QVERIFY(empty.hslSaturation() < 20);
    double previous = 0;
    // The counts rise, so each ratio can be compared with the one before. -1 comes last, where the
    // strongest shade is due.
    for (const qint64 count : {1, 2, 3, 5, 6, 10, 11, 40, -1}) {
        const QColor square = DayColumn::colorForCount(count, palette);
        // The ratio is worked out from the colour as it stands, which is only right for an opaque
        // one.
        QCOMPARE(square.alpha(), 255);
        // A hue between 100 and 160 is a green. A pure grey has the hue -1 and would fail as well.
        QVERIFY2(square.hslHue() > 100 && square.hslHue() < 160, qPrintable(square.name()));
        const double ratio = against(square);
        // Neighbouring counts may share a shade, so an equal ratio passes, and 0.01 absorbs
        // rounding of the colour channels.
        QVERIFY2(ratio >= 3 && ratio >= previous - 0.01,
                 qPrintable(QStringLiteral("%1: %2").arg(count).arg(ratio)));
        previous = count < 0 ? 0 : ratio;
    }
    // A count below zero, which no refresh gives, takes the strongest shade.
    QCOMPARE(DayColumn::colorForCount(-1, palette), DayColumn::colorForCount(11, palette));
}

void DashboardViewTest::yearViewTotalsCoverTheShownRangeOnly() {
    PopupWorld world;
    // Index 400 is 400 days ago, which needs 401 entries.
    QList<int> counts(401, 0);
    counts[0] = 3;
    counts[1] = 2;
    counts[100] = 1;
    counts[400] = 5;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), counts));
    world.refresh();
    // Makes sure that the old day really is in the history. Without this, the totals below could
    // be right simply because the commit was never read.
    QCOMPARE(world.manager.yearHistory().value(world.today().addDays(-400)), 5);
    world.manager.setShowYearView(true);
    DashboardView view(world.manager, world.clock);

    // 3 + 2 + 1 = 6 commits on three days. The five commits 400 days ago lie before the first day
    // shown and would make it 11 commits on four days.
    QCOMPARE(text(view, "yearCommits"), QStringLiteral("6 commits"));
    QCOMPARE(text(view, "yearActiveDays"), QStringLiteral("3 active days"));
    const auto* heatmap = view.findChild<YearHeatmapView*>();
    // The map is handed the complete history, the old day included; leaving that day out of the
    // totals happens elsewhere.
    QCOMPARE(heatmap->yearHistory(), world.manager.yearHistory());
}

void DashboardViewTest::showYearAndBackSwitchTheSections() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    // The clicks and the focus steps below need a view that is on screen.
    view.show();

    QTest::mouseClick(child<QWidget>(view, "showYearButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), true);
    QVERIFY(shown(view, "yearSection"));
    QVERIFY(!shown(view, "weekSection"));
    QVERIFY(!shown(view, "repositoriesSection"));
    // The footer belongs to neither section and stays through the switch.
    QVERIFY(shown(view, "refreshButton"));
    QVERIFY(shown(view, "heatmap"));

    // The choice lives on the manager: a view made again (the popup reopened) keeps it.
    DashboardView reopened(world.manager, world.clock);
    // This second view is built while the manager still says year, so it must read the state when
    // it is made and not wait for a change.
    QVERIFY(shown(reopened, "yearSection"));

    QTest::mouseClick(child<QWidget>(view, "backButton"), Qt::LeftButton);
    QCOMPARE(world.manager.showYearView(), false);
    QVERIFY(shown(view, "weekSection"));
    QVERIFY(shown(view, "repositoriesSection"));
    QVERIFY(!shown(view, "yearSection"));

    // From the keyboard the focus goes with the section: to the map's days, and back.
    view.activateWindow();
    // A widget only has the focus while its window is active. Activation comes from the window
    // system, hence the waiting check after the focus is set.
    QWidget* showYear = child<QWidget>(view, "showYearButton");
    showYear->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(showYear->hasFocus());
    QTest::keyClick(showYear, Qt::Key_Space);
    QVERIFY(world.manager.showYearView());
    // The week section is now hidden, its button with it, so without a new owner the keyboard
    // focus would be lost. No wait is needed: it moves during the key click.
    QVERIFY(child<QWidget>(view, "heatmap")->hasFocus());
    // Switched on the manager and not with the back button, so returning the focus must be tied to
    // the state and not to that button's handler.
    world.manager.setShowYearView(false);
    QVERIFY(showYear->hasFocus());
}

// One row at the limit, and two beyond it to see that the number in the text is counted.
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
    // Each list is i + 1 zeros followed by a 1, so repo-0 has its commit yesterday and repo-11
    // twelve days ago.
    for (int i = 0; i < repositories; ++i) {
        // repo-0 has the newest commit, so the list keeps the order of the names.
        QVERIFY(world.addRepository(QStringLiteral("repo-%1").arg(i), QList<int>(i + 1, 0) << 1));
    }
    world.refresh();
    DashboardView view(world.manager, world.clock);

    // The data column named rows hides the helper in this function, so the helper is called
    // through the global scope.
    const QList<RepoRow*> shownRows = ::rows(view);
    QCOMPARE(shownRows.size(), rows);
    for (int i = 0; i < rows; ++i)
        QCOMPARE(shownRows[i]->repo().id, world.manager.repositoryStats()[i].id);
    // With ten repositories the expected text is empty, which the helper also returns for a hidden
    // label.
    QCOMPARE(text(view, "overflowText"), overflow);
}

void DashboardViewTest::repositoryRows_data() {
    QTest::addColumn<QList<int>>("commits");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Style::Tone>("activityTone");
    // Green is kept for commits made today. An older commit is told in the secondary tone, with
    // "day" or "days" after its number.
    QTest::newRow("committed today") << QList<int>{1} << "alpha, 1 today" << Style::Tone::Green;
    QTest::newRow("three today") << QList<int>{3, 1} << "alpha, 3 today" << Style::Tone::Green;
    QTest::newRow("committed yesterday")
        << QList<int>{0, 1} << "alpha, 1 day ago" << Style::Tone::Secondary;
    QTest::newRow("committed days ago")
        << QList<int>{0, 0, 0, 2} << "alpha, 3 days ago" << Style::Tone::Secondary;
}

// A row reads as one (its name and figures) and tells what it does; under the pointer it turns
// blue, and a click anywhere on it, not only on its text, opens the folder.
void DashboardViewTest::repositoryRows() {
    QFETCH(QList<int>, commits);
    QFETCH(QString, name);
    QFETCH(Style::Tone, activityTone);
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), commits));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    RepoRow* row = rows(view).first();
    QCOMPARE(row->accessibleName(), name);
    QCOMPARE(row->accessibleDescription(), QStringLiteral("Opens the folder"));
    // The first label is the name and the last one the activity; the checks below depend on that
    // order.
    const QList<ToneLabel*> texts = row->findChildren<ToneLabel*>();
    QCOMPARE(texts.first()->text(), QStringLiteral("alpha"));
    QCOMPARE(texts.last()->tone(), activityTone);
    // Ties what is heard to what is seen: the accessible name must be the repository's name, a
    // comma and the very text of the activity label.
    QCOMPARE(name, QStringLiteral("alpha, %1").arg(texts.last()->text()));

    const QLabel* label = texts.first();
    // Kept so that the colour after the pointer leaves can be compared exactly with the one before
    // it came.
    const QColor primary = windowText(label);
    // The event is sent by hand, so the result does not depend on where the real pointer happens
    // to be.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovering());
    QCOMPARE(texts.first()->tone(), Style::Tone::Blue);
    // Only the hue is compared, within 3 degrees, which leaves the lightness free to differ.
    QVERIFY(qAbs(windowText(label).hslHue() -
                 Style::color(Style::Tone::Blue, view.palette()).hslHue()) <= 3);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    QVERIFY(!row->isHovering());
    QCOMPARE(windowText(label), primary);

    FakeDesktop desktop;
    // Must come before the click, or the row would go to the desktop the view was built with.
    view.folderOpener().setDesktop(desktop.desktop());
    // The middle of the row, not the name at its start. The folder check and the opener take time,
    // so the log is polled.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    QTRY_COMPARE(desktop.urls(), QList<QUrl>{QUrl::fromLocalFile(world.dir.filePath("alpha"))});
}

void DashboardViewTest::rowClickOpensTheFolder_data() {
    QTest::addColumn<Arrange>("arrange");
    // Here "opened" means that the opener program was run, not that it succeeded: with no file
    // manager it is true, and the message is still expected.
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
               // The folder goes after the refresh, so the view still has a row for it, and only
               // the check made on opening can notice.
               QVERIFY(QDir(path).removeRecursively());
           })
        << false << QString() << false;
    QTest::newRow("a file where the folder was")
        << Arrange([](PopupWorld&, FakeDesktop&, QString& path) {
               QVERIFY(QDir(path).removeRecursively());
               QFile file(path);
               // Opening for writing creates an empty file at the old path, so the path exists but
               // is not a folder.
               QVERIFY(file.open(QIODevice::WriteOnly));
           })
        << false << QString() << false;
    QTest::newRow("a relative path") << Arrange([](PopupWorld&, FakeDesktop&, QString& path) {
        // Changes only the test's own copy of the path; the repository in the world stays as it
        // was.
        path = QStringLiteral("relative/alpha");
    }) << false << QString() << false;
    // xdg-open starts, finds nothing to show a folder with, and fails: only its exit says so.
    QTest::newRow("no file manager")
        << Arrange([](PopupWorld&, FakeDesktop& desktop, QString&) { desktop.setExitStatus(1); })
        << true << noFileManager << true;
    // The folder itself is fine here, but the opener cannot be started, so nothing is logged while
    // the message and the copied path are the same as for a failing exit.
    QTest::newRow("no opener at all")
        << Arrange([](PopupWorld&, FakeDesktop& desktop, QString&) { desktop.setMissing(); })
        << false << noFileManager << true;
    // Still running when the patience ends: that is the file manager itself.
    QTest::newRow("an opener that stays")
        << Arrange([](PopupWorld&, FakeDesktop& desktop, QString&) { desktop.setStaying(); })
        << true << QString() << false;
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
    // A copy, so that arrange can delete what it points to or put another path in its place.
    QString path = world.manager.repositoryStats().first().path;
    arrange(world, desktop, path);
    // Made after arrange has run, so the opener has its final form before the view can use it.
    view.folderOpener().setDesktop(desktop.desktop());
    // Short, because the row with the staying opener has to wait out the whole of it before the
    // opener counts as started.
    view.folderOpener().setOpenerPatience(std::chrono::milliseconds(500));
    // A known text, so that the rows which must not touch the clipboard can prove it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    QSignalSpy problems(&view.folderOpener(), &FolderOpener::problem);
    QSignalSpy shown(&view.folderOpener(), &FolderOpener::opened);
    view.folderOpener().open(path);
    // What follows is read at once, so it relies on isChecking() staying true until the outcome is
    // known. The checks that nothing happened mean something only after that.
    QTRY_VERIFY(!view.folderOpener().isChecking(path));
    QCOMPARE(desktop.urls().size(), opened ? 1 : 0);
    // The opened signal stands for success: it must stay away when the opener ran but failed, even
    // though the log has a line.
    QCOMPARE(shown.size(), opened && message.isEmpty() ? 1 : 0);
    QCOMPARE(text(view, "rowMessage"), message);
    QCOMPARE(problems.size(), message.isEmpty() ? 0 : 1);
    // The clipboard gets the cleaned form of the path, without doubled or trailing separators.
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
    // The patience for the folder check, separate from the one for the opener. At 50 ms the
    // message comes long before the wait below gives up.
    view.folderOpener().setPatience(std::chrono::milliseconds(50));
    // Held before the click, so the check blocks as soon as it starts.
    desktop.hold();

    QSignalSpy problems(&view.folderOpener(), &FolderOpener::problem);
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    QVERIFY(problems.wait());
    QCOMPARE(text(view, "rowMessage"),
             QStringLiteral("The folder does not respond; it may be on a drive that is not "
                            "connected."));
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    // Counted without waiting: the second click, made while the first check still hangs, must be
    // answered at once and not after another 50 ms.
    QCOMPARE(problems.size(), 2);

    // The late answer opens nothing: the user has been told and moved on.
    desktop.release();
    const QString path = world.manager.repositoryStats().first().path;
    // Waits for the held check to finish; looking at the log any earlier would prove nothing.
    QTRY_VERIFY(!view.folderOpener().isChecking(path));
    QVERIFY(desktop.urls().isEmpty());
    QTest::mouseClick(rows(view).first(), Qt::LeftButton);
    // Exactly one entry, for this third click. Had the first two been queued, their openings would
    // be counted here too.
    QTRY_COMPARE(desktop.urls().size(), 1);
    // The old message must go once a folder opens, or it would still speak of a drive that answers
    // again.
    QTRY_VERIFY(!shown(view, "rowMessage"));
}

// Thirteen repositories, so the ten-row cap is reached and "today", the newest, comes first.
void DashboardViewTest::listGrowsWithItsRowsThenScrollsByWholeRows() {
    PopupWorld world;
    for (int i = 0; i < 12; ++i)
        QVERIFY(world.addRepository(QStringLiteral("repo-%1").arg(i), QList<int>(i + 1, 0) << 1));
    QVERIFY(world.addRepository(QStringLiteral("today"), {1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    // Measured while no limit is set and reused below, so the row height must not change when the
    // list starts to scroll.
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
    // The height drops by three full rows and not by the 2.5 that were taken away, since no row is
    // shown in part.
    QCOMPARE(tall - view.sizeHint().height(), 3 * pitch);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("repositoriesScroll"));
    // Seven rows have six gaps between them: 7 pitches less the one gap that would follow the last
    // row.
    QCOMPARE(scroll->viewport()->height(), 7 * pitch - 8);
    QVERIFY(bar->isVisible());
    // The content is 10 pitches less 8 and the viewport 7 pitches less 8, which leaves 3 pitches
    // to scroll.
    QCOMPARE(bar->maximum(), 3 * pitch);

    // Dragged anywhere, the list comes to rest on a row's edge.
    bar->setValue(pitch + 5);
    // Five pixels past an edge goes back to it, and three pixels short of the next goes on to that
    // one: the nearest edge wins.
    QCOMPARE(bar->value(), pitch);
    bar->setValue(2 * pitch - 3);
    QCOMPARE(bar->value(), 2 * pitch);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One step is one whole row, and here it also reaches the end of the range.
    QCOMPARE(bar->value(), 3 * pitch);

    // "1 today" ends clear of the scroll bar.
    const RepoRow* first = rows(view).first();
    const QLabel* activity = first->findChildren<QLabel*>().last();
    QCOMPARE(activity->text(), QStringLiteral("1 today"));
    // Mapped to the viewport, since positions within the row say nothing about where the visible
    // area ends.
    const int activityRight = activity->mapTo(scroll->viewport(), activity->rect().topRight()).x();
    QVERIFY2(
        scroll->viewport()->width() - activityRight >= 8,
        qPrintable(QStringLiteral("%1 of %2").arg(activityRight).arg(scroll->viewport()->width())));

    // A limit that leaves room for all lets the list grow back.
    view.setHeightLimit(tall + 100);
    QCOMPARE(view.visibleRepositoryRows(), 10);
    // The same height as at the start: a larger limit is an upper bound and not a size to fill.
    QCOMPARE(view.sizeHint().height(), tall);
}

void DashboardViewTest::yearViewShowsTheWholeYearWithNoBandBelow() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1, 2, 3}));
    world.refresh();
    // Set before the view is built, so the first size hint is already that of the year.
    world.manager.setShowYearView(true);
    DashboardView view(world.manager, world.clock);
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Every week at once, from the first day to today, within the view and nothing scrolls.
    const auto* heatmap = child<YearHeatmapView>(view, "heatmap");
    const QList<QScrollBar*> bars = view.findChildren<QScrollBar*>();
    QVERIFY(std::none_of(bars.cbegin(), bars.cend(),
                         [&](const QScrollBar* bar) { return bar->isVisibleTo(&view); }));
    // The map has neither been squeezed nor stretched, so the cell positions below are those of
    // its natural size.
    QCOMPARE(heatmap->size(), heatmap->sizeHint());
    // Columns 0 and 52 are the ends of 53 weeks and rows 0 and 6 the ends of a week, so these two
    // cells reach all four sides of the map.
    for (const QPoint& cell : {QPoint(0, 6), QPoint(52, 0)}) {
        const QRect inView(heatmap->mapTo(&view, heatmap->cellRect(cell.x(), cell.y()).topLeft()),
                           QSize(YearHeatmapView::cellSize, YearHeatmapView::cellSize));
        QVERIFY2(view.rect().contains(inView),
                 qPrintable(QStringLiteral("%1,%2").arg(cell.x()).arg(cell.y())));
    }
    QVERIFY(view.width() > DashboardView::viewWidth);
    QCOMPARE(view.sizeHint().width(), view.width());
    // Back at the week, the view is as narrow as before.
    world.manager.setShowYearView(false);
    // The test does not resize here; the view itself must give up the extra width when the section
    // changes.
    QCOMPARE(view.width(), DashboardView::viewWidth);
    world.manager.setShowYearView(true);

    // The view is as tall as the year section and the footer: no band between them.
    QApplication::processEvents();
    // Events are run before this so that the layout is settled and the hint is current, and again
    // after it so that the new size has reached the children.
    view.resize(view.sizeHint());
    QApplication::processEvents();
    QCOMPARE(view.height(), view.sizeHint().height());
    const QWidget* year = child<QWidget>(view, "yearSection");
    const QWidget* refresh = child<QWidget>(view, "refreshButton");
    // bottom() is the last pixel inside the section, so 1 is added to get the first one below it.
    // The subtraction needs the section and the footer to have the same parent.
    const int gap = refresh->parentWidget()->y() - (year->geometry().bottom() + 1);
    QVERIFY2(gap <= 2, qPrintable(QString::number(gap)));
}

void DashboardViewTest::dayCountsReadOnTheirSquares_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<qint64>("count");
    // Four windows by eight counts gives 32 rows, each named after its colour and count so that a
    // failure points at one pair.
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
    const QColor square = DayColumn::colorForCount(count, palette);
    // The text is measured against its square and not against the window, and both colours come
    // from the same palette and count.
    const double ratio = Style::contrastRatio(dayCountColor(count, palette), square);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

void DashboardViewTest::emptyDashboardLeadsToTheRepositories() {
    PopupWorld world;
    // A refresh over nothing still counts as a refresh, which tells this case from
    // beforeTheFirstRefresh.
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.show();
    auto* add = child<QPushButton>(view, "addRepositoriesButton");
    QVERIFY(shown(view, "addRepositoriesButton"));
    QCOMPARE(add->text(), QStringLiteral("Add Repository\u2026"));
    QCOMPARE(text(view, "noRepositories"), QStringLiteral("No repositories configured"));
    // Refreshed, but of nothing: no age to tell.
    QVERIFY(!shown(view, "updatedText"));
    QSignalSpy requested(&view, &DashboardView::addRepositoryRequested);
    QTest::mouseClick(add, Qt::LeftButton);
    // The view only asks: it emits a signal and leaves the adding to whoever listens.
    QCOMPARE(requested.size(), 1);

    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    // The same view must leave the empty state by itself. The age is 0 seconds because the refresh
    // and the reading share the same time on world.clock.
    world.refresh();
    QVERIFY(!shown(view, "addRepositoriesButton"));
    QVERIFY(!shown(view, "noRepositories"));
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
}

// A tracked folder that is no longer a repository is named where its row would have been, in
// one line however many there are, and not once it is back.
void DashboardViewTest::skippedFoldersAreSaidOnce() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    QVERIFY(world.addRepository(QStringLiteral("beta"), {1}));
    QVERIFY(world.addRepository(QStringLiteral("gamma"), {1}));
    // Made before the first refresh so that it sees them all, and before the view, which is given
    // its address. Locals are destroyed in reverse, so it outlives the view.
    RefreshProblems problems(world.manager);
    world.refresh();
    DashboardView view(world.manager, world.clock);
    view.setRefreshProblems(&problems);
    view.show();
    QVERIFY(!shown(view, "skippedText"));

    const QString beta = world.dir.filePath(QStringLiteral("beta"));
    // Removes only the .git folder, so beta is still there as a plain folder.
    QVERIFY(QDir(beta + QStringLiteral("/.git")).removeRecursively());
    world.refresh();
    QCOMPARE(rows(view).size(), 2);
    QCOMPARE(text(view, "skippedText"),
             QStringLiteral("Not counted: beta is no longer a git repository"));
    // The line shows the short name only; the full path is left to the accessible description.
    QCOMPARE(child<QLabel>(view, "skippedText")->accessibleDescription(), beta);

    const QString gamma = world.dir.filePath(QStringLiteral("gamma"));
    // Here the whole folder goes. It is counted with beta under the same wording, and the names
    // give way to a number, while the description still lists both paths.
    QVERIFY(QDir(gamma).removeRecursively());
    world.refresh();
    QCOMPARE(text(view, "skippedText"),
             QStringLiteral("Not counted: 2 folders are no longer git repositories"));
    QCOMPARE(child<QLabel>(view, "skippedText")->accessibleDescription(),
             beta + QStringLiteral(", ") + gamma);
    // The line is changed in place; a second label for the second problem would fail here.
    QCOMPARE(view.findChildren<QLabel*>(QStringLiteral("skippedText")).size(), 1);

    // Keeps just the first tracked repository, alpha, so the two missing folders are no longer
    // asked about.
    world.settings.setTrackedRepositories(world.settings.trackedRepositories().mid(0, 1));
    world.refresh();
    QVERIFY(!shown(view, "skippedText"));
}

void DashboardViewTest::updatedTextKeepsCurrentWhileShown() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    // The timer runs only while the view is shown, so a hidden popup does not wake up to refresh a
    // text nobody sees.
    QVERIFY(!view.updateTimer().isActive());

    view.show();
    QVERIFY(view.updateTimer().isActive());
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 0 sec. ago"));
    world.clock.advance(150);
    // 150 seconds are two and a half minutes and read as 2, rounded down. The clock alone tells
    // the view nothing, so this waits for the timer to fire.
    QTRY_COMPARE(text(view, "updatedText"), QStringLiteral("Updated 2 min. ago"));

    view.hide();
    QVERIFY(!view.updateTimer().isActive());
    // Shown again after a while, it reads the time at once; a new day moves the strip's dot.
    world.clock.advance(24 * 3600);
    view.show();
    // A day and 150 seconds since the refresh. Read without waiting, so showing the view must
    // update the text itself.
    QCOMPARE(text(view, "updatedText"), QStringLiteral("Updated 1 day ago"));
    const QList<DayColumn*> columns = view.findChildren<DayColumn*>();
    // No refresh has run, so the last column is still the old date, which is now yesterday.
    QVERIFY(!columns.last()->isToday());
    // The commit was one day old at the refresh and the clock has moved a day on, so the activity
    // text follows the clock too.
    QCOMPARE(rows(view).first()->activityText(), QStringLiteral("2 days ago"));
}

void DashboardViewTest::refreshButtonIsDimmedAndDisabledWhileRefreshing() {
    PopupWorld world;
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {1}));
    // No refresh before this, so the figure checked at the end can only come from the one the
    // click starts.
    DashboardView view(world.manager, world.clock);
    view.show();
    auto* refresh = child<SymbolButton>(view, "refreshButton");
    QVERIFY(refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 1.0);

    QTest::mouseClick(refresh, Qt::LeftButton);
    // The refresh goes on in the background. The state while it runs is read here before control
    // returns to the event loop, so it cannot have been reported as finished yet.
    QVERIFY(world.manager.isRefreshing());
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(refresh->opacity(), 0.5);
    QTRY_VERIFY(!world.manager.isRefreshing());
    // Read straight after the wait, so the button must be enabled again together with the end of
    // the refresh.
    QVERIFY(refresh->isEnabled());
    QCOMPARE(statRow(view, QStringLiteral("Repos"))->value(), QStringLiteral("1 tracked"));
}

void DashboardViewTest::gearAsksForTheSettings() {
    PopupWorld world;
    DashboardView view(world.manager, world.clock);
    view.show();
    QSignalSpy requested(&view, &DashboardView::settingsRequested);
    QTest::mouseClick(child<QWidget>(view, "settingsButton"), Qt::LeftButton);
    // One click gives one request; opening the settings is left to the listener.
    QCOMPARE(requested.size(), 1);
}

void DashboardViewTest::coloursFollowTheParentPalette() {
    PopupWorld world;
    QWidget window;
    // The window is the parent and deletes the view.
    DashboardView* view = new DashboardView(world.manager, world.clock, &window);
    // Taken as an example of a secondary text. Its section is hidden, but the palette is worth
    // checking all the same.
    const QLabel* secondary = view->findChild<QLabel*>(QStringLiteral("yearCommits"));

    QPalette dark = window.palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Changed after the view was made, so the tones must be worked out again and not only once in
    // the constructor.
    window.setPalette(dark);
    // A secondary text is a lighter grey on the dark window, dimmer than the primary one.
    const QColor shown = windowText(secondary);
    // Nearly equal red and blue mean a grey. The bounds place it above the middle and below 240,
    // the lightness of the primary text.
    QVERIFY(qAbs(shown.red() - shown.blue()) <= 2);
    QVERIFY(shown.lightness() > 128 && shown.lightness() < 240);
    QCOMPARE(windowText(child<QLabel>(*view, "streakNumber")), QColor(240, 240, 240));
}

void DashboardViewTest::textsInButtonsShowTheirTone() {
    // A label inside a button paints with the button's text role unless told otherwise.
    PopupWorld world;
    // A commit yesterday gives the row's activity the secondary tone, which has to differ from the
    // primary one of its name.
    QVERIFY(world.addRepository(QStringLiteral("alpha"), {0, 1}));
    world.refresh();
    DashboardView view(world.manager, world.clock);
    // foregroundRole() is the role a label draws its text with. The tone is kept under WindowText,
    // so the two agree only if the label has been told to use that role.
    const auto painted = [](const QLabel* label) {
        return label->palette().color(label->foregroundRole());
    };
    const QList<QLabel*> showYear = child<QWidget>(view, "showYearButton")->findChildren<QLabel*>();
    const auto link = std::find_if(showYear.cbegin(), showYear.cend(), [](const QLabel* label) {
        return label->text() == QStringLiteral("Show Year");
    });
    QVERIFY(link != showYear.cend());
    QCOMPARE(painted(*link), windowText(*link));
    QVERIFY(qAbs(painted(*link).hslHue() -
                 Style::color(Style::Tone::Blue, view.palette()).hslHue()) <= 3);
    const QList<QLabel*> rowTexts = rows(view).first()->findChildren<QLabel*>();
    QCOMPARE(painted(rowTexts.last()), windowText(rowTexts.last()));
    // Guards against both labels falling back to the one colour of the button, which would make
    // them equal.
    QVERIFY(painted(rowTexts.last()) != windowText(rowTexts.first()));
}

// Four states in two themes. Between them they bring up the green and orange state words, the
// empty state and the totals of the year.
void DashboardViewTest::everyTextReads_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QList<int>>("commits");
    QTest::addColumn<bool>("year");
    const QColor light(239, 239, 239);
    const QColor dark(40, 40, 44);
    for (const auto& [theme, window, text] : {std::tuple{"light", light, QColor(0, 0, 0)},
                                              std::tuple{"dark", dark, QColor(240, 240, 240)}}) {
        QTest::addRow("%s, committed", theme) << window << text << QList<int>{2, 1} << false;
        QTest::addRow("%s, no commits yet", theme) << window << text << QList<int>{0, 1} << false;
        // An empty list means that no repository is added at all, not one without commits.
        QTest::addRow("%s, nothing tracked", theme) << window << text << QList<int>{} << false;
        QTest::addRow("%s, the year", theme) << window << text << QList<int>{2, 1} << true;
    }
}

// Every shown text, the state words in their colours included, at 4.5:1 on the window and on
// the panels, with more for small text.
void DashboardViewTest::everyTextReads() {
    // The column named text hides the helper of that name in this function.
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    QFETCH(QList<int>, commits);
    QFETCH(bool, year);
    PopupWorld world;
    if (!commits.isEmpty())
        QVERIFY(world.addRepository(QStringLiteral("alpha"), commits));
    world.refresh();
    world.manager.setShowYearView(year);
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Set on the host before the view is created, so the view starts out with these colours.
    host.setPalette(palette);
    auto* view = new DashboardView(world.manager, world.clock, &host);
    host.show();
    int checked = 0;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty())
            continue;
        const QColor ink = label->palette().color(QPalette::WindowText);
        // Small text has to reach 7:1 and larger text 4.5:1.
        const double wanted = Style::isSmallText(label->font()) ? 7.0 : 4.5;
        // A label may lie on the bare window or on a panel, so it is measured on both without
        // working out which one it is on.
        for (const QColor& background : {window, Style::panel(palette)}) {
            // An ink that is partly transparent has no contrast of its own; it is first mixed with
            // the background and then compared with it.
            const double ratio = Style::contrastRatio(Style::composed(ink, background), background);
            QVERIFY2(ratio >= wanted,
                     qPrintable(QStringLiteral("%1: %2").arg(label->text()).arg(ratio)));
        }
        ++checked;
    }
    // Hidden and empty labels are skipped, so without a minimum the loop could pass without having
    // measured anything.
    QVERIFY(checked >= 8);
}

// Supplies main() with an application object and runs the slots. The include after it is needed
// because a class with Q_OBJECT is defined in a .cpp file, and its meta-object code must be
// compiled along with it.
QTEST_MAIN(DashboardViewTest)
#include "tst_dashboardview.moc"
