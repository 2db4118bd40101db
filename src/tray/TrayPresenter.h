#pragma once

#include <QString>
#include <QtGlobal>

// What the tray shows for one set of streak figures.
struct TrayState {
    enum class Tint {
        // The panel's text colour, so the symbol suits light and dark panels alike.
        Foreground,
        // Stays orange on any panel: today has a commit.
        Orange,
    };

    QString symbol;
    Tint tint = Tint::Foreground;
    // The number painted into the icon; 0 paints none.
    qint64 number = 0;
    QString toolTip;
    QString accessibleDescription;

    bool operator==(const TrayState&) const = default;
};

// A pure function of the figures, so what the tray shows is tested without a tray.
class TrayPresenter {
public:
    // nothingTracked: no repository is tracked (none added, or all switched off), as at the
    // first start; the tooltip then says so rather than give figures of nothing.
    static TrayState present(qint64 streak, bool isRefreshing, bool hasCommittedToday,
                             bool showStreakInMenuBar, bool nothingTracked = false);
};
