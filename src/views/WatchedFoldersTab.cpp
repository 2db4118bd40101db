/*
 * Shows the watched folders from AppSettings and lets the user edit them, start a discovery run
 * and see what the latest run found. Edits and button presses go to AppSettings or StreakManager,
 * and their change signals lead back to the update methods, which read the current state afresh.
 * The constructor builds the widgets, connects these signals and then calls the update methods
 * once for the first state. The list, the ignored lines and the buttons share one keyboard order,
 * so rebuilding the list or the ignored lines ends by linking that order again.
 */
#include "views/WatchedFoldersTab.h"

#include "models/AppSettings.h"
#include "models/PathNames.h"
#include "platform/LocaleTexts.h"
#include "streak/StreakManager.h"
#include "views/BusyIndicator.h"
#include "views/EmptyStateView.h"
#include "views/FolderChooser.h"
#include "views/Switch.h"
#include "views/Symbols.h"
#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int depthPickerWidth = 60;

// Takes items from the front until takeAt gives null, so an empty layout is simply left alone.
// Only widgets directly in the layout are removed; a nested layout has to be passed in by itself,
// as updateIgnored does. deleteLater lets a button that is still handling its own click finish
// before it goes.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // A layout item does not own its widget, so deleting the item alone would leave the widget
        // on screen under its parent.
        delete item;
    }
}

} // namespace

// The picker is filled before setFolder runs, because setFolder looks the folder's depth up among
// its items.
WatchedFolderRow::WatchedFolderRow(const WatchedFolder& folder, QWidget* parent)
    : EntryRow(parent)
    , m_depth(new QComboBox(this)) {
    // The number is stored as item data beside its text, so lookup and editing work on the int and
    // not on the displayed string.
    for (int depth : depthChoices)
        m_depth->addItem(QString::number(depth), depth);
    m_depth->setFixedWidth(depthPickerWidth);
    m_depth->setToolTip(tr("Max folder depth to scan"));
    // The picker's title, beside it as a form row has it; its accessible name says which folder.
    auto* title = new ToneLabel(tr("Depth"), Style::Tone::Secondary, this);
    title->setFont(Style::font(Style::TextStyle::Caption, font()));
    title->setBuddy(m_depth);
    title->setToolTip(m_depth->toolTip());
    addControl(title);
    addControl(m_depth);
    // activated comes only from a choice by the user, so showing a stored depth through setFolder
    // is not reported as an edit.
    connect(m_depth, &QComboBox::activated, this,
            [this](int index) { Q_EMIT maxDepthEdited(m_depth->itemData(index).toInt()); });
    setFolder(folder);
}

// Serves both a new row and one that is kept when the list changes. The stored copy is what
// folder() returns, so the delete handler gets the record as last shown.
void WatchedFolderRow::setFolder(const WatchedFolder& folder) {
    m_folder = folder;
    showEntry(folder.name, folder.path, folder.isEnabled, tr("Search %1").arg(folder.name));
    {
        // A depth written by hand that is not a choice shows no choice, as it holds none.
        const QSignalBlocker blocker(m_depth);
        // findData gives -1 for a depth that is not offered, and index -1 clears the picker: 5
        // selects index 2, while 4 selects nothing.
        m_depth->setCurrentIndex(m_depth->findData(folder.maxDepth));
    }
    m_depth->setAccessibleName(tr("Depth for %1").arg(folder.name));
}

