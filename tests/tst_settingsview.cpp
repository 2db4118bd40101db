#include "GitRepository.h"
#include "SettingsWorld.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "views/DayToggle.h"
#include "views/GeneralTab.h"
#include "views/ListPanel.h"
#include "views/RepositoriesTab.h"
#include "views/RestDaysPicker.h"
#include "views/Switch.h"
#include "views/ToneLabel.h"
#include "views/WatchedFoldersTab.h"

#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// What a user can see of a tab, whichever tab is in front.
template <typename T> QList<T*> shown(QWidget* root) {
    QList<T*> result;
    for (T* widget : root->findChildren<T*>()) {
        // isVisibleTo asks whether the widget would show if root did, so a page behind another tab
        // still counts, while a part hidden inside the page does not. Plain isVisible() would
        // reject everything on a background tab. Callers index the result, so the order of
        // findChildren matters too.
        if (widget->isVisibleTo(root))
            result.append(widget);
    }
    return result;
}

// Texts come in child order, one entry per visible label. A contains() on the list compares whole
// entries, so tests that look for a mere prefix join the list first.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : shown<QLabel>(root))
        texts.append(label->text());
    return texts;
}

// Covers push buttons, check boxes and switches alike, since they share QAbstractButton. The text
// must match exactly; no match gives an empty list.
QList<QAbstractButton*> shownButtons(QWidget* root, const QString& text) {
    QList<QAbstractButton*> result;
    for (QAbstractButton* button : shown<QAbstractButton>(root)) {
        if (button->text() == text)
            result.append(button);
    }
    return result;
}

// Takes the last match, because an empty list shows its add button twice. Null means that no
// visible button has this text, which tests use to assert absence; a test that clicks the result
// relies on the button being there.
QAbstractButton* shownButton(QWidget* root, const QString& text) {
    const QList<QAbstractButton*> buttons = shownButtons(root, text);
    return buttons.isEmpty() ? nullptr : buttons.last();
}

// Keeps list order, so comparing the result checks the order of the stored repositories as well as
// their paths.
QStringList paths(const QList<TrackedRepository>& repositories) {
    QStringList result;
    for (const TrackedRepository& repository : repositories)
        result.append(repository.path);
    return result;
}

// Folders with an empty .git folder: enough for the folder walk, which runs no git.
bool makeRepositoryFolders(const QString& root, const QStringList& relativePaths) {
    for (const QString& path : relativePaths) {
        if (!GitRepository(root + u'/' + path).init())
            return false;
    }
    return true;
}

// Folders with a .git folder that git does not take for a repository: its HEAD is garbage.
bool makeBrokenRepositoryFolders(const QString& root, const QStringList& relativePaths) {
    for (const QString& path : relativePaths) {
        const QString dotGit = root + u'/' + path + QStringLiteral("/.git");
        QFile head(dotGit + QStringLiteral("/HEAD"));
        if (!QDir().mkpath(dotGit + QStringLiteral("/objects")) ||
            !QDir().mkpath(dotGit + QStringLiteral("/refs")) || !head.open(QIODevice::WriteOnly) ||
            head.write("not a ref\n") < 0)
            return false;
    }
    return true;
}

// Keeps the git service's single executor busy until released, so the work a click queues
// behind it is seen while it waits, however fast it would be.
class BusyExecutor {
public:
    // Returns once the script is known to be running, or gives up with isBusy() false. Create it
    // after the setup that needs git and just before the click under test, as git work asked for
    // later waits until release().
    explicit BusyExecutor(SettingsWorld& world)
        : m_gate(world.folder(u"gate"_qs)) {
        const QString started = world.folder(u"started"_qs);
        const QString script = world.folder(u"slow-git"_qs);
        // The script creates the "started" file to report that it runs, polls for the gate file,
        // then hands over to the real git with the same arguments. The held query therefore ends
        // with an ordinary answer instead of an error.
        m_ready =
            writeShellScript(script, "touch '" + QFile::encodeName(started) + "'\nwhile [ ! -e '" +
                                         QFile::encodeName(m_gate) +
                                         "' ]; do sleep 0.01; done\nexec /usr/bin/git \"$@\"\n");
        // A query takes the git path along when it is asked, so only this one waits.
        world.git.setGitExecutable(script);
        m_task = world.git.isGitRepository(world.dir.path());
        // Put back before the test clicks anything, so the queries queued behind the held one run
        // the real git and not the waiting script.
        world.git.setGitExecutable(u"/usr/bin/git"_qs);
        // Waiting for the file proves that the script occupies the executor; without that, a click
        // could get its answer before the test looks. qWait keeps events flowing meanwhile. The
        // ten second limit turns a script that never starts into a failed isBusy() check instead
        // of a hang.
        QDeadlineTimer deadline(10'000);
        while (m_ready && !QFile::exists(started) && !deadline.hasExpired())
            QTest::qWait(5);
        m_ready = m_ready && QFile::exists(started);
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, so the gate has to open here as
    // well. Declared after the world, this object is destroyed first, while the git service still
    // exists.
    ~BusyExecutor() { release(); }

    bool isBusy() const { return m_ready; }
    void release() {
        // Tests release by hand and the destructor does so again. The second call must stop here,
        // because the task has already been moved out.
        if (m_released)
            return;
        m_released = true;
        // Opening for writing creates the file, and its existence is all the script looks for.
        // This must come before the wait below, which would otherwise wait for a script that is
        // still polling.
        QFile(m_gate).open(QIODevice::WriteOnly);
        // Waits for the held query only. What the click queued behind it may still be running on
        // return, which is why tests go on with QTRY checks.
        QCoro::waitFor(std::move(m_task));
    }

private:
    QString m_gate;
    bool m_ready = false;
    QCoro::Task<bool> m_task;
    bool m_released = false;
};

// Builds the time expected after "Last scan: ". In the C locale five past nine in the morning
// gives 09:05; other locales use their own short format.
QString shortTimeNow() {
    const QLocale locale;
    const QTime now = QTime::currentTime();
    return locale.language() == QLocale::C ? now.toString(QStringLiteral("HH:mm"))
                                           : locale.toString(now, QLocale::ShortFormat);
}

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the isolation is in place before any SettingsWorld is
    // built.
    void initTestCase() { TestEnvironment::isolate(); }

    void windowHasThreeTabsAndClosesOnEscape();
    void reopenedWindowKeepsItsSizeAndTab();
    void generalSectionsInViewAtTheDefaultSize();
    void generalTabScrollsWithTheFocus();
    void emptyStates();

    void addRepository_data();
    void addRepository();
    void scanFolder_data();
    void scanFolder();
    void closingTheWindowKeepsWhatItStarted_data();
    void closingTheWindowKeepsWhatItStarted();
    void rowsEditAndRemove();
    void longPathIsShortenedInTheMiddle();
    void entriesShowAsStored();
    void rowTellsWhyTheLastRefreshLeftItOut();
    void keyboardReachesRowsBeforeButtons();
    void longListBuildsRowsAsTheyComeIntoView();

    void addWatchedFolderRunsDiscovery();
    void watchedFolderRowsAndSwitch();
    void depthPickerHasItsTitle();
    void removedDiscoveredRepositoryStaysOut();
    void screenReadersReadTheWindow();

    void intervalChangeReplacesTheTimer();
    void launchAtLoginSwitch_data();
    void launchAtLoginSwitch();
    void optionSwitchesStore();
    void reminderTimeShowsTheMinute_data();
    void reminderTimeShowsTheMinute();
    void myEmailsAreEdited();
    void sharedFolderIsChosen();
    void restDaysInTheLocalesWeek_data();
    void restDaysInTheLocalesWeek();
};

void SettingsViewTest::windowHasThreeTabsAndClosesOnEscape() {
    SettingsWorld world;
    SettingsView& view = world.open();
    QCOMPARE(view.windowTitle(), u"Tallowick Settings"_qs);
    // Resizable down to what its tabs need, and with no maximise button.
    QCOMPARE(view.size(), view.defaultSize());
    QCOMPARE(view.width(), 450);
    QVERIFY(view.minimumWidth() >= SettingsView::minimumWindowWidth);
    QVERIFY(view.minimumHeight() >= SettingsView::minimumWindowHeight);
    QVERIFY(view.minimumSize().width() < view.maximumSize().width());
    QVERIFY(view.minimumSize().height() < view.maximumSize().height());
    QVERIFY(view.size().height() > view.minimumHeight());
    QVERIFY(!(view.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(view.windowFlags() & Qt::WindowCloseButtonHint);
    QTabWidget* tabs = view.tabs();
    QCOMPARE(tabs->count(), 3);
    const QStringList labels{u"Repositories"_qs, u"Auto-Discover"_qs, u"General"_qs};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->tabText(i), labels[i]);
        QVERIFY(!tabs->tabIcon(i).pixmap(16).isNull());
    }
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(!view.isVisible());
}

// The shell keeps one window and hides it on closing: it opens again as the user left it, but
// without the message of its last opening.
void SettingsViewTest::reopenedWindowKeepsItsSizeAndTab() {
    SettingsWorld world;
    SettingsView& view = world.open();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    world.chooser.answer(world.plainFolder(u"not-a-repository"_qs));
    shownButton(view.repositoriesTab(), u"Add Repository"_qs)->click();
    QTRY_VERIFY(view.repositoriesTab()->validationError().has_value());
    const QSize chosen = view.defaultSize() + QSize(90, 60);
    view.resize(chosen);
    view.tabs()->setCurrentWidget(view.generalTab());

    view.close();
    QVERIFY(!view.isVisible());
    view.present();
    QVERIFY(view.isVisible());
    QCOMPARE(view.size(), chosen);
    QCOMPARE(view.tabs()->currentWidget(), view.generalTab());
    QVERIFY(!view.repositoriesTab()->validationError().has_value());
    QVERIFY(!shownTexts(view.repositoriesTab())
                 .contains(u"Selected folder is not a git repository"_qs));

    // Brought to the front while open, it keeps what it shows.
    world.chooser.answer(world.plainFolder(u"not-a-repository"_qs));
    view.tabs()->setCurrentWidget(view.repositoriesTab());
    shownButton(view.repositoriesTab(), u"Add Repository"_qs)->click();
    QTRY_VERIFY(view.repositoriesTab()->validationError().has_value());
    view.present();
    QVERIFY(view.repositoriesTab()->validationError().has_value());
}

// Every section of the general tab, the last one too, is in view at the size the window opens
// at, with as many emails as a user has.
void SettingsViewTest::generalSectionsInViewAtTheDefaultSize() {
    SettingsWorld world;
    world.settings.setMyEmails({u"me@home.example"_qs, u"me@work.example"_qs});
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.generalTab());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* scroll = view.generalTab()->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    const QRect viewport = scroll->viewport()->rect();
    const QStringList headers{u"Startup"_qs, u"Display"_qs, u"Rest days"_qs, u"Notifications"_qs,
                              u"Refresh"_qs, u"About"_qs,   u"Authors"_qs,   u"Machines"_qs};
    QList<QWidget*> sections;
    for (const QString& header : headers) {
        QWidget* section = nullptr;
        for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
            if (widget->accessibleName() == header && widget->parentWidget() == scroll->widget())
                section = widget;
        }
        QVERIFY2(section, qPrintable(header));
        const QRect place(section->mapTo(scroll->viewport(), QPoint(0, 0)), section->size());
        QVERIFY2(viewport.contains(place), qPrintable(header));
        sections.append(section);
    }
}

