#include "views/SettingsView.h"

#include "views/GeneralTab.h"
#include "views/RepositoriesTab.h"
#include "views/Symbols.h"
#include "views/WatchedFoldersTab.h"

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(AppSettings& settings, StreakManager& streakManager,
                           RefreshProblems& refreshProblems, GitService& gitService,
                           LaunchAtLogin& launchAtLogin, FolderChooser& folderChooser,
                           QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget(this))
    , m_repositories(
          new RepositoriesTab(settings, streakManager, refreshProblems, gitService, folderChooser))
    , m_watchedFolders(new WatchedFoldersTab(settings, streakManager, folderChooser))
    , m_general(new GeneralTab(settings, launchAtLogin, streakManager)) {
    setWindowTitle(tr("Tallowick Settings"));
    setFixedSize(windowWidth, windowHeight);
    m_tabs->addTab(m_repositories, tr("Repositories"));
    m_tabs->addTab(m_watchedFolders, tr("Auto-Discover"));
    m_tabs->addTab(m_general, tr("General"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_tabs);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    paintSymbols();
}

void SettingsView::present() {
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}

void SettingsView::paintSymbols() {
    const QColor color = palette().color(QPalette::WindowText);
    m_tabs->setTabIcon(0, Symbols::icon(QStringLiteral("folder"), color));
    m_tabs->setTabIcon(1, Symbols::icon(QStringLiteral("eye"), color));
    m_tabs->setTabIcon(2, Symbols::icon(QStringLiteral("gear"), color));
}