// The initialiser order follows the member declarations: m_body exists before the two pages made
// inside it, and m_ignored before the layout set on it.
WatchedFoldersTab::WatchedFoldersTab(AppSettings& settings, StreakManager& streakManager,
                                     FolderChooser& folderChooser, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_streakManager(streakManager)
    , m_folderChooser(folderChooser)
    , m_autoDiscover(new Switch(tr("Auto-discover repos"), Switch::Size::Small, this))
    , m_body(new QStackedWidget(this))
    , m_list(new ListPanel(m_body))
    , m_empty(new EmptyStateView(QStringLiteral("folder.badge.gearshape"), tr("No Watched Folders"),
                                 tr("Add folders to automatically discover new git repositories"),
                                 tr("Add Folder"), m_body))
    , m_addButton(new QPushButton(tr("Add Folder"), this))
    , m_scanning(new QWidget(this))
    , m_scanButton(new QPushButton(tr("Scan Now"), this))
    , m_lastScan(new ToneLabel(Style::Tone::Secondary, this))
    , m_discovered(new QWidget(this))
    , m_discoveredLines(new QVBoxLayout)
    , m_ignored(new QWidget(this))
    , m_ignoredLines(new QVBoxLayout(m_ignored))
    , m_message(new ToneLabel(Style::Tone::Red, this)) {
    auto* heading = new ToneLabel(tr("Watched Folders"), Style::Tone::Primary, this);
    heading->setFont(Style::font(Style::TextStyle::Headline, font()));
    auto* header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_autoDiscover);

    auto* description =
        new ToneLabel(tr("Automatically find and track git repositories in these folders"),
                      Style::Tone::Secondary, this);
    description->setFont(Style::font(Style::TextStyle::Caption, font()));
    description->setWordWrap(true);

    m_list->setAccessibleName(tr("Watched Folders"));
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The indicator at 0.7 of a regular one.
    auto* indicator = new BusyIndicator(qRound(0.7 * 20), m_scanning);
    indicator->setAccessibleName(tr("Scanning"));
    auto* scanningText = new ToneLabel(tr("Scanning..."), Style::Tone::Secondary, m_scanning);
    scanningText->setFont(Style::font(Style::TextStyle::Caption, font()));
    auto* scanning = new QHBoxLayout(m_scanning);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(4);
    scanning->addWidget(indicator);
    scanning->addWidget(scanningText);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addStretch(1);
    buttons->addWidget(m_scanning);
    buttons->addWidget(m_scanButton);

    m_lastScan->setFont(Style::font(Style::TextStyle::Caption, font()));
    auto* discovered = new QVBoxLayout(m_discovered);
    discovered->setContentsMargins(0, 0, 0, 0);
    discovered->setSpacing(4);
    auto* discoveredTitle =
        new ToneLabel(tr("Recently discovered:"), Style::Tone::Secondary, m_discovered);
    discoveredTitle->setFont(Style::font(Style::TextStyle::Caption, font()));
    discovered->addWidget(discoveredTitle);
    m_discoveredLines->setSpacing(4);
    // This layout was created without a parent; adding it here hands it to the block's layout. It
    // is kept apart from the title so that updateDiscovered can empty it completely.
    discovered->addLayout(m_discoveredLines);

    m_ignoredLines->setContentsMargins(0, 0, 0, 0);
    m_ignoredLines->setSpacing(4);
    auto* ignoredTitle =
        new ToneLabel(tr("Removed, left out of scans:"), Style::Tone::Secondary, m_ignored);
    ignoredTitle->setFont(Style::font(Style::TextStyle::Caption, font()));
    // The title must stay item 0 of this layout, since updateIgnored removes everything from index
    // 1 on.
    m_ignoredLines->addWidget(ignoredTitle);

    m_message->setFont(Style::font(Style::TextStyle::Caption, font()));
    m_message->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(description);
    // The stretch of 1 gives the list or empty page the spare height, so the lines below keep
    // their natural size.
    layout->addWidget(m_body, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_lastScan);
    layout->addWidget(m_discovered);
    layout->addWidget(m_ignored);
    layout->addWidget(m_message);

    // The switch writes to the settings here, and the next connection carries changes the other
    // way.
    connect(m_autoDiscover, &Switch::toggled, &m_settings, &AppSettings::setAutoDiscoveryEnabled);
    connect(&m_settings, &AppSettings::autoDiscoveryEnabledChanged, this, [this] {
        // Without the blocker, showing a changed setting would fire toggled and write the value
        // back to the settings.
        const QSignalBlocker blocker(m_autoDiscover);
        m_autoDiscover->setChecked(m_settings.autoDiscoveryEnabled());
    });
    connect(m_addButton, &QPushButton::clicked, this, &WatchedFoldersTab::addWatchedFolder);
    connect(m_empty, &EmptyStateView::actionTriggered, this, &WatchedFoldersTab::addWatchedFolder);
    connect(m_scanButton, &QPushButton::clicked, this, &WatchedFoldersTab::scanNow);
    connect(&m_settings, &AppSettings::watchedFoldersChanged, this, &WatchedFoldersTab::updateList);
    // Rows are built as the list scrolls; the keyboard reaches them in order all the same.
    connect(m_list, &ListPanel::rowsAdded, this,
            [this](qsizetype first) { updateTabOrder(first); });
    connect(&m_settings, &AppSettings::lastAutoDiscoveryScanChanged, this,
            &WatchedFoldersTab::updateLastScan);
    // A run can start or end outside this tab, so the busy display follows the manager's signal
    // and not the button press.
    connect(&m_streakManager, &StreakManager::isScanningChanged, this,
            &WatchedFoldersTab::updateScanState);
    connect(&m_streakManager, &StreakManager::lastDiscoveredReposChanged, this,
            &WatchedFoldersTab::updateDiscovered);
    connect(&m_settings, &AppSettings::ignoredRepositoriesChanged, this,
            &WatchedFoldersTab::updateIgnored);

    // The signals report only later changes, so the first state is read here. The scan state needs
    // no call of its own, as updateList refreshes it.
    m_autoDiscover->setChecked(m_settings.autoDiscoveryEnabled());
    Symbols::setIcon(m_addButton, QStringLiteral("plus"), Style::Tone::Primary);
    updateList();
    updateLastScan();
    updateDiscovered();
    updateIgnored();
    setValidationError(std::nullopt);
}