// Smaller than that, the tab scrolls, and moving the keyboard focus keeps it in view.
void SettingsViewTest::generalTabScrollsWithTheFocus() {
    SettingsWorld world;
    world.settings.setMyEmails({u"me@home.example"_qs, u"me@work.example"_qs});
    SettingsView& view = world.open();
    view.resize(view.minimumSize());
    view.tabs()->setCurrentWidget(view.generalTab());
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* scroll = view.generalTab()->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY2(scroll->verticalScrollBar()->maximum() > 0, "the tab scrolls at the minimum size");

    QList<QWidget*> reached;
    QWidget* first = nullptr;
    for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(&view)) {
            first = widget;
            break;
        }
    }
    QVERIFY(first);
    first->setFocus(Qt::TabFocusReason);
    // A time field takes Tab from its hour to its minute before it lets the focus go.
    int tabsInOneField = 0;
    while (QWidget* focused = QApplication::focusWidget()) {
        if (!reached.isEmpty() && focused == reached.last() && ++tabsInOneField < 4) {
            QTest::keyClick(focused, Qt::Key_Tab);
            continue;
        }
        tabsInOneField = 0;
        if (!scroll->widget()->isAncestorOf(focused) || reached.contains(focused))
            break;
        reached.append(focused);
        const QRect place(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
        QVERIFY2(scroll->viewport()->rect().contains(place),
                 qPrintable(focused->accessibleName() + u' ' + focused->metaObject()->className()));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Down to the last control of the last section: the email line and its button.
    QVERIFY(reached.size() >= 6);
    QVERIFY(std::any_of(reached.cbegin(), reached.cend(), [](QWidget* widget) {
        return widget->accessibleName() == u"Email to add"_qs;
    }));
}

void SettingsViewTest::emptyStates() {
    SettingsWorld world;
    SettingsView& view = world.open();

    QWidget* repositories = view.repositoriesTab();
    QStringList texts = shownTexts(repositories);
    for (const char* text : {"Tracked Repositories", "0 repos", "No Repositories",
                             "Add git repositories to track your commit streak"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    // One in the empty state, one in the button row.
    QCOMPARE(shownButtons(repositories, u"Add Repository"_qs).size(), 2);
    QVERIFY(shownButton(repositories, u"Scan Folder"_qs));
    QVERIFY(!shownButton(repositories, u"Refresh Now"_qs));

    QWidget* watched = view.watchedFoldersTab();
    texts = shownTexts(watched);
    for (const char* text : {"Watched Folders", "No Watched Folders",
                             "Add folders to automatically discover new git repositories",
                             "Automatically find and track git repositories in these folders"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    // The line ends in a time, so it is searched as a prefix in the joined texts; a contains() on
    // the list would miss it even if it were shown.
    QVERIFY(!texts.join(u'|').contains(u"Last scan: "_qs));
    QVERIFY(!texts.contains(u"Recently discovered:"_qs));
    QCOMPARE(shownButtons(watched, u"Add Folder"_qs).size(), 2);
    QVERIFY(!shownButton(watched, u"Scan Now"_qs));
    QAbstractButton* autoDiscover = shownButton(watched, u"Auto-discover repos"_qs);
    QVERIFY(autoDiscover && autoDiscover->isChecked());

    QWidget* general = view.generalTab();
    // A missing switch gives nullopt, which differs from both true and false. The comparison then
    // fails with a message instead of dereferencing null.
    const auto switchChecked = [general](const QString& text) {
        QAbstractButton* button = shownButton(general, text);
        return button ? std::optional<bool>(button->isChecked()) : std::nullopt;
    };
    QCOMPARE(switchChecked(u"Launch at login"_qs), std::optional<bool>(false));
    QCOMPARE(switchChecked(u"Show streak count in menu bar"_qs), std::optional<bool>(true));
    QCOMPARE(switchChecked(u"Remind me if streak is at risk"_qs), std::optional<bool>(true));
    QCOMPARE(shownButton(general, u"Remind me if streak is at risk"_qs)->toolTip(),
             u"Get notified in the evening if you haven't committed today"_qs);
    QComboBox* interval = general->findChild<QComboBox*>();
    QVERIFY(interval);
    QCOMPARE(interval->currentText(), u"Every 5 minutes"_qs);
    const QStringList choices{u"Every minute"_qs, u"Every 5 minutes"_qs, u"Every 15 minutes"_qs,
                              u"Every 30 minutes"_qs, u"Every hour"_qs};
    // Item data holds seconds: "Every 5 minutes" carries 300 and "Every hour" 3600. The selected
    // default is the 300 entry, the same period that the refresh timer test reads as 300'000
    // milliseconds.
    const QList<double> values{60, 300, 900, 1800, 3600};
    QCOMPARE(interval->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(interval->itemText(i), choices[i]);
        QCOMPARE(interval->itemData(i).toDouble(), values[i]);
    }
    texts = shownTexts(general);
    for (const char* text : {"Startup", "Display", "Notifications", "Refresh", "About",
                             "Check for new commits", "Version", "1.0.0"})
        QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
}

void SettingsViewTest::addRepository_data() {
    QTest::addColumn<QString>("chosen");    // relative folder; empty for a cancelled chooser
    QTest::addColumn<bool>("tracked");      // the chosen folder is tracked beforehand
    QTest::addColumn<bool>("primed");       // a red message is showing beforehand
    QTest::addColumn<QStringList>("names"); // tracked afterwards
    QTest::addColumn<QString>("message");   // empty: no message line
    QTest::addColumn<bool>("refreshes");

    const QString notRepository = u"Selected folder is not a git repository"_qs;
    // Starts with a red message showing, so the row also proves that a successful add clears it.
    QTest::newRow("repository") << u"repo"_qs << false << true << QStringList{u"repo"_qs}
                                << QString() << true;
    QTest::newRow("not a repository")
        << u"plain"_qs << false << false << QStringList() << notRepository << false;
    // The folder is tracked as chosen: picking repo/sub stores an entry named "sub", not one for
    // the enclosing "repo".
    QTest::newRow("subfolder of a repository")
        << u"repo/sub"_qs << false << true << QStringList{u"sub"_qs} << QString() << true;
    // Choosing a tracked folder again keeps the list at one entry, yet it still clears the old
    // message and starts a refresh.
    QTest::newRow("already tracked")
        << u"repo"_qs << true << true << QStringList{u"repo"_qs} << QString() << true;
    // Cancelling changes nothing at all, so the message expected afterwards is the red one that
    // was showing before. No repository is added and no refresh runs.
    QTest::newRow("cancelled") << QString() << false << true << QStringList() << notRepository
                               << false;
}

void SettingsViewTest::addRepository() {
    QFETCH(QString, chosen);
    QFETCH(bool, tracked);
    QFETCH(bool, primed);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    QFETCH(bool, refreshes);

    SettingsWorld world;
    const QString repo = world.repository(u"repo"_qs);
    QVERIFY(!repo.isEmpty());
    world.plainFolder(u"repo/sub"_qs);
    world.plainFolder(u"plain"_qs);
    // The second argument marks an entry as found by discovery. False means added by hand, which
    // is what the loop further down expects of every tracked entry.
    if (tracked)
        world.settings.addRepository(repo, false);
    SettingsView& view = world.open();
    RepositoriesTab* tab = view.repositoriesTab();
    // Produces the red message the way a user would, by choosing a plain folder, and waits for it.
    // The executor is still free here; with the BusyExecutor already in place this check would
    // never finish.
    if (primed) {
        world.chooser.answer(world.folder(u"plain"_qs));
        shownButton(tab, u"Add Repository"_qs)->click();
        QTRY_VERIFY(tab->validationError().has_value());
    }

    // An answer of nullopt stands for a cancelled chooser. It has to be set before the click that
    // asks the question.
    world.chooser.answer(chosen.isEmpty() ? std::nullopt
                                          : std::optional<QString>(world.folder(chosen)));
    const qsizetype before = world.settings.trackedRepositories().size();
    BusyExecutor busy(world);
    QVERIFY(busy.isBusy());
    shownButton(tab, u"Add Repository"_qs)->click();
    QCOMPARE(world.chooser.questions().last().message, u"Select a git repository folder"_qs);
    QCOMPARE(world.chooser.questions().last().acceptLabel, u"Add"_qs);
    // The check waits for git while the window goes on: nothing has changed yet.
    QCOMPARE(world.settings.trackedRepositories().size(), before);
    QCOMPARE(tab->validationError().has_value(), primed);
    busy.release();

    if (message.isEmpty())
        QTRY_VERIFY(!tab->validationError().has_value());
    else
        QTRY_COMPARE(tab->validationError(), std::optional<QString>(message));
    if (refreshes)
        QTRY_VERIFY(world.manager.lastRefresh().isValid());
    // Lets background work finish before the negative checks. Without it, "no refresh happened"
    // could pass merely because a refresh had not got that far yet.
    world.settle();

    QStringList trackedNames;
    for (const TrackedRepository& repository : world.settings.trackedRepositories()) {
        trackedNames.append(repository.name);
        QVERIFY(!repository.isAutoDiscovered);
    }
    QCOMPARE(trackedNames, names);
    QCOMPARE(world.manager.lastRefresh().isValid(), refreshes);
    const QStringList texts = shownTexts(tab);
    // For rows without a message this asks that no visible label has an empty text, so the message
    // line must be hidden and not just blank.
    QCOMPARE(texts.contains(message), !message.isEmpty());
    QCOMPARE(texts.contains(u"No Repositories"_qs), names.isEmpty());
    QCOMPARE(shownButton(tab, u"Refresh Now"_qs) != nullptr, !names.isEmpty());
    // The count uses one fixed wording: a single repository reads "1 repos".
    QVERIFY(texts.contains(QStringLiteral("%1 repos").arg(names.size())));
}

void SettingsViewTest::scanFolder_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("broken");
    QTest::addColumn<QStringList>("tracked");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("message");

    const QStringList three{u"a"_qs, u"b/c"_qs, u"d"_qs};
    const QStringList none;
    QTest::newRow("three, one tracked")
        << three << none << QStringList{u"b/c"_qs} << QStringList{u"a"_qs, u"d"_qs} << QString();
    QTest::newRow("three, all tracked")
        << three << none << three << none << u"Found 3 repos, all already tracked"_qs;
    QTest::newRow("nothing found")
        << none << none << none << none << u"No git repositories found in selected folder"_qs;
    QTest::newRow("one too deep") << QStringList{u"x/1/2/3"_qs, u"y/1/2/3/4"_qs} << none << none
                                  << QStringList{u"x/1/2/3"_qs} << QString();
    QTest::newRow("a broken one left out") << QStringList{u"a"_qs} << QStringList{u"b"_qs} << none
                                           << QStringList{u"a"_qs} << QString();
    QTest::newRow("only broken ones") << none << QStringList{u"a"_qs, u"b"_qs} << none << none
                                      << u"No git repositories found in selected folder"_qs;
}

void SettingsViewTest::scanFolder() {
    QFETCH(QStringList, tree);
    QFETCH(QStringList, broken);
    QFETCH(QStringList, tracked);
    QFETCH(QStringList, added);
    QFETCH(QString, message);

    SettingsWorld world;
    const QString root = world.plainFolder(u"tree"_qs);
    QVERIFY(makeRepositoryFolders(root, tree));
    QVERIFY(makeBrokenRepositoryFolders(root, broken));
    QStringList expected;
    for (const QString& path : tracked) {
        world.settings.addRepository(root + u'/' + path, false);
        expected.append(root + u'/' + path);
    }
    for (const QString& path : added)
        expected.append(root + u'/' + path);
    SettingsView& view = world.open();
    RepositoriesTab* tab = view.repositoriesTab();
    // A red message from before, which the scan clears at once.
    world.chooser.answer(world.plainFolder(u"plain"_qs));
    shownButton(tab, u"Add Repository"_qs)->click();
    QTRY_VERIFY(tab->validationError().has_value());
    // The repositories tracked above have their refresh.
    world.settle();

    QSignalSpy assigned(&world.settings, &AppSettings::trackedRepositoriesChanged);
    QSignalSpy refreshed(&world.manager, &StreakManager::lastRefreshChanged);
    world.chooser.answer(root);
    BusyExecutor busy(world);
    QVERIFY(busy.isBusy());
    QAbstractButton* scan = shownButton(tab, u"Scan Folder"_qs);
    scan->click();
    QCOMPARE(world.chooser.questions().last().message,
             u"Select a folder to scan for git repositories"_qs);
    QCOMPARE(world.chooser.questions().last().acceptLabel, u"Scan"_qs);
    QVERIFY(!scan->isEnabled());
    QVERIFY(shownTexts(tab).contains(u"Scanning..."_qs));
    QVERIFY(!tab->validationError().has_value());
    QVERIFY(!shownTexts(tab).contains(u"Selected folder is not a git repository"_qs));
    busy.release();

    QTRY_VERIFY(!tab->isScanning());
    world.settle();
    QVERIFY(scan->isEnabled());
    QVERIFY(!shownTexts(tab).contains(u"Scanning..."_qs));
    QCOMPARE(paths(world.settings.trackedRepositories()), expected);
    for (const TrackedRepository& repository : world.settings.trackedRepositories())
        QVERIFY(!repository.isAutoDiscovered);
    QVERIFY(!shownTexts(tab).contains(u"Auto"_qs));
    // Everything found goes in with one assignment, so the settings file is written once.
    QCOMPARE(assigned.count(), added.isEmpty() ? 0 : 1);
    QCOMPARE(refreshed.count(), added.isEmpty() ? 0 : 1);
    QCOMPARE(tab->validationError(),
             message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    QCOMPARE(shownTexts(tab).contains(message), !message.isEmpty());
}

void SettingsViewTest::closingTheWindowKeepsWhatItStarted_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("check of one folder") << u"Add Repository"_qs;
    QTest::newRow("scan of a tree") << u"Scan Folder"_qs;
}

// Destroys the window while its git work is still waiting. The work must not depend on the tab
// that began it: the repository still has to be stored and refreshed once the executor is free.
void SettingsViewTest::closingTheWindowKeepsWhatItStarted() {
    QFETCH(QString, button);

    SettingsWorld world;
    const QString repo = world.repository(u"tree/repo"_qs);
    QVERIFY(!repo.isEmpty());
    SettingsView& view = world.open();
    // The repository lies one level below "tree", so the scan starts from the parent and the
    // single check gets the repository itself. Both rows then expect the same one entry.
    world.chooser.answer(button == u"Scan Folder"_qs ? world.folder(u"tree"_qs) : repo);
    BusyExecutor busy(world);
    QVERIFY(busy.isBusy());
    shownButton(view.repositoriesTab(), button)->click();
    // Destroys the window, so the view reference above must not be used after this. It has to
    // happen before the release, or the work could finish while the tab is still alive.
    world.view.reset();
    busy.release();

    // The tab is gone; the repository and its refresh are not.
    QTRY_COMPARE(paths(world.settings.trackedRepositories()), QStringList{repo});
    QTRY_VERIFY(world.manager.lastRefresh().isValid());
    world.settle();
    QCOMPARE(world.manager.repositoryStats().size(), 1);
}

void SettingsViewTest::rowsEditAndRemove() {
    SettingsWorld world;
    world.settings.addRepository(world.folder(u"manual"_qs), false);
    // True marks this entry as discovered, which is what gives its row the "Auto" label that the
    // first row lacks.
    world.settings.addRepository(world.folder(u"found"_qs), true);
    SettingsView& view = world.open();
    RepositoriesTab* tab = view.repositoriesTab();
    QList<RepositoryRow*> rows = shown<RepositoryRow>(tab);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(shownTexts(rows[0]).contains(u"Auto"_qs), false);
    QCOMPARE(shownTexts(rows[1]).contains(u"Auto"_qs), true);
    QCOMPARE(rows[0]->enabledBox()->accessibleName(), u"Track manual"_qs);
    QCOMPARE(rows[1]->deleteButton()->accessibleName(), u"Remove found"_qs);
    QVERIFY(shownTexts(tab).contains(u"2 repos"_qs));

    rows[0]->enabledBox()->click();
    QCOMPARE(world.settings.trackedRepositories()[0].isEnabled, false);
    QCOMPARE(world.settings.trackedRepositories()[1].isEnabled, true);
    {
        // Saved at once, and no refresh for it.
        DefaultsStore reread(world.store.filePath());
        AppSettings stored(reread);
        QCOMPARE(stored.trackedRepositories()[0].isEnabled, false);
    }
    QVERIFY(!world.manager.isRefreshing());
    QVERIFY(!world.manager.lastRefresh().isValid());
    // The row stays the same widget, so focus and the pressed box survive the assignment.
    QCOMPARE(shown<RepositoryRow>(tab).first(), rows[0]);
    QVERIFY(!rows[0]->enabledBox()->isChecked());

    rows[1]->deleteButton()->click();
    QCOMPARE(paths(world.settings.trackedRepositories()), QStringList{world.folder(u"manual"_qs)});
    // The setting is checked right after the click, the row count with a wait, since a row widget
    // need not be gone the moment its own click handler returns.
    QTRY_COMPARE(shown<RepositoryRow>(tab).size(), 1);
    shown<RepositoryRow>(tab).first()->deleteButton()->click();
    QVERIFY(world.settings.trackedRepositories().isEmpty());
    QVERIFY(shownTexts(tab).contains(u"No Repositories"_qs));
    QVERIFY(!shownButton(tab, u"Refresh Now"_qs));
    // Covers the whole test: neither unticking a repository nor removing both has started a
    // refresh.
    QVERIFY(!world.manager.lastRefresh().isValid());
}

void SettingsViewTest::longPathIsShortenedInTheMiddle() {
    SettingsWorld world;
    // Eight repeats of 22 characters plus the two ends make 204 characters, far more than a window
    // 450 pixels wide can show on one line.
    const QString path = u"/home/someone/"_qs + QString(u"very-long-folder-name/"_qs).repeated(8) +
                         u"the-repository"_qs;
    world.settings.addRepository(path, false);
    SettingsView& view = world.open();
    // The shortening depends on the width the label gets, so the window must be on screen before
    // its text is read.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RepositoryRow* row = shown<RepositoryRow>(view.repositoriesTab()).first();
    ElidedLabel* label = nullptr;
    for (ElidedLabel* candidate : row->findChildren<ElidedLabel*>()) {
        // A row can hold more than one elided label, so the path label is picked by its full text,
        // which stays complete when the shown text is cut.
        if (candidate->fullText() == path)
            label = candidate;
    }
    QVERIFY(label);
    const QString text = label->text();
    QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
    QVERIFY(!text.contains(u'\n'));
    QVERIFY(text.startsWith(u"/home/"_qs));
    QVERIFY(text.endsWith(u"the-repository"_qs));
    // Measured in pixels with the label's own font: an ellipsis alone would not prove that the
    // shortened text fits.
    QVERIFY(label->fontMetrics().horizontalAdvance(text) <= label->width());
    // Screen readers still get the whole path, whatever had to be cut on screen.
    QCOMPARE(label->accessibleName(), path);
}

void SettingsViewTest::entriesShowAsStored() {
    SettingsWorld world;
    // A folder name is not markup, and a list edited by hand may hold one id twice.
    world.settings.addRepository(world.folder(u"<b>bold"_qs), false);
    QList<TrackedRepository> repositories = world.settings.trackedRepositories();
    // A second copy of the same entry, id included. Each copy must get its own row.
    repositories.append(repositories.first());
    world.settings.setTrackedRepositories(repositories);
    SettingsView& view = world.open();
    const QList<RepositoryRow*> rows = shown<RepositoryRow>(view.repositoriesTab());
    QCOMPARE(rows.size(), 2);
    int names = 0;
    for (ElidedLabel* label : rows[0]->findChildren<ElidedLabel*>()) {
        if (label->fullText() != u"<b>bold"_qs)
            continue;
        ++names;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), u"<b>bold"_qs);
    }
    // The loop skips labels that do not match, so without this count it would pass even if the
    // name appeared nowhere.
    QCOMPARE(names, 1);
    QVERIFY(shownTexts(view.repositoriesTab()).contains(u"2 repos"_qs));

    // Both rows carry the same id, so a row that looked its entry up by id would change the first
    // one. Only the second may change.
    rows[1]->enabledBox()->click();
    QCOMPARE(world.settings.trackedRepositories()[0].isEnabled, true);
    QCOMPARE(world.settings.trackedRepositories()[1].isEnabled, false);
}

void SettingsViewTest::rowTellsWhyTheLastRefreshLeftItOut() {
    SettingsWorld world;
    const QString repo = world.repository(u"repo"_qs);
    const QString other = world.repository(u"other"_qs);
    world.settings.addRepository(repo, false);
    world.settings.addRepository(other, false);
    SettingsView& view = world.open();
    RepositoriesTab* tab = view.repositoriesTab();
    // Collects the problem lines of the visible rows as "name: text", in row order. The two
    // prefixes keep out names, paths and other labels, so an empty list means that no row reports
    // a problem.
    const auto problemsShown = [&] {
        QStringList texts;
        for (RepositoryRow* row : shown<RepositoryRow>(tab)) {
            for (const QString& text : shownTexts(row)) {
                if (text.startsWith(u"Skipped"_qs) || text.startsWith(u"Last refresh"_qs))
                    texts.append(row->repository().name + u": "_qs + text);
            }
        }
        return texts;
    };

    // Done after the repository was added and the window opened, so it is the refresh that
    // discovers the loss.
    QVERIFY(QDir(repo + u"/.git"_qs).removeRecursively());
    shownButton(tab, u"Refresh Now"_qs)->click();
    QTRY_VERIFY(world.manager.lastRefresh().isValid());
    world.settle();
    QCOMPARE(problemsShown(), QStringList{u"repo: Skipped: no longer a git repository"_qs});

    // Emitted by hand to get a failure without waiting for a real timeout. The first row's message
    // must stay, because this signal concerns only the other repository.
    Q_EMIT world.manager.repositoryFailed(other, u"git timed out"_qs);
    QCOMPARE(problemsShown(), (QStringList{u"repo: Skipped: no longer a git repository"_qs,
                                           u"other: Last refresh failed: git timed out"_qs}));

    // A refresh that goes well for both clears what the last one said.
    QVERIFY(!world.repository(u"repo"_qs).isEmpty());
    // lastRefresh() is already valid from the first run, so it cannot show that the second one has
    // ended. The new signal can.
    QSignalSpy refreshed(&world.manager, &StreakManager::lastRefreshChanged);
    shownButton(tab, u"Refresh Now"_qs)->click();
    QTRY_COMPARE(refreshed.count(), 1);
    QCOMPARE(problemsShown(), QStringList());
}

void SettingsViewTest::keyboardReachesRowsBeforeButtons() {
    SettingsWorld world;
    world.settings.addRepository(world.folder(u"one"_qs), false);
    SettingsView& view = world.open();
    // Tab moves the focus only within an active window, so the test waits for activation before
    // sending keys.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // A row added after the window was built still comes before the buttons.
    world.settings.addRepository(world.folder(u"two"_qs), false);
    const QList<RepositoryRow*> rows = shown<RepositoryRow>(view.repositoriesTab());
    QCOMPARE(rows.size(), 2);
    rows[0]->enabledBox()->setFocus(Qt::TabFocusReason);
    // Two stops per row, then the button row: starting on the first box, Tab must reach its delete
    // button, the second row's box, that row's delete button and then "Add Repository".
    const QList<QWidget*> expected{rows[0]->deleteButton(), rows[1]->enabledBox(),
                                   rows[1]->deleteButton(),
                                   shownButton(view.repositoriesTab(), u"Add Repository"_qs)};
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so every step continues from where
        // the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// A long list builds the rows a window shows, and the rest as they scroll into view or the
// keyboard focus moves down to them; either way they come in the list's order.
void SettingsViewTest::longListBuildsRowsAsTheyComeIntoView() {
    SettingsWorld world;
    QStringList paths;
    for (int i = 0; i < 120; ++i)
        paths.append(world.folder(u"project-%1"_qs.arg(i, 3, 10, QLatin1Char('0'))));
    world.settings.addRepositories(paths, false);
    SettingsView& view = world.open();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* list = view.repositoriesTab()->findChild<ListPanel*>();
    QVERIFY(list);
    QCOMPARE(list->count(), 120);
    QTRY_VERIFY(!list->rows().isEmpty());
    const qsizetype built = list->rows().size();
    QVERIFY2(built < 60, qPrintable(QString::number(built)));
    QCOMPARE(shownTexts(view.repositoriesTab()).contains(u"120 repos"_qs), true);

    // Tab from the last rows built reaches the next rows, not the buttons.
    auto* last = static_cast<RepositoryRow*>(list->rows().constLast());
    last->enabledBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), last->deleteButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(list->rows().size() > built);
    auto* next = static_cast<RepositoryRow*>(list->rows().at(built));
    QCOMPARE(QApplication::focusWidget(), next->enabledBox());
    QCOMPARE(next->repository().path, paths[built]);

    // Scrolled to the end, every row is there, in order.
    QScrollBar* bar = list->verticalScrollBar();
    for (int step = 0; step < 50 && list->rows().size() < list->count(); ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QCOMPARE(list->rows().size(), 120);
    QStringList shownPaths;
    for (QWidget* row : list->rows())
        shownPaths.append(static_cast<RepositoryRow*>(row)->repository().path);
    QCOMPARE(shownPaths, paths);
    // An edit far down the list reaches its record.
    static_cast<RepositoryRow*>(list->rows().constLast())->enabledBox()->click();
    QCOMPARE(world.settings.trackedRepositories().constLast().isEnabled, false);
    QCOMPARE(world.settings.trackedRepositories().constFirst().isEnabled, true);
}

void SettingsViewTest::addWatchedFolderRunsDiscovery() {
    SettingsWorld world;
    const QString root = world.plainFolder(u"projects"_qs);
    QVERIFY(makeRepositoryFolders(root, {u"r1"_qs, u"r2"_qs, u"r3"_qs, u"r4"_qs, u"r5"_qs}));
    world.settings.setAutoDiscoveryEnabled(false);
    SettingsView& view = world.open();
    WatchedFoldersTab* tab = view.watchedFoldersTab();

    world.chooser.answer(root);
    BusyExecutor busy(world);
    QVERIFY(busy.isBusy());
    shownButton(tab, u"Add Folder"_qs)->click();
    QCOMPARE(world.chooser.questions().last().message,
             u"Select a folder to watch for git repositories"_qs);
    QCOMPARE(world.chooser.questions().last().acceptLabel, u"Watch"_qs);
    QCOMPARE(world.settings.watchedFolders().size(), 1);
    QCOMPARE(world.settings.watchedFolders()[0].maxDepth, 5);
    QComboBox* depth = shown<WatchedFolderRow>(tab).first()->depthPicker();
    QCOMPARE(depth->currentText(), u"5"_qs);
    QStringList depthChoices;
    for (int i = 0; i < depth->count(); ++i)
        depthChoices.append(depth->itemText(i));
    QCOMPARE(depthChoices, (QStringList{u"2"_qs, u"3"_qs, u"5"_qs, u"10"_qs}));
    QCOMPARE(depth->toolTip(), u"Max folder depth to scan"_qs);
    QCOMPARE(depth->width(), 60);
    // The run started at once, with the switch off, and replaces "Scan Now" while it goes.
    QVERIFY(world.manager.isScanning());
    QVERIFY(shownTexts(tab).contains(u"Scanning..."_qs));
    QVERIFY(!shownButton(tab, u"Scan Now"_qs));
    QVERIFY(!shownTexts(tab).join(u'|').contains(u"Last scan: "_qs));
    busy.release();

    QTRY_VERIFY(!world.manager.isScanning());
    QStringList texts = shownTexts(tab);
    QVERIFY(!texts.contains(u"Scanning..."_qs));
    QVERIFY(shownButton(tab, u"Scan Now"_qs));
    QVERIFY2(texts.contains(u"Last scan: "_qs + shortTimeNow()), qPrintable(texts.join(u'|')));
    const qsizetype title = texts.indexOf(u"Recently discovered:"_qs);
    QVERIFY(title >= 0);
    QCOMPARE(texts.mid(title + 1, 4),
             (QStringList{u"+ r1"_qs, u"+ r2"_qs, u"+ r3"_qs, u"...and 2 more"_qs}));
    QCOMPARE(world.settings.trackedRepositories().size(), 5);
    // Counted at once, not at the next tick.
    QTRY_COMPARE(world.manager.repositoryStats().size(), 5);

    // The same folder again: a message, and no run.
    const QDateTime lastScan = world.settings.lastAutoDiscoveryScan();
    QSignalSpy scanning(&world.manager, &StreakManager::isScanningChanged);
    world.chooser.answer(root);
    shownButton(tab, u"Add Folder"_qs)->click();
    QCOMPARE(tab->validationError(),
             std::optional<QString>(u"This folder is already being watched"_qs));
    QVERIFY(shownTexts(tab).contains(u"This folder is already being watched"_qs));
    QCOMPARE(world.settings.watchedFolders().size(), 1);
    QCOMPARE(world.settings.lastAutoDiscoveryScan(), lastScan);
    QCOMPARE(scanning.count(), 0);

    // A folder with nothing new clears the message; the run adds nothing and says nothing.
    world.chooser.answer(world.plainFolder(u"empty"_qs));
    shownButton(tab, u"Add Folder"_qs)->click();
    QVERIFY(!tab->validationError().has_value());
    QTRY_VERIFY(!world.manager.isScanning());
    texts = shownTexts(tab);
    QVERIFY(!texts.contains(u"This folder is already being watched"_qs));
    QVERIFY(!texts.contains(u"Recently discovered:"_qs));
    QCOMPARE(world.settings.watchedFolders().size(), 2);
}

void SettingsViewTest::watchedFolderRowsAndSwitch() {
    SettingsWorld world;
    const QString first = world.plainFolder(u"first"_qs);
    const QString second = world.plainFolder(u"second"_qs);
    QVERIFY(makeRepositoryFolders(second, {u"repo"_qs}));
    world.settings.addWatchedFolder(first, 5);
    world.settings.addWatchedFolder(second, 5);
    SettingsView& view = world.open();
    WatchedFoldersTab* tab = view.watchedFoldersTab();
    QList<WatchedFolderRow*> rows = shown<WatchedFolderRow>(tab);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1]->enabledBox()->accessibleName(), u"Search second"_qs);
    QCOMPARE(rows[1]->deleteButton()->accessibleName(), u"Remove second"_qs);
    QCOMPARE(rows[1]->depthPicker()->accessibleName(), u"Depth for second"_qs);

    // Picking "10" in the second row stores it for that folder only.
    QComboBox* depth = rows[1]->depthPicker();
    Q_EMIT depth->activated(depth->findText(u"10"_qs));
    QCOMPARE(world.settings.watchedFolders()[0].maxDepth, 5);
    QCOMPARE(world.settings.watchedFolders()[1].maxDepth, 10);
    QCOMPARE(depth->currentText(), u"10"_qs);

    // The switch stores the option only; "Scan Now" still runs with it off.
    shownButton(tab, u"Auto-discover repos"_qs)->click();
    QVERIFY(!world.settings.autoDiscoveryEnabled());
    QVERIFY(!world.manager.isScanning());
    shownButton(tab, u"Scan Now"_qs)->click();
    QTRY_VERIFY(world.settings.lastAutoDiscoveryScan().isValid());
    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{second + u"/repo"_qs});
    // The figures count it at once, not at the next tick.
    QTRY_COMPARE(world.manager.repositoryStats().size(), 1);
    QCOMPARE(world.manager.repositoryStats().constFirst().path, second + u"/repo"_qs);

    // With every folder unticked a scan clears the last-scan line and searches nothing.
    rows[0]->enabledBox()->click();
    rows[1]->enabledBox()->click();
    QCOMPARE(world.settings.watchedFolders()[1].isEnabled, false);
    QSignalSpy scanning(&world.manager, &StreakManager::isScanningChanged);
    shownButton(tab, u"Scan Now"_qs)->click();
    QVERIFY(!world.settings.lastAutoDiscoveryScan().isValid());
    QVERIFY(!shownTexts(tab).join(u'|').contains(u"Last scan: "_qs));
    QCOMPARE(scanning.count(), 0);

    // Removing a folder keeps what it contributed.
    rows[1]->deleteButton()->click();
    QCOMPARE(world.settings.watchedFolders().size(), 1);
    QCOMPARE(world.settings.trackedRepositories().size(), 1);
    QTRY_COMPARE(shown<WatchedFolderRow>(tab).size(), 1);
    shown<WatchedFolderRow>(tab).first()->deleteButton()->click();
    QVERIFY(shownTexts(tab).contains(u"No Watched Folders"_qs));
    QVERIFY(!shownButton(tab, u"Scan Now"_qs));
}

