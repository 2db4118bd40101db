#pragma once

#include <QByteArray>

struct StatusSnapshot;

// `tallowick status --waybar`: one JSON line for the custom modules of status bars (waybar,
// polybar through a script): the streak as text, the popup header's figures as tooltip, and a
// class that says whether today is committed, at risk or without a streak.
namespace WaybarReport {

struct Figures {
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    qint64 totalCommitsThisWeek = 0;
    qint64 repositoryCount = 0;
    bool hasCommittedToday = false;

    static Figures of(const StatusSnapshot& figures);
};

// "committed", "at-risk" or "none".
QByteArray state(const Figures& figures);
// One compact JSON object and a line feed.
QByteArray json(const Figures& figures, bool showIcon);

} // namespace WaybarReport
