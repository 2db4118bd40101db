/*
 * Shows the tracked repositories and passes the user's edits on to AppSettings. A changed list
 * comes back through trackedRepositoriesChanged, and updateList then shows it anew from the
 * settings. The message and the scan's progress belong to the tab alone: setValidationError and
 * setScanning store them, and updateState brings the widgets in line. Adding and scanning first
 * ask for a folder, then run on as coroutines that may outlive the tab, so they test a QPointer
 * before they touch it again.
 */
#include "views/RepositoriesTab.h"

#include "git/GitService.h"
#include "models/AppSettings.h"
#include "streak/RefreshProblems.h"
#include "streak/StreakManager.h"
#include "views/BusyIndicator.h"
#include "views/EmptyStateView.h"
#include "views/FolderChooser.h"
#include "views/Symbols.h"
#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// "Auto": blue text on a pale blue capsule.
class CapsuleBadge : public ToneLabel {
public:
    CapsuleBadge(const QString& text, QWidget* parent)
        : ToneLabel(text, Style::Tone::Blue, parent) {
        setFont(Style::font(Style::TextStyle::Caption2, font()));
        setContentsMargins(4, 1, 4, 1);
        // Fixed both ways, so that the layout keeps the capsule at the size of its text.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The capsule goes down first and the base class draws the text over it.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::withOpacity(Style::Tone::Blue, 0.2, palette()));
        // Half a pixel in on each side keeps the smoothed edge inside the widget: 30 by 16 becomes
        // 29 by 15, with a corner radius of 7.5.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        // Ended before the base class paints, as a widget takes one active painter at a time.
        painter.end();
        ToneLabel::paintEvent(event);
    }
};

// The found paths that are not tracked yet, in the order found and each once: with /a tracked, /a,
// /b, /b gives /b. Entries that are switched off count as tracked too. Paths are compared as text,
// so two spellings of one folder count as two.
QStringList untracked(const QList<TrackedRepository>& tracked, const QStringList& found) {
    QStringList result;
    for (const QString& path : found) {
        const bool known =
            result.contains(path) ||
            std::any_of(tracked.cbegin(), tracked.cend(),
                        [&](const TrackedRepository& entry) { return entry.path == path; });
        if (!known)
            result.append(path);
    }
    return result;
}

} // namespace

RepositoryRow::RepositoryRow(const TrackedRepository& repository, QWidget* parent)
    : EntryRow(parent)
    , m_badge(new CapsuleBadge(tr("Auto"), this))
    , m_problem(new ElidedLabel(Qt::ElideRight, Style::Tone::Secondary, this)) {
    m_problem->setFont(Style::font(Style::TextStyle::Caption, font()));
    m_problem->hide();
    addToTitle(m_badge);
    addLine(m_problem);
    // Last, as it needs the badge to be in place.
    setRepository(repository);
}

void RepositoryRow::setRepository(const TrackedRepository& repository) {
    m_repository = repository;
    showEntry(repository.name, repository.path, repository.isEnabled,
              tr("Track %1").arg(repository.name));
    m_badge->setVisible(repository.isAutoDiscovered);
    if (repository.isAutoDiscovered) {
        // Removed, it stays out of later scans; the watched folders tab lets it in again.
        const QString remove =
            tr("Remove %1; scans of watched folders will leave it out").arg(repository.name);
        setPlainToolTip(deleteButton(), remove);
    }
}

void RepositoryRow::setProblem(const QString& text) {
    m_problem->setFullText(text);
    m_problem->setVisible(!text.isEmpty());
}