// Asks for a folder, refuses one that is already listed, and otherwise adds it and starts a run at
// once. A cancelled choice changes nothing, not even an error that is already showing.
void WatchedFoldersTab::addWatchedFolder() {
    // The tab may be destroyed while the chooser is open. The guarded pointer then turns null, and
    // the check after the call returns before any member is touched.
    QPointer<WatchedFoldersTab> self(this);
    const std::optional<QString> path = m_folderChooser.chooseFolder(
        tr("Select a folder to watch for git repositories"), tr("Watch"), window());
    if (!self || !path)
        return;
    // Read after the choice is made, so folders added while the chooser was open count as well.
    const QList<WatchedFolder> folders = m_settings.watchedFolders();
    // Paths are compared as exact strings, so two spellings of one folder count as different.
    const bool watched =
        std::any_of(folders.cbegin(), folders.cend(),
                    [&](const WatchedFolder& folder) { return folder.path == *path; });
    if (watched) {
        setValidationError(tr("This folder is already being watched"));
        return;
    }
    // The starting depth of 5 is one of the row's depthChoices, so the new row's picker has a
    // matching item to show.
    m_settings.addWatchedFolder(*path, newFolderDepth);
    // Clears an error left by an earlier attempt, now that this one has succeeded.
    setValidationError(std::nullopt);
    scanNow();
}

// Shared by the scan button, adding a folder and letting a repository in again. It only requests
// the run; progress and results arrive through the manager's signals.
void WatchedFoldersTab::scanNow() {
    // The run belongs to the manager and goes on if this window closes.
    m_streakManager.forceAutoDiscovery();
}

// The parameter is moved into the member, so the label is set from the member and not from the
// emptied parameter. No value hides the line and clears its text.
void WatchedFoldersTab::setValidationError(std::optional<QString> text) {
    m_validationError = std::move(text);
    m_message->setVisible(m_validationError.has_value());
    m_message->setText(m_validationError.value_or(QString()));
}

// Edits one record in a copy of the current list and stores the whole list again. Reading the list
// at this moment keeps changes made to other folders since the row was built. If the key finds no
// record, nothing is written.
void WatchedFoldersTab::writeFolder(const ListPanel::Key& key,
                                    const std::function<void(WatchedFolder&)>& edit) {
    QList<WatchedFolder> folders = m_settings.watchedFolders();
    if (WatchedFolder* folder = ListPanel::find(folders, key)) {
        edit(*folder);
        m_settings.setWatchedFolders(folders);
    }
}

