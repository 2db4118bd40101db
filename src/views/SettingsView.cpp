/*
 * Builds the settings window around its three tabs, sizes it and brings it to the front on
 * request. The constructor sets the minimum size first and then opens at defaultSize, cut to the
 * screen. present clears old messages before a hidden window is shown, and changeEvent repaints
 * the tab icons when the palette changes.
 */
#include "views/SettingsView.h"

#include "views/GeneralTab.h"
#include "views/RepositoriesTab.h"
#include "views/Symbols.h"
#include "views/ViewAccessibility.h"
#include "views/WatchedFoldersTab.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What a window has, but for the maximise button.
constexpr Qt::WindowFlags windowHints = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                        Qt::WindowCloseButtonHint;

} // namespace

SettingsView::SettingsView(AppSettings& settings, StreakManager& streakManager,
                           RefreshProblems& refreshProblems, GitService& gitService,
                           LaunchAtLogin& launchAtLogin, FolderChooser& folderChooser,
                           QWidget* parent)
    : QWidget(parent, windowHints)
    , m_tabs(new QTabWidget(this))
    , m_repositories(
          new RepositoriesTab(settings, streakManager, refreshProblems, gitService, folderChooser))
    , m_watchedFolders(new WatchedFoldersTab(settings, streakManager, folderChooser))
    , m_general(new GeneralTab(settings, launchAtLogin, streakManager, folderChooser)) {
    installViewAccessibility();
    setWindowTitle(tr("Tallowick Settings"));
    // The pages are made without a parent; addTab gives them one. paintSymbols sets the icons by
    // index, so its numbers have to follow this order.
    m_tabs->addTab(m_repositories, tr("Repositories"));
    m_tabs->addTab(m_watchedFolders, tr("Auto-Discover"));
    m_tabs->addTab(m_general, tr("General"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_tabs);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    paintSymbols();

    setMinimumSize(
        layout->minimumSize().expandedTo(QSize(minimumWindowWidth, minimumWindowHeight)));
    QSize size = defaultSize();
    // At most nine tenths of the free screen: 1000 pixels leave 900. Without a screen there is no
    // limit, and the minimum size wins over it in the end.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size.expandedTo(minimumSize()));
}

QSize SettingsView::defaultSize() const {
    // What the tab widget adds around its pages (the tab bar, the frame), and the margins.
    int tallestPage = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        tallestPage = std::max(tallestPage, m_tabs->widget(i)->sizeHint().height());
    const QMargins margins = layout()->contentsMargins();
    // With a hint of 500 for the tabs, a tallest page of 460 and margins of 6 and 6, the
    // surroundings take 40 + 12 = 52; a general tab of 600 then gives 652.
    const int chrome = m_tabs->sizeHint().height() - tallestPage + margins.top() + margins.bottom();
    return QSize(windowWidth, chrome + m_general->fittingHeight()).expandedTo(minimumSize());
}

void SettingsView::present() {
    // A minimised window still counts as visible to Qt, so its messages stay.
    if (!isVisible()) {
        // Opened again: what the tabs said last time is over.
        m_repositories->clearMessage();
        m_watchedFolders->clearMessage();
    }
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are drawn in a fixed colour and would keep the old one after a change of theme.
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}

void SettingsView::paintSymbols() {
    const QColor color = palette().color(QPalette::WindowText);
    m_tabs->setTabIcon(0, Symbols::icon(QStringLiteral("folder"), color));
    m_tabs->setTabIcon(1, Symbols::icon(QStringLiteral("eye"), color));
    m_tabs->setTabIcon(2, Symbols::icon(QStringLiteral("gear"), color));
}