// Members are initialised in the order the header declares them. m_body has to stay ahead of
// m_list and m_empty, and m_progressLine ahead of m_progressText, as they are passed on as
// parents.
RepositoriesTab::RepositoriesTab(AppSettings& settings, StreakManager& streakManager,
                                 RefreshProblems& refreshProblems, GitService& gitService,
                                 FolderChooser& folderChooser, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_streakManager(streakManager)
    , m_gitService(gitService)
    , m_folderChooser(folderChooser)
    , m_problems(refreshProblems)
    , m_count(new ToneLabel(Style::Tone::Secondary, this))
    , m_body(new QStackedWidget(this))
    , m_list(new ListPanel(m_body))
    , m_empty(new EmptyStateView(QStringLiteral("folder.badge.plus"), tr("No Repositories"),
                                 tr("Add git repositories to track your commit streak"),
                                 tr("Add Repository"), m_body))
    , m_addButton(new QPushButton(tr("Add Repository"), this))
    , m_scanButton(new QPushButton(tr("Scan Folder"), this))
    , m_refreshButton(new QPushButton(tr("Refresh Now"), this))
    , m_progressLine(new QWidget(this))
    , m_progressText(new ToneLabel(Style::Tone::Secondary, m_progressLine))
    , m_message(new ToneLabel(Style::Tone::Red, this)) {
    auto* heading = new ToneLabel(tr("Tracked Repositories"), Style::Tone::Primary, this);
    heading->setFont(Style::font(Style::TextStyle::Headline, font()));
    m_count->setFont(Style::font(Style::TextStyle::Caption, font()));
    auto* header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_count);

    m_list->setAccessibleName(tr("Tracked Repositories"));
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_scanButton);
    buttons->addStretch(1);
    buttons->addWidget(m_refreshButton);

    // The indicator at 0.7 of a regular one.
    auto* indicator = new BusyIndicator(qRound(0.7 * 20), m_progressLine);
    indicator->setAccessibleName(tr("Scanning"));
    m_progressText->setFont(Style::font(Style::TextStyle::Caption, font()));
    auto* progress = new QHBoxLayout(m_progressLine);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(indicator);
    progress->addWidget(m_progressText);
    progress->addStretch(1);

    m_message->setFont(Style::font(Style::TextStyle::Caption, font()));
    m_message->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_progressLine);
    layout->addWidget(m_message);

    connect(m_addButton, &QPushButton::clicked, this, &RepositoriesTab::addRepository);
    connect(m_empty, &EmptyStateView::actionTriggered, this, &RepositoriesTab::addRepository);
    connect(m_scanButton, &QPushButton::clicked, this, &RepositoriesTab::scanFolder);
    connect(m_refreshButton, &QPushButton::clicked, &m_streakManager, &StreakManager::startRefresh);
    connect(&m_settings, &AppSettings::trackedRepositoriesChanged, this,
            &RepositoriesTab::updateList);
    // Rows also show why a repository was left out, which can change while the list itself stays
    // the same.
    connect(&m_problems, &RefreshProblems::changed, this, &RepositoriesTab::updateList);
    // Rows are built as the list scrolls; the keyboard reaches them in order all the same.
    connect(m_list, &ListPanel::rowsAdded, this,
            [this](qsizetype first) { updateTabOrder(first); });

    Symbols::setIcon(m_addButton, QStringLiteral("plus"), Style::Tone::Primary);
    Symbols::setIcon(m_scanButton, QStringLiteral("folder.badge.gearshape"), Style::Tone::Primary);
    // No signal has come yet, so both are called once by hand; updateState also hides the progress
    // line and the message, which start without content.
    updateList();
    updateState();
}

// No path means that nothing was chosen, and any earlier message stays. The tab may be gone when
// chooseFolder returns, so self is tested before a member is used.
void RepositoriesTab::addRepository() {
    QPointer<RepositoriesTab> self(this);
    const std::optional<QString> path =
        m_folderChooser.chooseFolder(tr("Select a git repository folder"), tr("Add"), window());
    if (!self || !path)
        return;
    // Runs on by itself; the task handle is not needed.
    checkAndAdd(*path);
}

// The path is taken by value, as a reference could dangle once the coroutine is suspended. The
// settings are bound to a local for a like reason: after co_await, m_settings could be reached
// only through a tab that may no longer exist. The repository is added even then; just the message
// is dropped.
QCoro::Task<> RepositoriesTab::checkAndAdd(QString path) {
    QPointer<RepositoriesTab> self(this);
    AppSettings& settings = m_settings;
    auto check = m_gitService.isGitRepository(path);
    const bool isRepository = co_await check;
    if (!isRepository) {
        if (self)
            setValidationError(tr("Selected folder is not a git repository"));
        co_return;
    }
    // The manager refreshes the repository it adds.
    settings.addRepository(path, false);
    if (self)
        setValidationError(std::nullopt);
}

void RepositoriesTab::scanFolder() {
    QPointer<RepositoriesTab> self(this);
    const std::optional<QString> path = m_folderChooser.chooseFolder(
        tr("Select a folder to scan for git repositories"), tr("Scan"), window());
    if (!self || !path)
        return;
    // Set before the coroutine starts, because it runs at once up to its first real wait. Were it
    // to finish without waiting, a later call here would leave the tab scanning for good. It also
    // disables the scan button, so that a second scan cannot be started from it meanwhile.
    setScanning(true, tr("Scanning..."));
    setValidationError(std::nullopt);
    scanAndAdd(*path);
}