// Gives the list two functions: one builds a row and connects it, the other puts a new record into
// an existing row. Connections are made only in the first, so refreshing a row does not double
// them.
void WatchedFoldersTab::updateList() {
    const QList<WatchedFolder> folders = m_settings.watchedFolders();
    m_list->setRecords<WatchedFolderRow>(
        folders,
        [this](const WatchedFolder& folder, const ListPanel::Key& key) {
            auto* row = new WatchedFolderRow(folder, m_list);
            // The key is captured by value and looked up at each edit, so the handler does not
            // depend on the record or position the row started with.
            connect(row, &WatchedFolderRow::enabledEdited, this, [this, key](bool enabled) {
                writeFolder(key, [enabled](WatchedFolder& edited) { edited.isEnabled = enabled; });
            });
            connect(row, &WatchedFolderRow::maxDepthEdited, this, [this, key](int depth) {
                writeFolder(key, [depth](WatchedFolder& edited) { edited.maxDepth = depth; });
            });
            // Reads the row's folder at the time of the click, so a record refreshed since the row
            // was built is the one removed. The row is the sender, so it exists whenever this
            // handler runs.
            connect(row, &WatchedFolderRow::deleteRequested, this,
                    [this, row] { m_settings.removeWatchedFolder(row->folder()); });
            return row;
        },
        [](WatchedFolderRow* row, const WatchedFolder& folder) { row->setFolder(folder); });
    // The cast gives both branches one pointer type, as the two page classes do not convert to
    // each other.
    m_body->setCurrentWidget(folders.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    // The scan button also depends on whether there are folders, so a change of the list has to
    // refresh it.
    updateScanState();
    updateTabOrder();
}

// While scanning, the indicator replaces the button. When idle, the button shows only if there is
// a folder to search, so with an empty list neither is visible.
void WatchedFoldersTab::updateScanState() {
    const bool scanning = m_streakManager.isScanning();
    m_scanning->setVisible(scanning);
    m_scanButton->setVisible(!scanning && !m_settings.watchedFolders().isEmpty());
}

// An invalid time means there is no scan to report, and the line is hidden. Otherwise the time is
// converted to the local zone and shown without its date.
void WatchedFoldersTab::updateLastScan() {
    const QDateTime last = m_settings.lastAutoDiscoveryScan();
    m_lastScan->setVisible(last.isValid());
    if (last.isValid()) {
        const QString time = minuteTimeText(last.toLocalTime().time());
        m_lastScan->setText(tr("Last scan: %1").arg(time));
    }
}

// Makes the lines anew from the latest result. With discoveredShown at 3, five paths give three
// lines and "...and 2 more", while exactly three give no extra line.
void WatchedFoldersTab::updateDiscovered() {
    const QStringList paths = m_streakManager.lastDiscoveredRepos();
    clearLayout(m_discoveredLines);
    for (const QString& path : paths.mid(0, discoveredShown)) {
        auto* line = new ToneLabel(tr("+ %1").arg(lastPathComponent(path)), Style::Tone::Green,
                                   m_discovered);
        line->setFont(Style::font(Style::TextStyle::Caption, font()));
        // The line shows only the last path component, so the tooltip tells apart repositories of
        // the same name.
        setPlainToolTip(line, path);
        m_discoveredLines->addWidget(line);
    }
    if (paths.size() > discoveredShown) {
        auto* more = new ToneLabel(tr("...and %1 more").arg(paths.size() - discoveredShown),
                                   Style::Tone::Secondary, m_discovered);
        more->setFont(Style::font(Style::TextStyle::Caption, font()));
        m_discoveredLines->addWidget(more);
    }
    m_discovered->setVisible(!paths.isEmpty());
}

void WatchedFoldersTab::updateIgnored() {
    // The title stays; the lines under it are made anew.
    while (m_ignoredLines->count() > 1) {
        QLayoutItem* item = m_ignoredLines->takeAt(1);
        // Each entry is a nested row layout. Its label and button belong to m_ignored and would
        // outlive the layout, so they are removed first.
        if (QLayout* line = item->layout())
            clearLayout(line);
        delete item;
    }
    // The old buttons are about to be deleted; dropping them here keeps them out of the keyboard
    // order linked below.
    m_letInButtons.clear();
    const QStringList paths = m_settings.ignoredRepositories();
    for (const QString& path : paths) {
        const QString name = lastPathComponent(path);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* label = new ToneLabel(name, Style::Tone::Secondary, m_ignored);
        label->setFont(Style::font(Style::TextStyle::Caption, font()));
        setPlainToolTip(label, path);
        auto* button = new QPushButton(tr("Let In Again"), m_ignored);
        button->setFont(Style::font(Style::TextStyle::Caption, font()));
        button->setAccessibleName(tr("Let %1 in again").arg(name));
        button->setAccessibleDescription(path);
        // The handler keeps its own copy of the path, since letting it in may rebuild these lines
        // while the click is still being handled.
        connect(button, &QPushButton::clicked, this, [this, path] { letIn(path); });
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(button);
        m_ignoredLines->addLayout(line);
        m_letInButtons.append(button);
    }
    m_ignored->setVisible(!paths.isEmpty());
    updateTabOrder();
}

// The path leaves the ignored list before the run is requested, so that the run no longer has to
// leave it out.
void WatchedFoldersTab::letIn(const QString& path) {
    m_settings.stopIgnoring(path);
    // Found again at once rather than at the next automatic run.
    scanNow();
}

// Builds one chain of controls in visual order and links each to the next. With fromRow 0 it
// starts at the switch in the header; with 20 it starts at row 19, so the first new row is joined
// to the one before it.
void WatchedFoldersTab::updateTabOrder(qsizetype fromRow) {
    const QList<QWidget*> rows = m_list->rows();
    QList<QWidget*> chain;
    if (fromRow == 0)
        chain << m_autoDiscover;
    for (qsizetype i = std::max<qsizetype>(fromRow - 1, 0); i < rows.size(); ++i) {
        // The cast relies on updateList, which fills this list with WatchedFolderRow objects only.
        auto* row = static_cast<WatchedFolderRow*>(rows[i]);
        chain << row->enabledBox() << row->depthPicker() << row->deleteButton();
    }
    // The controls after the list are linked again on every call, because new rows come between
    // the last old row and them.
    chain << m_empty->actionButton() << m_addButton << m_scanButton;
    for (QPushButton* button : std::as_const(m_letInButtons))
        chain << button;
    // setTabOrder places the second widget right after the first, so the pairs must be linked from
    // front to back.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}
