#pragma once

#include "tray/TrayPresenter.h"
#include "tray/XEmbedTray.h"

#include <QMenu>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

class QAction;

// The tray icon: the icon with its number and tooltip, and the context menu. It passes the
// user's choices on and decides nothing itself. Create it only once a tray host exists: Qt
// picks its tray protocol for good at the first tray icon.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);

    void apply(const TrayState& state);
    const TrayState& state() const { return m_state; }
    void show();
    // Empty where the tray host does not tell (StatusNotifierItem).
    QRect geometry() const;

    QMenu& menu() { return m_menu; }

Q_SIGNALS:
    void clicked();
    void openRequested();
    void refreshRequested();
    void settingsRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void redraw();

    // Before the icon, which refers to it and so must go first.
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    TrayState m_state;
    TrayColorWatcher m_panelColors;
};
