/*
 * Shows the current streak in a label, written once at construction and again on each
 * currentStreakChanged, and passes a click on the button on as settingsRequested. The
 * StreakManager is kept by reference and must outlive the widget.
 */
#include "app/DashboardPlaceholder.h"

#include "services/StreakManager.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DashboardPlaceholder::DashboardPlaceholder(StreakManager& streakManager, const Clock&,
                                           QWidget* parent)
    : QWidget(parent)
    , m_streakManager(streakManager)
    , m_streak(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Tallowick"), this));
    layout->addWidget(m_streak);
    layout->addStretch();
    auto* settings = new QPushButton(QStringLiteral("Settings"), this);
    layout->addWidget(settings);
    connect(settings, &QPushButton::clicked, this, &DashboardPlaceholder::settingsRequested);
    connect(&streakManager, &StreakManager::currentStreakChanged, this,
            &DashboardPlaceholder::showStreak);
    // The connection covers later changes only; without this call the label would start empty.
    showStreak();
}

void DashboardPlaceholder::showStreak() {
    m_streak->setText(QStringLiteral("%1 days").arg(m_streakManager.currentStreak()));
}
