#pragma once

#include "models/WatchedFolder.h"
#include "views/EntryRow.h"
#include "views/ListPanel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppSettings;
class EmptyStateView;
class FolderChooser;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class StreakManager;
class Switch;
class ToneLabel;

// One watched folder: its switch, name, path, search depth (titled "Depth") and delete button.
class WatchedFolderRow : public EntryRow {
    Q_OBJECT

public:
    // The order here is the order in the picker. A record may hold another depth, for which the
    // picker stays blank.
    static constexpr int depthChoices[] = {2, 3, 5, 10};

    explicit WatchedFolderRow(const WatchedFolder& folder, QWidget* parent = nullptr);

    const WatchedFolder& folder() const { return m_folder; }
    void setFolder(const WatchedFolder& folder);

    QComboBox* depthPicker() const { return m_depth; }

Q_SIGNALS:
    void maxDepthEdited(int maxDepth);

private:
    // The record last passed to the constructor or setFolder, not an edit still on its way.
    WatchedFolder m_folder;
    QComboBox* m_depth;
};

// The second tab: the folders automatic discovery searches, the switch for the automatic runs,
// a run at once, and what the latest run found.
class WatchedFoldersTab : public QWidget {
    Q_OBJECT

public:
    // Being one of the row's depthChoices, it shows as selected in a newly added row.
    static constexpr int newFolderDepth = 5;
    static constexpr int discoveredShown = 3;

    WatchedFoldersTab(AppSettings& settings, StreakManager& streakManager,
                      FolderChooser& folderChooser, QWidget* parent = nullptr);

    std::optional<QString> validationError() const { return m_validationError; }
    // One per ignored repository, in the settings' order.
    const QList<QPushButton*>& letInButtons() const { return m_letInButtons; }
    // Hides the red message line, as when the tab is new.
    void clearMessage() { setValidationError(std::nullopt); }

private:
    void addWatchedFolder();
    void scanNow();
    void setValidationError(std::optional<QString> text);
    // The edit runs at most once and before the call returns, on a copy of the stored record.
    void writeFolder(const ListPanel::Key& key, const std::function<void(WatchedFolder&)>& edit);

    void updateList();
    void updateScanState();
    void updateLastScan();
    void updateDiscovered();
    void updateIgnored();
    void letIn(const QString& path);
    // From this row on; the rows before keep their order.
    void updateTabOrder(qsizetype fromRow = 0);

    // Held by reference, so all three objects have to outlive the tab.
    AppSettings& m_settings;
    StreakManager& m_streakManager;
    FolderChooser& m_folderChooser;

    std::optional<QString> m_validationError;

    Switch* m_autoDiscover;
    QStackedWidget* m_body;
    ListPanel* m_list;
    EmptyStateView* m_empty;
    QPushButton* m_addButton;
    QWidget* m_scanning;
    QPushButton* m_scanButton;
    ToneLabel* m_lastScan;
    QWidget* m_discovered;
    QVBoxLayout* m_discoveredLines;
    // Discovered repositories the user removed, each with its way back in.
    QWidget* m_ignored;
    QVBoxLayout* m_ignoredLines;
    QList<QPushButton*> m_letInButtons;
    ToneLabel* m_message;
};