// A repository a watched folder found and the user removed stays out of every later run, says
// so while tracked, and comes back once let in again.
void SettingsViewTest::removedDiscoveredRepositoryStaysOut() {
    SettingsWorld world;
    const QString root = world.plainFolder(u"projects"_qs);
    const QString alpha = world.repository(u"projects/alpha"_qs);
    const QString beta = world.repository(u"projects/beta"_qs);
    world.settings.addWatchedFolder(root, 5);
    SettingsView& view = world.open();
    WatchedFoldersTab* watched = view.watchedFoldersTab();
    shownButton(watched, u"Scan Now"_qs)->click();
    QTRY_VERIFY(world.settings.lastAutoDiscoveryScan().isValid() && !world.manager.isScanning());
    QCOMPARE(world.settings.trackedRepositories().size(), 2);

    RepositoryRow* alphaRow = nullptr;
    QTRY_VERIFY((alphaRow = [&]() -> RepositoryRow* {
        for (RepositoryRow* row : shown<RepositoryRow>(view.repositoriesTab()))
            if (row->repository().path == alpha)
                return row;
        return nullptr;
    }()));
    QCOMPARE(alphaRow->deleteButton()->accessibleDescription(),
             u"Remove alpha; scans of watched folders will leave it out"_qs);
    alphaRow->deleteButton()->click();
    QCOMPARE(world.settings.ignoredRepositories(), QStringList{alpha});
    QVERIFY(watched->letInButtons().size() == 1);
    QCOMPARE(watched->letInButtons().first()->accessibleName(), u"Let alpha in again"_qs);

    // Neither "Scan Now" nor a run of its own brings it back, nor does the next start.
    shownButton(watched, u"Scan Now"_qs)->click();
    QTRY_VERIFY(world.settings.lastAutoDiscoveryScan().isValid() && !world.manager.isScanning());
    world.settings.setLastAutoDiscoveryScan(QDateTime());
    QCoro::waitFor(world.manager.runAutoDiscovery());
    QCOMPARE(world.settings.trackedRepositories().size(), 1);
    QCOMPARE(world.settings.trackedRepositories().first().path, beta);
    QVERIFY(world.manager.lastDiscoveredRepos().isEmpty());
    {
        DefaultsStore again(world.store.filePath());
        QCOMPARE(AppSettings(again).ignoredRepositories(), QStringList{alpha});
    }

    // Let in again: found by the run that follows at once.
    watched->letInButtons().first()->click();
    QVERIFY(world.settings.ignoredRepositories().isEmpty());
    QTRY_COMPARE(world.settings.trackedRepositories().size(), 2);
    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{alpha});
    QTRY_VERIFY(watched->letInButtons().isEmpty());

    // Removed again and then added by hand: the user's choice lets it in too. A repository
    // added by hand and removed is not kept out of anything.
    world.settings.removeRepository(world.settings.trackedRepositories().last());
    QCOMPARE(world.settings.ignoredRepositories(), QStringList{alpha});
    world.settings.addRepository(alpha, false);
    QVERIFY(world.settings.ignoredRepositories().isEmpty());
    world.settings.removeRepository(world.settings.trackedRepositories().last());
    QVERIFY(world.settings.ignoredRepositories().isEmpty());
}

