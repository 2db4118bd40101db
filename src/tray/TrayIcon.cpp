#include "tray/TrayIcon.h"

#include "tray/TrayIconPainter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPalette>

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent) {
    // Filled up front: a StatusNotifierItem host draws the menu itself from what it holds now.
    // Some hosts never deliver a left click, so the menu opens the popup too.
    connect(m_menu.addAction(QStringLiteral("&Open Tallowick")), &QAction::triggered, this,
            &TrayIcon::openRequested);
    // Mnemonics, not shortcuts: a key without a modifier means nothing outside the open menu,
    // where the underlined letter already works.
    connect(m_menu.addAction(QStringLiteral("&Refresh")), &QAction::triggered, this,
            &TrayIcon::refreshRequested);
    connect(m_menu.addAction(QStringLiteral("&Settings\u2026")), &QAction::triggered, this,
            &TrayIcon::settingsRequested);
    m_menu.addSeparator();
    connect(m_menu.addAction(QStringLiteral("&Quit Tallowick")), &QAction::triggered, this,
            &TrayIcon::quitRequested);
    m_icon.setContextMenu(&m_menu);

    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    // The outline symbol follows the palette's text colour, which can change while we run; every
    // widget hears of that, the menu too.
    m_menu.installEventFilter(this);
}

void TrayIcon::apply(const TrayState& state) {
    m_state = state;
    redraw();
}

void TrayIcon::show() {
    m_icon.show();
}

QRect TrayIcon::geometry() const {
    return m_icon.geometry();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_menu && event->type() == QEvent::ApplicationPaletteChange)
        redraw();
    return QObject::eventFilter(watched, event);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        Q_EMIT clicked();
}

void TrayIcon::redraw() {
    const QColor foreground = QApplication::palette().color(QPalette::WindowText);
    m_icon.setIcon(TrayIconPainter::icon(m_state, foreground));
    m_icon.setToolTip(m_state.toolTip);
}
