/*
 * Builds a scrolling settings form and keeps its controls and the stored values in step in both
 * directions. A control's signal goes to a setter, and the change signal that comes back makes a
 * show method read the value again and put it into the control with the control's signals blocked,
 * so the round trip ends there. The refresh interval takes one more step: intervalChanged() also
 * tells the StreakManager, judging by m_seenInterval whether the value is new. The constructor
 * makes the connections first and fills the controls last.
 */
#include "views/GeneralTab.h"

#include "models/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "platform/LocaleTexts.h"
#include "streak/StreakManager.h"
#include "views/MyCommitsSection.h"
#include "views/PanelSurface.h"
#include "views/RestDaysPicker.h"
#include "views/SharedFolderSection.h"
#include "views/Switch.h"
#include "views/ToneLabel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A form section: its header above one row on a rounded panel.
class FormSection : public QWidget {
public:
    FormSection(const QString& header, QWidget* parent)
        : QWidget(parent)
        , m_row(new PanelSurface(this)) {
        auto* title = new ToneLabel(header, Style::Tone::Secondary, this);
        title->setFont(Style::font(Style::TextStyle::Headline,
                                   Style::font(Style::TextStyle::Caption, font())));
        m_rowLayout = new QHBoxLayout(m_row);
        m_rowLayout->setContentsMargins(10, 6, 10, 6);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(title);
        layout->addWidget(m_row);
        setAccessibleName(header);
    }

    // The layout belongs to the panel, so a control added through it becomes the panel's child;
    // callers can create controls without a parent.
    QHBoxLayout* row() const { return m_rowLayout; }

private:
    QWidget* m_row;
    QHBoxLayout* m_rowLayout = nullptr;
};

constexpr int sectionSpacing = 10;

// Without the blocker, toggled would send the value just read from the settings straight back to
// their setter. Signals flow again when the function returns.
void setCheckedQuietly(Switch* control, bool checked) {
    const QSignalBlocker blocker(control);
    control->setChecked(checked);
}

} // namespace

// QT_TR_NOOP only marks the texts for translation, since this table is set up before a translator
// can be installed; the constructor passes them through tr(). The seconds become each entry's item
// data, by which showInterval() finds it.
const GeneralTab::IntervalChoice GeneralTab::intervalChoices[5] = {
    {QT_TR_NOOP("Every minute"), 60},      {QT_TR_NOOP("Every 5 minutes"), 300},
    {QT_TR_NOOP("Every 15 minutes"), 900}, {QT_TR_NOOP("Every 30 minutes"), 1800},
    {QT_TR_NOOP("Every hour"), 3600},
};

