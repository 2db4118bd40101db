#pragma once

#include "models/CommitDay.h"
#include "models/DayCounts.h"
#include "models/RepositoryStats.h"
#include "views/FolderOpener.h"
#include "views/StackButton.h"
#include "views/Style.h"

#include <QDate>
#include <QList>
#include <QWidget>

class Clock;
class ElidedLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class RefreshProblems;
class StreakManager;
class SymbolButton;
class SymbolView;
class ToneLabel;
class YearHeatmapView;

// One label and value of the header's figures.
class StatRow : public QWidget {
    Q_OBJECT

public:
    explicit StatRow(const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value, Style::Tone valueColor);
    QString label() const;
    QString value() const;
    Style::Tone valueColor() const { return m_valueColor; }

private:
    ToneLabel* m_label;
    ToneLabel* m_value;
    Style::Tone m_valueColor = Style::Tone::Primary;
};

// The square of one day in the week strip, with the day's count on it.
class DaySquare : public QWidget {
    Q_OBJECT

public:
    DaySquare(qint64 commitCount, bool isRestDay, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(32, 32); }
    bool isRestDay() const { return m_isRestDay; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_commitCount;
    // Drawn with a dashed edge.
    bool m_isRestDay;
};

// The colour of the count on a day's square: black or white, whichever reads better on the
// square's shade as it shows over the window behind it.
QColor dayCountColor(qint64 commitCount, const QPalette& palette);

// One day of the week strip: weekday, shaded square (edged with dashes on a rest day), and a dot
// under today.
class DayColumn : public QWidget {
    Q_OBJECT

public:
    DayColumn(const CommitDay& day, bool isToday, bool isRestDay = false,
              QWidget* parent = nullptr);

    const CommitDay& day() const { return m_day; }
    bool isToday() const { return m_isToday; }
    void setIsToday(bool isToday);

    // The square's shade, opaque over the palette's window: each with commits at least 3:1
    // against it.
    static QColor colorForCount(qint64 count, const QPalette& palette);
    // The edge of a square without commits (dashed on a rest day), 3:1 against the window.
    static QColor edgeColor(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CommitDay m_day;
    bool m_isToday;
    // Keeps the dot's place in every column; only today's is drawn.
    QWidget* m_dot;
};

// One repository: a button that opens its folder (the dashboard does, when it is clicked), blue
// while the pointer is over it.
class RepoRow : public StackButton {
    Q_OBJECT

public:
    RepoRow(const RepositoryStats& repo, const Clock& clock, QWidget* parent = nullptr);

    const RepositoryStats& repo() const { return m_repo; }
    bool isHovering() const { return m_isHovering; }
    // "3 today", or when the repository has no commit today how long ago it had one.
    QString activityText() const;
    // Relative texts move on with the clock.
    void updateActivityText();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    RepositoryStats m_repo;
    const Clock& m_clock;
    bool m_isHovering = false;
    SymbolView* m_folder;
    ElidedLabel* m_name;
    ToneLabel* m_activity;
};

// The popup's content: the streak figures, the week strip or the year heat map, the
// repositories and a footer with the last update, refresh and settings. It shows only what the
// streak manager publishes and redraws on each of its changes. It is as tall as what it shows:
// every repository row up to the ten it lists, fewer within a height limit, whole rows always.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    // The week's width; the year view is wider.
    static constexpr int viewWidth = 300;
    static constexpr int maxShownRepositories = 10;

    DashboardView(StreakManager& streakManager, const Clock& clock, QWidget* parent = nullptr);

    // The most height the view may take (the screen's); 0 for none. The repository list then
    // shows as many whole rows as fit and scrolls a row at a time.
    void setHeightLimit(int pixels);
    int heightLimit() const { return m_heightLimit; }
    // Repository rows visible without scrolling.
    int visibleRepositoryRows() const { return m_visibleRows; }
    FolderOpener& folderOpener() { return m_folderOpener; }
    // Where the view learns which tracked folders the figures left out; none by default.
    void setRefreshProblems(const RefreshProblems* problems);

    // As wide as the section shown: the week's 300 pixels, or the whole year.
    QSize sizeHint() const override { return QSize(width(), QWidget::sizeHint().height()); }

    // Keeps "Updated ... ago" current; it runs only while the view is shown.
    const QTimer& updateTimer() const { return *m_updateTimer; }

Q_SIGNALS:
    void settingsRequested();
    // The empty list's way forward: a repository to add, chosen at once.
    void addRepositoryRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeWeekSection();
    QWidget* makeYearSection();
    QWidget* makeRepositoriesSection();
    QWidget* makeFooter();

    void updateHeader();
    void updateSections();
    void rebuildWeekStrip();
    void updateYear();
    void rebuildRepositories();
    void updateRefreshButton();
    void updateClockTexts();
    void fitRepositoryList();
    void snapToRow(int value);
    void showRowMessage(const QString& text);
    void updateSkipped();
    int yearWidth() const;

    StreakManager& m_streakManager;
    const Clock& m_clock;
    QDate m_shownDay;
    QTimer* m_updateTimer;
    FolderOpener m_folderOpener;
    int m_heightLimit = 0;
    int m_visibleRows = 0;
    int m_rowPitch = 0;

    SymbolView* m_flame = nullptr;
    QLabel* m_streakNumber = nullptr;
    // "+ 2 machines": the other machines of the shared folder that count.
    QLabel* m_otherMachines = nullptr;
    StatRow* m_longest = nullptr;
    StatRow* m_thisWeek = nullptr;
    StatRow* m_repos = nullptr;
    StatRow* m_today = nullptr;

    QWidget* m_weekSection = nullptr;
    QWidget* m_weekStrip = nullptr;
    QWidget* m_showYear = nullptr;

    QWidget* m_yearSection = nullptr;
    YearHeatmapView* m_heatmap = nullptr;
    QLabel* m_yearCommits = nullptr;
    QLabel* m_yearActiveDays = nullptr;

    QWidget* m_repositoriesSection = nullptr;
    QWidget* m_repositoriesDivider = nullptr;
    QLabel* m_overflow = nullptr;
    QLabel* m_noRepositories = nullptr;
    QPushButton* m_addRepositories = nullptr;
    QScrollArea* m_repositoriesScroll = nullptr;
    QVBoxLayout* m_repositoryRows = nullptr;
    ToneLabel* m_rowMessage = nullptr;
    ToneLabel* m_skipped = nullptr;
    const RefreshProblems* m_problems = nullptr;

    QLabel* m_updated = nullptr;
    SymbolButton* m_refresh = nullptr;
    SymbolButton* m_settings = nullptr;
};
