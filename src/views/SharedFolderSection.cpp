/*
 * Lets the user share the streak through a folder and shows what went wrong when it was last read.
 * The folder in the settings is the one source of truth: sharing is on exactly when it is not
 * empty, and showFolder derives the switch and the text from it. Problems come separately, from
 * the streak manager's shared folder, each time lastReadChanged is sent.
 */
#include "views/SharedFolderSection.h"

#include "models/AppSettings.h"
#include "platform/PrintableText.h"
#include "streak/StreakManager.h"
#include "views/FolderChooser.h"
#include "views/PanelSurface.h"
#include "views/Style.h"
#include "views/Switch.h"
#include "views/ToneLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SharedFolderSection::SharedFolderSection(AppSettings& settings, StreakManager& streakManager,
                                         FolderChooser& folderChooser, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_streakManager(streakManager)
    , m_folderChooser(folderChooser)
    , m_share(new Switch(tr("Share my streak across machines")))
    , m_folder(new ToneLabel(QString(), Style::Tone::Secondary))
    , m_choose(new QPushButton(tr("Choose…")))
    , m_problems(new ToneLabel(QString(), Style::Tone::Orange)) {
    const QString header = tr("Machines");
    setAccessibleName(header);
    auto* title = new ToneLabel(header, Style::Tone::Secondary);
    title->setFont(
        Style::font(Style::TextStyle::Headline, Style::font(Style::TextStyle::Caption, font())));
    const QFont caption = Style::font(Style::TextStyle::Caption, font());
    m_folder->setFont(caption);
    m_folder->setObjectName(QStringLiteral("sharedFolder"));
    // Plain text, as a path may hold characters that would otherwise be read as markup. The same
    // goes for the file names in the problems below.
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setWordWrap(true);
    m_choose->setAccessibleName(tr("Choose shared folder"));
    m_problems->setFont(caption);
    m_problems->setObjectName(QStringLiteral("sharedFolderProblems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);

    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(m_share, 1);
    switchRow->addWidget(m_choose);
    auto* panel = new PanelSurface(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(10, 6, 10, 8);
    rows->setSpacing(2);
    rows->addLayout(switchRow);
    rows->addWidget(m_folder);
    rows->addWidget(m_problems);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(panel);

    // Off forgets the folder; on asks for one if none is set. showFolder then corrects the switch:
    // when the user picks nothing, the setting is still empty and the switch goes back to off.
    connect(m_share, &Switch::toggled, this, [this](bool share) {
        if (!share)
            m_settings.setSharedFolder(QString());
        else if (m_settings.sharedFolder().isEmpty())
            chooseFolder();
        showFolder();
    });
    connect(m_choose, &QPushButton::clicked, this, &SharedFolderSection::chooseFolder);
    connect(&m_settings, &AppSettings::sharedFolderChanged, this, &SharedFolderSection::showFolder);
    connect(&m_streakManager.sharedFolder(), &SharedFolder::lastReadChanged, this,
            &SharedFolderSection::showProblems);
    showFolder();
    showProblems();
}

QString SharedFolderSection::folderText() const {
    const QString folder = m_settings.sharedFolder();
    return folder.isEmpty()
               ? tr("A synced folder: only dates and commit counts are written there")
               : tr("Only dates and commit counts are written to %1").arg(printableText(folder));
}

// One line for each problem, the folder's own first: a folder problem and two skipped files give
// three lines. With nothing to tell, the text is empty and showProblems hides the label.
QString SharedFolderSection::problemsText() const {
    const SharedFolderRead& read = m_streakManager.sharedFolder().lastRead();
    QStringList words;
    if (read.problem)
        words.append(tr("The folder: %1").arg(*read.problem));
    for (const SharedFolderRead::Skipped& file : read.skipped)
        words.append(tr("Not counted: %1 (%2)").arg(printableText(file.fileName), file.reason));
    return words.join(QLatin1Char('\n'));
}

// Serves both the button and the switch. Without a choice the stored folder stays as it was, so a
// cancelled change does not end the sharing.
void SharedFolderSection::chooseFolder() {
    const std::optional<QString> path = m_folderChooser.chooseFolder(
        tr("Choose a folder your machines sync"), tr("Share"), window());
    if (path && !path->isEmpty())
        m_settings.setSharedFolder(*path);
    showFolder();
}

void SharedFolderSection::showFolder() {
    const bool sharing = !m_settings.sharedFolder().isEmpty();
    {
        // Without the blocker, setting the switch here would run its toggled handler as if the
        // user had moved it. The block ends with these braces, so later clicks are heard again.
        const QSignalBlocker blocker(m_share);
        m_share->setChecked(sharing);
    }
    m_folder->setText(folderText());
    m_folder->setAccessibleName(folderText());
    m_choose->setEnabled(true);
}

void SharedFolderSection::showProblems() {
    const QString text = problemsText();
    m_problems->setText(text);
    m_problems->setVisible(!text.isEmpty());
}