// The three services and the folder chooser are held or passed on by reference, so they must
// outlive the tab. The controls start without a parent and get one when their section's layout
// takes them in.
GeneralTab::GeneralTab(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                       StreakManager& streakManager, FolderChooser& folderChooser, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_launchAtLogin(launchAtLogin)
    , m_streakManager(streakManager)
    , m_launch(new Switch(tr("Launch at login")))
    , m_showStreak(new Switch(tr("Show streak count in menu bar")))
    , m_remind(new Switch(tr("Remind me if streak is at risk")))
    , m_remindAt(new QTimeEdit)
    , m_interval(new QComboBox) {
    m_remind->setToolTip(tr("Get notified in the evening if you haven't committed today"));
    for (const IntervalChoice& choice : intervalChoices)
        m_interval->addItem(tr(choice.text), choice.seconds);
    auto* intervalLabel = new QLabel(tr("Check for new commits"));
    intervalLabel->setBuddy(m_interval);
    m_interval->setAccessibleName(intervalLabel->text());
    auto* remindAtLabel = new QLabel(tr("Remind me at"));
    remindAtLabel->setBuddy(m_remindAt);
    m_remindAt->setAccessibleName(remindAtLabel->text());
    // The user picks a minute; a locale's short format may still show seconds.
    m_remindAt->setDisplayFormat(minuteTimeFormat(QLocale()));

    // A form that scrolls rather than clips when fonts are large or the window small.
    auto* form = new QWidget;
    m_form = form;
    auto* sections = new QVBoxLayout(form);
    sections->setSpacing(sectionSpacing);
    const auto section = [&](const QString& header) {
        auto* widget = new FormSection(header, form);
        sections->addWidget(widget);
        return widget->row();
    };
    section(tr("Startup"))->addWidget(m_launch);
    section(tr("Display"))->addWidget(m_showStreak);
    QHBoxLayout* restDays = section(tr("Rest days"));
    auto* restDaysPicker = new RestDaysPicker(m_settings);
    restDaysPicker->setAccessibleName(tr("Rest days"));
    restDays->addWidget(restDaysPicker);
    restDays->addStretch(1);
    {
        // The time sits under its switch, in the same panel.
        auto* reminder = new QVBoxLayout;
        reminder->setSpacing(6);
        reminder->addWidget(m_remind);
        auto* at = new QHBoxLayout;
        at->addWidget(remindAtLabel);
        at->addStretch(1);
        at->addWidget(m_remindAt);
        reminder->addLayout(at);
        // Only here do the switch, the label and the time edit get a parent: adding the finished
        // layout to the row hands the widgets inside it to the panel.
        section(tr("Notifications"))->addLayout(reminder);
    }
    QHBoxLayout* refresh = section(tr("Refresh"));
    refresh->addWidget(intervalLabel);
    refresh->addStretch(1);
    refresh->addWidget(m_interval);
    QHBoxLayout* about = section(tr("About"));
    auto* versionLabel = new QLabel(tr("Version"));
    auto* version = new ToneLabel(QStringLiteral("1.0.0"), Style::Tone::Secondary);
    about->addWidget(versionLabel);
    about->addStretch(1);
    about->addWidget(version);
    sections->addWidget(new MyCommitsSection(m_settings, form));
    sections->addWidget(new SharedFolderSection(m_settings, m_streakManager, folderChooser, form));
    sections->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);
    // setWidget() turns filling on; the tab page shows through instead.
    form->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(m_launch, &Switch::toggled, &m_launchAtLogin, &LaunchAtLogin::setIsEnabled);
    connect(&m_launchAtLogin, &LaunchAtLogin::isEnabledChanged, this,
            &GeneralTab::showLaunchAtLogin);
    connect(m_showStreak, &Switch::toggled, &m_settings, &AppSettings::setShowStreakInMenuBar);
    connect(&m_settings, &AppSettings::showStreakInMenuBarChanged, this,
            [this] { setCheckedQuietly(m_showStreak, m_settings.showStreakInMenuBar()); });
    connect(m_remind, &Switch::toggled, &m_settings, &AppSettings::setNotifyOnStreakRisk);
    connect(&m_settings, &AppSettings::notifyOnStreakRiskChanged, this, &GeneralTab::showReminder);
    connect(m_remindAt, &QTimeEdit::timeChanged, &m_settings, &AppSettings::setReminderTime);
    connect(&m_settings, &AppSettings::reminderTimeChanged, this, &GeneralTab::showReminder);
    // activated comes only from the user's choice, not from setCurrentIndex(), so showInterval()
    // cannot trigger a write. The value is taken from the item data, so index 1 stores 300.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        m_settings.setRefreshInterval(m_interval->itemData(index).toDouble());
    });
    connect(&m_settings, &AppSettings::refreshIntervalChanged, this, &GeneralTab::intervalChanged);

    // The signals are already connected, so each fill has to block its control, or opening the tab
    // would write the settings back.
    showLaunchAtLogin();
    setCheckedQuietly(m_showStreak, m_settings.showStreakInMenuBar());
    showReminder();
    showInterval();
    m_seenInterval = m_settings.refreshInterval();
}

// Asks the form and not the scroll area, whose own size hint is capped. The outer layout has no
// margins and the scroll area no frame, so the form's height is the tab's.
int GeneralTab::fittingHeight() const {
    return m_form->sizeHint().height();
}

// Takes the current interval as seen. If it went from 60 to 300 while the tab was hidden,
// m_seenInterval becomes 300 here and the StreakManager is not called for that change.
void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_seenInterval = m_settings.refreshInterval();
    showInterval();
}

void GeneralTab::showLaunchAtLogin() {
    setCheckedQuietly(m_launch, m_launchAtLogin.isEnabled());
}

// Serves two signals, the reminder being switched and its time changing, so it refreshes both
// controls. The time edit keeps showing its time while it is disabled.
void GeneralTab::showReminder() {
    setCheckedQuietly(m_remind, m_settings.notifyOnStreakRisk());
    m_remindAt->setEnabled(m_settings.notifyOnStreakRisk());
    const QSignalBlocker blocker(m_remindAt);
    m_remindAt->setTime(m_settings.reminderTime());
}

// With 900 stored, findData() gives index 2; with 120 it gives -1, which leaves the box blank and
// the setting as it is.
void GeneralTab::showInterval() {
    const QSignalBlocker blocker(m_interval);
    // A stored interval that is none of the choices selects none.
    m_interval->setCurrentIndex(m_interval->findData(m_settings.refreshInterval()));
}

// The box is refreshed before the early return, so it is right even on a hidden tab. With 300 seen
// and 900 chosen, m_seenInterval becomes 900 and the StreakManager is told once; a repeated signal
// with 900 stops at the comparison.
void GeneralTab::intervalChanged() {
    showInterval();
    const double interval = m_settings.refreshInterval();
    if (!isVisible() || interval == m_seenInterval)
        return;
    m_seenInterval = interval;
    m_streakManager.updateRefreshInterval();
}