// The depth picker is titled where it stands; its accessible name says which folder it is for.
void SettingsViewTest::depthPickerHasItsTitle() {
    SettingsWorld world;
    world.settings.addWatchedFolder(world.plainFolder(u"first"_qs), 5);
    world.settings.addWatchedFolder(world.plainFolder(u"second"_qs), 3);
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.watchedFoldersTab());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<WatchedFolderRow*> rows = shown<WatchedFolderRow>(view.watchedFoldersTab());
    QCOMPARE(rows.size(), 2);
    for (WatchedFolderRow* row : rows) {
        const QList<QLabel*> titles = shown<QLabel>(row);
        const auto title = std::find_if(titles.cbegin(), titles.cend(), [&](QLabel* label) {
            return label->text() == u"Depth"_qs && label->buddy() == row->depthPicker();
        });
        QVERIFY(title != titles.cend());
        QVERIFY((*title)->isVisible());
        QVERIFY((*title)->geometry().right() < row->depthPicker()->geometry().left());
        QCOMPARE(row->depthPicker()->accessibleName(), u"Depth for %1"_qs.arg(row->folder().name));
        QCOMPARE(row->depthPicker()->width(), 60);
    }
}

// The window is a frame, each combo box is named by its title and read with its value, a
// tooltip's words come without markup, and a row's badge is read right after its name.
void SettingsViewTest::screenReadersReadTheWindow() {
    SettingsWorld world;
    world.settings.addRepository(world.folder(u"<b>found"_qs), true);
    SettingsView& view = world.open();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(QAccessible::queryAccessibleInterface(&view)->role(), QAccessible::Window);

    RepositoryRow* row = shown<RepositoryRow>(view.repositoriesTab()).first();
    QAccessibleInterface* remove = QAccessible::queryAccessibleInterface(row->deleteButton());
    QCOMPARE(remove->text(QAccessible::Name), u"Remove <b>found"_qs);
    // A discovered repository's says that scans will leave it out once removed.
    QCOMPARE(remove->text(QAccessible::Description),
             u"Remove <b>found; scans of watched folders will leave it out"_qs);
    QAccessibleInterface* rowAccessible = QAccessible::queryAccessibleInterface(row);
    QStringList read;
    for (int i = 0; i < rowAccessible->childCount(); ++i) {
        const QAccessibleInterface* child = rowAccessible->child(i);
        if (!child->state().invisible)
            read.append(child->text(QAccessible::Name));
    }
    const qsizetype name = read.indexOf(u"<b>found"_qs);
    QVERIFY2(name >= 0 && read.value(name + 1) == u"Auto"_qs, qPrintable(read.join(u" | ")));

    view.tabs()->setCurrentWidget(view.generalTab());
    const QList<QComboBox*> boxes = shown<QComboBox>(view.generalTab());
    QCOMPARE(boxes.size(), 1);
    QAccessibleInterface* interval = QAccessible::queryAccessibleInterface(boxes.first());
    QCOMPARE(interval->role(), QAccessible::ComboBox);
    QCOMPARE(interval->text(QAccessible::Name), u"Check for new commits"_qs);
    QCOMPARE(interval->text(QAccessible::Value), boxes.first()->currentText());
    QCOMPARE(interval->childCount(), 1);
    QVERIFY(interval->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}

void SettingsViewTest::intervalChangeReplacesTheTimer() {
    SettingsWorld world;
    SettingsView& view = world.open();
    // Coarse timers round long periods to whole seconds; a precise one shows a restart to the
    // millisecond. A restart puts the remaining time back up; without one it only goes down.
    QTimer& timer = const_cast<QTimer&>(world.manager.refreshTimer());
    QCOMPARE(timer.interval(), 300'000);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start();
    QComboBox* interval = view.generalTab()->findChild<QComboBox*>();
    const auto restartedBy = [&timer](const std::function<void()>& action) {
        const int started = timer.remainingTime();
        if (!QTest::qWaitFor([&] { return timer.remainingTime() < started - 5; }))
            return false;
        const int before = timer.remainingTime();
        action();
        return timer.remainingTime() > before;
    };

    QVERIFY(!restartedBy([&] { view.tabs()->setCurrentWidget(view.generalTab()); }));
    QVERIFY(view.generalTab()->isVisible());

    QVERIFY(restartedBy([&] { Q_EMIT interval->activated(interval->findText(u"Every hour"_qs)); }));
    QCOMPARE(world.settings.refreshInterval(), 3600.0);
    QCOMPARE(timer.interval(), 3'600'000);
    QVERIFY(timer.isActive());

    // The choice that is already selected, and a change while the tab is not on screen.
    QVERIFY(
        !restartedBy([&] { Q_EMIT interval->activated(interval->findText(u"Every hour"_qs)); }));
    view.tabs()->setCurrentWidget(view.repositoriesTab());
    world.settings.setRefreshInterval(60);
    QCOMPARE(timer.interval(), 3'600'000);
    view.tabs()->setCurrentWidget(view.generalTab());
    QCOMPARE(interval->currentText(), u"Every minute"_qs);
    QCOMPARE(timer.interval(), 3'600'000);
}

void SettingsViewTest::launchAtLoginSwitch_data() {
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("expected");
    QTest::newRow("entry written") << false << true;
    // A file where the autostart folder belongs makes the write fail, even for root.
    QTest::newRow("write fails") << true << false;
}

void SettingsViewTest::launchAtLoginSwitch() {
    QFETCH(bool, blocked);
    QFETCH(bool, expected);

    SettingsWorld world;
    if (blocked) {
        QFile blocker(world.folder(u"autostart"_qs));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.generalTab());
    QAbstractButton* launch = shownButton(view.generalTab(), u"Launch at login"_qs);
    QVERIFY(!launch->isChecked());
    QTest::mouseClick(launch, Qt::LeftButton);
    // The service, the switch and the file must agree. When the write fails, the switch has to
    // fall back to off, although the click had turned it on.
    QCOMPARE(world.launchAtLogin.isEnabled(), expected);
    QCOMPARE(launch->isChecked(), expected);
    QCOMPARE(QFile::exists(world.autostart.filePath()), expected);
}

void SettingsViewTest::optionSwitchesStore() {
    SettingsWorld world;
    SettingsView& view = world.open();
    QWidget* general = view.generalTab();
    shownButton(general, u"Remind me if streak is at risk"_qs)->click();
    QVERIFY(!world.settings.notifyOnStreakRisk());
    shownButton(general, u"Show streak count in menu bar"_qs)->click();
    QVERIFY(!world.settings.showStreakInMenuBar());
    // The reminder's time is there to set only while the reminder is on.
    auto* remindAt = general->findChild<QTimeEdit*>();
    QVERIFY(remindAt);
    QCOMPARE(remindAt->accessibleName(), u"Remind me at"_qs);
    QCOMPARE(remindAt->time(), QTime(18, 0));
    QVERIFY(!remindAt->isEnabled());
    // Changes made elsewhere show at once.
    world.settings.setNotifyOnStreakRisk(true);
    QVERIFY(shownButton(general, u"Remind me if streak is at risk"_qs)->isChecked());
    QVERIFY(remindAt->isEnabled());
    world.settings.setReminderTime(QTime(21, 15));
    QCOMPARE(remindAt->time(), QTime(21, 15));
    remindAt->setTime(QTime(18, 30));
    QCOMPARE(world.settings.reminderTime(), QTime(18, 30));
}

void SettingsViewTest::reminderTimeShowsTheMinute_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shown");
    // The C locale's short format has seconds, which a chosen minute never has.
    QTest::newRow("C") << QLocale::c() << u"18:00"_qs;
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << u"6:00 PM"_qs;
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << u"18:00"_qs;
}

void SettingsViewTest::reminderTimeShowsTheMinute() {
    QFETCH(QLocale, locale);
    QFETCH(QString, shown);
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    SettingsWorld world;
    SettingsView& view = world.open();
    auto* remindAt = view.generalTab()->findChild<QTimeEdit*>();
    QVERIFY(remindAt);
    QCOMPARE(remindAt->text(), shown);
}

// Whose commits count: the switch and the list of the user's other emails, each change stored
// and, where it changes the figures, refreshed.
void SettingsViewTest::sharedFolderIsChosen() {
    SettingsWorld world;
    world.settings.addRepository(world.repository(u"repo"_qs), false);
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.generalTab());
    QWidget* general = view.generalTab();
    world.settle();
    QAbstractButton* share = shownButton(general, u"Share my streak across machines"_qs);
    QVERIFY(share && !share->isChecked());
    auto* folderLine = general->findChild<QLabel*>(u"sharedFolder"_qs);
    QVERIFY(folderLine);
    QCOMPARE(folderLine->text(),
             u"A synced folder: only dates and commit counts are written there"_qs);

    // Turned on, it asks for the folder; cancelled, it stays off.
    world.chooser.answer(std::nullopt);
    share->click();
    QVERIFY(!share->isChecked());
    QVERIFY(world.settings.sharedFolder().isEmpty());
    const QString folder = world.plainFolder(u"Sync"_qs);
    world.chooser.answer(folder);
    share->click();
    QVERIFY(share->isChecked());
    QCOMPARE(world.settings.sharedFolder(), folder);
    QCOMPARE(folderLine->text(), u"Only dates and commit counts are written to "_qs + folder);

    // A file that cannot be counted is named, with the word that says why.
    QFile bad(QDir(folder).filePath(u"tallowick-desk.json"_qs));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("{\"format\": 1,") > 0);
    bad.close();
    auto* problems = general->findChild<QLabel*>(u"sharedFolderProblems"_qs);
    QVERIFY(problems && !problems->isVisibleTo(general));
    world.manager.startRefresh();
    QTRY_COMPARE(problems->text(), u"Not counted: tallowick-desk.json (not JSON)"_qs);
    QVERIFY(problems->isVisibleTo(general));

    share->click();
    QVERIFY(world.settings.sharedFolder().isEmpty());
    QTRY_VERIFY(!problems->isVisibleTo(general));
    // The refresh still reading the folder ends before the world does: a loaded machine's is
    // still awaiting the read here, and would be left suspended.
    world.settle();
}

