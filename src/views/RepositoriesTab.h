#pragma once

#include "models/TrackedRepository.h"
#include "views/EntryRow.h"
#include "views/ListPanel.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class AppSettings;
class ElidedLabel;
class EmptyStateView;
class FolderChooser;
class GitService;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class RefreshProblems;
class StreakManager;
class ToneLabel;

// One tracked repository: its switch, name (with the "Auto" badge for discovered ones), path,
// why the last refresh left it out if it did, and its delete button.
class RepositoryRow : public EntryRow {
    Q_OBJECT

public:
    explicit RepositoryRow(const TrackedRepository& repository, QWidget* parent = nullptr);

    const TrackedRepository& repository() const { return m_repository; }
    void setRepository(const TrackedRepository& repository);
    // Empty hides the line.
    void setProblem(const QString& text);

private:
    TrackedRepository m_repository;
    QLabel* m_badge;
    ElidedLabel* m_problem;
};

// The first tab: the tracked repositories, added one at a time after a check or by scanning a
// folder tree, switched on and off and removed.
class RepositoriesTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int scanDepth = 5;

    RepositoriesTab(AppSettings& settings, StreakManager& streakManager,
                    RefreshProblems& refreshProblems, GitService& gitService,
                    FolderChooser& folderChooser, QWidget* parent = nullptr);

    std::optional<QString> validationError() const { return m_validationError; }
    // Hides the red message line, as when the tab is new.
    void clearMessage() { setValidationError(std::nullopt); }
    bool isScanning() const { return m_isScanning; }
    std::optional<QString> scanProgress() const { return m_scanProgress; }

    // Asks for a folder and adds it once git takes it for a repository.
    void addRepository();

private:
    void scanFolder();
    // The window stays responsive while git answers; the tab may be gone by then, the settings
    // and the refresh are not.
    QCoro::Task<> checkAndAdd(QString path);
    QCoro::Task<> scanAndAdd(QString path);

    void setValidationError(std::optional<QString> text);
    void setScanning(bool scanning, std::optional<QString> progress);
    void writeEnabled(const ListPanel::Key& key, bool enabled);

    void updateList();
    void updateState();
    // From this row on; the rows before keep their order.
    void updateTabOrder(qsizetype fromRow = 0);

    AppSettings& m_settings;
    StreakManager& m_streakManager;
    GitService& m_gitService;
    FolderChooser& m_folderChooser;
    RefreshProblems& m_problems;

    std::optional<QString> m_validationError;
    bool m_isScanning = false;
    std::optional<QString> m_scanProgress;

    ToneLabel* m_count;
    QStackedWidget* m_body;
    ListPanel* m_list;
    EmptyStateView* m_empty;
    QPushButton* m_addButton;
    QPushButton* m_scanButton;
    QPushButton* m_refreshButton;
    QWidget* m_progressLine;
    ToneLabel* m_progressText;
    ToneLabel* m_message;
};
