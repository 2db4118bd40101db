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
    // Where the tray names no colour, the outline symbol follows the palette's text colour,
    // which can change while we run; every widget hears of that, the menu too.
    m_menu.installEventFilter(this);
    connect(&m_panelColors, &TrayColorWatcher::textColorChanged, this, &TrayIcon::redraw);
}

void TrayIcon::apply(const TrayState& state) {
    m_state = state;
    {
        // Read again with every new state as well: a tray may change its colours unannounced.
        const QSignalBlocker quiet(m_panelColors);
        m_panelColors.update();
    }
    redraw();
}

void TrayIcon::show() {
    m_icon.show();
    // Docking selects the tray's events anew, without its colour changes.
    m_panelColors.update();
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
    const std::optional<QColor> panelText = m_panelColors.textColor();
    const TrayIconPainter::Colors colors =
        panelText ? TrayIconPainter::Colors::forPanel(*panelText)
                  : TrayIconPainter::Colors::forUnknownPanel(
                        QApplication::palette().color(QPalette::WindowText));
    m_icon.setIcon(TrayIconPainter::icon(m_state, colors));
    m_icon.setToolTip(m_state.toolTip);
}