// Whose commits count: the switch and the list of the user's other emails, each change stored
// and, where it changes the figures, refreshed.
void SettingsViewTest::myEmailsAreEdited() {
    SettingsWorld world;
    const QString repo = world.repository(u"repo"_qs);
    world.settings.addRepository(repo, false);
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.generalTab());
    QWidget* general = view.generalTab();
    // Lets work left from opening the window finish before the spy starts, so the counts of 1 and
    // 2 below belong to the edits alone.
    world.settle();
    QSignalSpy refreshed(&world.manager, &StreakManager::lastRefreshChanged);

    QAbstractButton* only = shownButton(general, u"Only count my commits"_qs);
    QVERIFY(only && !only->isChecked());
    only->click();
    QVERIFY(world.settings.onlyMyCommits());
    QTRY_COMPARE(refreshed.size(), 1);

    QLineEdit* input = nullptr;
    // The field has no text of its own to search for, so it is recognised by its accessible name.
    for (QLineEdit* edit : shown<QLineEdit>(general)) {
        if (edit->accessibleName() == u"Email to add"_qs)
            input = edit;
    }
    QVERIFY(input);
    QAbstractButton* add = shownButton(general, u"Add"_qs);
    QVERIFY(add && !add->isEnabled());
    // The surrounding spaces are typed on purpose: "  me@x " must be stored as "me@x".
    QTest::keyClicks(input, u"  me@x "_qs);
    QVERIFY(add->isEnabled());
    add->click();
    QCOMPARE(world.settings.myEmails(), QStringList{u"me@x"_qs});
    QVERIFY(input->text().isEmpty());
    QTRY_COMPARE(refreshed.size(), 2);
    // Typed again, it is already there; one that looks like an option is just an email.
    QTest::keyClicks(input, u"me@x"_qs);
    // An address already in the list keeps "Add" disabled, so it cannot be entered twice.
    QVERIFY(!add->isEnabled());
    input->clear();
    QTest::keyClicks(input, u"--all"_qs);
    // Return does the same as the "Add" button, and the new address goes to the end of the list.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(world.settings.myEmails(), (QStringList{u"me@x"_qs, u"--all"_qs}));

    // The remove buttons are told apart by an accessible name that ends in the address. Null means
    // that the list shows no such entry, which the checks below use in both directions.
    const auto removeButton = [general](const QString& email) -> QToolButton* {
        for (QToolButton* button : shown<QToolButton>(general)) {
            if (button->accessibleName() == u"Remove "_qs + email)
                return button;
        }
        return nullptr;
    };
    QTRY_VERIFY(removeButton(u"me@x"_qs));
    removeButton(u"me@x"_qs)->click();
    QCOMPARE(world.settings.myEmails(), QStringList{u"--all"_qs});
    QTRY_VERIFY(!removeButton(u"me@x"_qs));
    QTRY_VERIFY(removeButton(u"--all"_qs));

    // Changes made elsewhere show at once; with the switch off, the list changes no figure.
    world.settings.setOnlyMyCommits(false);
    QVERIFY(!only->isChecked());
    // Turning the switch off, or the removal before it, may still have a refresh running. The
    // baseline below is taken only once that has ended.
    world.settle();
    const qsizetype before = refreshed.size();
    // The address contains characters that are special in patterns; it must be shown and removed
    // exactly as written.
    world.settings.setMyEmails({u"a.*@x"_qs});
    QTRY_VERIFY(removeButton(u"a.*@x"_qs));
    removeButton(u"a.*@x"_qs)->click();
    world.settle();
    // Read after settling, so a refresh begun by either list change would have been counted by
    // now.
    QCOMPARE(refreshed.size(), before);
}