// Looks for candidates, lets git check them one after another, then adds the new ones together.
// All it needs after a wait is in its own locals, so the scan completes and stores its result even
// when the tab is closed halfway.
QCoro::Task<> RepositoriesTab::scanAndAdd(QString path) {
    QPointer<RepositoriesTab> self(this);
    AppSettings& settings = m_settings;
    GitService& git = m_gitService;
    auto scan = git.scanForRepositories(path, scanDepth);
    // A folder that does not answer yields nothing, as an empty one does.
    const std::optional<QStringList> searched = co_await scan;
    const QStringList candidates = searched.value_or(QStringList());
    // A folder with a .git entry that git does not take for a repository (a broken HEAD, a
    // stray file) would only be skipped by every refresh.
    QStringList found;
    for (const QString& candidate : candidates) {
        auto check = git.isGitRepository(candidate);
        if (co_await check)
            found.append(candidate);
    }
    // The list is read after the last wait, not at the start: a repository the user added while
    // the scan ran is then taken as tracked.
    const QStringList added = untracked(settings.trackedRepositories(), found);
    // One assignment for the whole scan: every assignment saves the settings file.
    if (!added.isEmpty())
        settings.addRepositories(added, false);
    // Scanning ends here whether or not anything was found. Three found and all of them tracked
    // gives "Found 3 repos, all already tracked"; none found gives the other message; with at
    // least one added, an older message goes away.
    if (self) {
        setScanning(false, std::nullopt);
        if (found.isEmpty())
            setValidationError(tr("No git repositories found in selected folder"));
        else if (added.isEmpty())
            setValidationError(tr("Found %1 repos, all already tracked").arg(found.size()));
        else
            setValidationError(std::nullopt);
    }
}

void RepositoriesTab::setValidationError(std::optional<QString> text) {
    m_validationError = std::move(text);
    updateState();
}

// Both values are stored before updateState runs, as the progress line depends on the two
// together.
void RepositoriesTab::setScanning(bool scanning, std::optional<QString> progress) {
    m_isScanning = scanning;
    m_scanProgress = std::move(progress);
    updateState();
}

// The list from the settings is a copy and find points into it, so the change takes effect only
// when the whole list is assigned back. When the key no longer matches an entry, nothing is
// written.
void RepositoriesTab::writeEnabled(const ListPanel::Key& key, bool enabled) {
    // The row stands for the key-th entry with its id: change that element, assign the list.
    QList<TrackedRepository> repositories = m_settings.trackedRepositories();
    if (TrackedRepository* repository = ListPanel::find(repositories, key)) {
        repository->isEnabled = enabled;
        m_settings.setTrackedRepositories(repositories);
    }
}

// The first function makes a row for a key and connects it, the second fills a row with its
// current entry and problem. Keeping the two apart lets a row that exists take new values without
// being connected again.
void RepositoriesTab::updateList() {
    const QList<TrackedRepository> repositories = m_settings.trackedRepositories();
    m_list->setRecords<RepositoryRow>(
        repositories,
        [this](const TrackedRepository& repository, const ListPanel::Key& key) {
            auto* row = new RepositoryRow(repository, m_list);
            // The key is captured by value, since the parameter is a reference that need not
            // outlive this call.
            connect(row, &RepositoryRow::enabledEdited, this,
                    [this, key](bool enabled) { writeEnabled(key, enabled); });
            // The row is asked when the button is pressed: setRepository may have given it a newer
            // entry since it was made.
            connect(row, &RepositoryRow::deleteRequested, this,
                    [this, row] { m_settings.removeRepository(row->repository()); });
            return row;
        },
        [this](RepositoryRow* row, const TrackedRepository& repository) {
            row->setRepository(repository);
            row->setProblem(m_problems.problemFor(repository.path));
        });
    m_count->setText(tr("%1 repos").arg(repositories.size()));
    // The cast gives both branches one type; the two widget pointers have no common type of their
    // own.
    m_body->setCurrentWidget(repositories.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    m_refreshButton->setVisible(!repositories.isEmpty());
    updateTabOrder();
}

// Derives the widgets from the stored state and reads nothing back from them, so it can be called
// after any change. The texts are set even when their lines are hidden, which clears the old ones.
void RepositoriesTab::updateState() {
    m_scanButton->setEnabled(!m_isScanning);
    m_progressLine->setVisible(m_isScanning && m_scanProgress.has_value());
    m_progressText->setText(m_scanProgress.value_or(QString()));
    m_message->setVisible(m_validationError.has_value());
    m_message->setText(m_validationError.value_or(QString()));
}

void RepositoriesTab::updateTabOrder(qsizetype fromRow) {
    // Rows are made after the buttons; put them first, in the order they are shown.
    const QList<QWidget*> rows = m_list->rows();
    QList<QWidget*> chain;
    // Starts one row early to tie the new rows to the last old one: from row 20, the chain begins
    // with row 19, whose delete button then leads to the box of row 20. From row 0 it stays at 0.
    for (qsizetype i = std::max<qsizetype>(fromRow - 1, 0); i < rows.size(); ++i) {
        // The cast holds because updateList fills this list with RepositoryRow alone.
        auto* row = static_cast<RepositoryRow*>(rows[i]);
        chain << row->enabledBox() << row->deleteButton();
    }
    // The buttons are linked again each time, as the last row before them may be a new one. Hidden
    // ones may stay in the chain: Qt passes over them.
    chain << m_empty->actionButton() << m_addButton << m_scanButton << m_refreshButton;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}
