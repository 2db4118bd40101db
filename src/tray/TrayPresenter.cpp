/*
 * Turns streak figures into the tray's symbol, tint, number and texts. A running refresh is
 * answered first, and its state carries no figures. Otherwise the fields are chosen one by one
 * from the arguments, and the tooltip puts the name above one line of figures.
 */
#include "tray/TrayPresenter.h"

namespace {

QString figuresText(qint64 streak, bool hasCommittedToday) {
    const QString today = hasCommittedToday ? QStringLiteral("committed today")
                                            : QStringLiteral("no commit yet today");
    if (streak < 1)
        return QStringLiteral("No streak, %1").arg(today);
    return QStringLiteral("%1-day streak, %2").arg(streak).arg(today);
}

} // namespace

TrayState TrayPresenter::present(qint64 streak, bool isRefreshing, bool hasCommittedToday,
                                 bool showStreakInMenuBar, bool nothingTracked) {
    const QString name = QStringLiteral("Tallowick");
    TrayState state;
    if (isRefreshing) {
        state.symbol = QStringLiteral("arrow.triangle.2.circlepath");
        state.accessibleDescription = QStringLiteral("Syncing");
        state.toolTip = name + QStringLiteral("\nSyncing");
        return state;
    }
    state.symbol = hasCommittedToday ? QStringLiteral("flame.fill") : QStringLiteral("flame");
    state.tint = hasCommittedToday ? TrayState::Tint::Orange : TrayState::Tint::Foreground;
    // A streak of 12 gives 12 with the setting on and 0 with it off; a streak of 0 or less also
    // gives 0, so no number is painted.
    state.number = showStreakInMenuBar && streak >= 1 ? streak : 0;
    state.accessibleDescription = name;
    state.toolTip = name + QLatin1Char('\n') +
                    (nothingTracked ? QStringLiteral("No repositories tracked yet")
                                    : figuresText(streak, hasCommittedToday));
    return state;
}