void SettingsViewTest::restDaysInTheLocalesWeek_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a week from Sunday")
        << "en_US" << QStringList{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
    QTest::newRow("a week from Monday")
        << "de_DE" << QStringList{"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                  "Freitag", "Samstag",  "Sonntag"};
}

// Seven toggles in the locale's order, each named for its day, each click stored; changes made
// elsewhere show at once.
void SettingsViewTest::restDaysInTheLocalesWeek() {
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    const int first = QLocale().firstDayOfWeek();
    const auto place = [first](Qt::DayOfWeek day) { return (int(day) - first + 7) % 7; };
    SettingsWorld world;
    world.settings.setRestDays(RestDays{Qt::Sunday});
    SettingsView& view = world.open();
    view.tabs()->setCurrentWidget(view.generalTab());
    auto* picker = view.generalTab()->findChild<RestDaysPicker*>();
    QVERIFY(picker);
    QCOMPARE(picker->accessibleName(), u"Rest days"_qs);

    const QList<DayToggle*> toggles = picker->toggles();
    QStringList shownNames;
    for (const DayToggle* toggle : toggles) {
        QVERIFY(toggle->isVisible() && toggle->isCheckable());
        shownNames.append(toggle->accessibleName());
    }
    QCOMPARE(shownNames, names);
    const auto checked = [&] {
        RestDays days;
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
            days = days.with(Qt::DayOfWeek(day), toggles[place(Qt::DayOfWeek(day))]->isChecked());
        return days;
    };
    QCOMPARE(checked(), RestDays{Qt::Sunday});

    QTest::mouseClick(toggles[place(Qt::Saturday)], Qt::LeftButton);
    QCOMPARE(world.settings.restDays(), (RestDays{Qt::Saturday, Qt::Sunday}));
    toggles[place(Qt::Sunday)]->setFocus();
    QTest::keyClick(toggles[place(Qt::Sunday)], Qt::Key_Space);
    QCOMPARE(world.settings.restDays(), RestDays{Qt::Saturday});
    QCOMPARE(checked(), RestDays{Qt::Saturday});

    world.settings.setRestDays(RestDays{Qt::Monday, Qt::Friday});
    QCOMPARE(checked(), (RestDays{Qt::Monday, Qt::Friday}));
}

// Supplies main() with a QApplication, which has to exist before the first widget. The include
// below belongs in this file because the Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
