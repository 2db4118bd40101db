/*
 * Lets the user switch author filtering on and edit the list of emails that count as theirs. The
 * settings hold the only copy of that list: adding and removing both pass a changed list to
 * storeEmails(), and the rows follow when myEmailsChanged leads to showEmails(), which rebuilds
 * them all. emailToAdd() decides both whether the Add button is enabled and what is added, so the
 * two cannot disagree.
 */
#include "views/MyCommitsSection.h"

#include "models/AppSettings.h"
#include "views/PanelSurface.h"
#include "views/Style.h"
#include "views/Switch.h"
#include "views/Symbols.h"
#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 14;

} // namespace

MyCommitsSection::MyCommitsSection(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_only(new Switch(tr("Only count my commits")))
    , m_emailRows(new QVBoxLayout)
    , m_newEmail(new QLineEdit)
    , m_add(new QPushButton(tr("Add"))) {
    const QString header = tr("Authors");
    setAccessibleName(header);
    auto* title = new ToneLabel(header, Style::Tone::Secondary);
    title->setFont(
        Style::font(Style::TextStyle::Headline, Style::font(Style::TextStyle::Caption, font())));
    m_only->setToolTip(tr("Count only commits whose author email is yours"));
    auto* explanation =
        new ToneLabel(tr("The email of your git configuration (user.email) counts as yours, and "
                         "so do these:"),
                      Style::Tone::Secondary);
    explanation->setFont(Style::font(Style::TextStyle::Caption, font()));
    explanation->setWordWrap(true);
    m_newEmail->setPlaceholderText(tr("name@example.com"));
    m_newEmail->setAccessibleName(tr("Email to add"));
    m_add->setAccessibleName(tr("Add email"));
    m_add->setEnabled(false);

    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_newEmail, 1);
    addRow->addWidget(m_add);
    m_emailRows->setContentsMargins(0, 0, 0, 0);
    m_emailRows->setSpacing(0);

    auto* panel = new PanelSurface(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(10, 6, 10, 8);
    rows->addWidget(m_only);
    rows->addWidget(explanation);
    // Nested in the panel's layout, so rows that showEmails() adds later become children of the
    // panel.
    rows->addLayout(m_emailRows);
    rows->addLayout(addRow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(panel);

    // The manager counts again after either change.
    connect(m_only, &Switch::toggled, this,
            [this](bool only) { m_settings.setOnlyMyCommits(only); });
    // Blocked, so that showing a stored value does not write it again through toggled.
    connect(&m_settings, &AppSettings::onlyMyCommitsChanged, this, [this] {
        const QSignalBlocker blocker(m_only);
        m_only->setChecked(m_settings.onlyMyCommits());
    });
    connect(&m_settings, &AppSettings::myEmailsChanged, this, &MyCommitsSection::showEmails);
    connect(m_newEmail, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_add->setEnabled(!emailToAdd(text, m_settings.myEmails()).isEmpty());
    });
    // Return reaches addTypedEmail() even while the Add button is disabled, so that method checks
    // the text itself.
    connect(m_newEmail, &QLineEdit::returnPressed, this, &MyCommitsSection::addTypedEmail);
    connect(m_add, &QPushButton::clicked, this, &MyCommitsSection::addTypedEmail);

    {
        // toggled is already connected, and an unblocked first fill would call the setter.
        const QSignalBlocker blocker(m_only);
        m_only->setChecked(m_settings.onlyMyCommits());
    }
    showEmails();
}

// Gives the trimmed text, or an empty string when there is nothing to add. "  me  " becomes "me",
// and yields nothing once the list holds "me"; case matters, so "Me" is still new.
QString MyCommitsSection::emailToAdd(const QString& typed, const QStringList& emails) {
    const QString email = typed.trimmed();
    return email.isEmpty() || emails.contains(email) ? QString() : email;
}

void MyCommitsSection::showEmails() {
    // Later: the row whose button asked for this is still in its click.
    while (QLayoutItem* item = m_emailRows->takeAt(0)) {
        // takeAt() removes only the layout's entry, so the widget has to be hidden and deleted
        // separately. m_emailRows must hold nothing but widgets, as widget() is null for a spacer
        // or a nested layout.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    const QStringList emails = m_settings.myEmails();
    for (const QString& email : emails) {
        auto* row = new QWidget;
        auto* label = new ElidedLabel(Qt::ElideMiddle, Style::Tone::Primary, row);
        label->setFullText(email);
        auto* remove = new QToolButton(row);
        const QString removeText = tr("Remove %1").arg(email);
        remove->setAccessibleName(removeText);
        setPlainToolTip(remove, removeText);
        remove->setAutoRaise(true);
        remove->setIconSize(QSize(symbolSize, symbolSize));
        remove->setCursor(Qt::PointingHandCursor);
        Symbols::setIcon(remove, QStringLiteral("trash"), Style::Tone::Red);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->addWidget(label, 1);
        layout->addWidget(remove);
        // The email is captured by value, because the list the loop runs over is gone by the time
        // the button is clicked.
        connect(remove, &QToolButton::clicked, this, [this, email] { removeEmail(email); });
        m_emailRows->addWidget(row);
    }
    // A changed list can change the answer for text already typed: with "me" in the field,
    // removing "me" from the list makes it possible to add it again.
    m_add->setEnabled(!emailToAdd(m_newEmail->text(), emails).isEmpty());
}

void MyCommitsSection::addTypedEmail() {
    const QString email = emailToAdd(m_newEmail->text(), m_settings.myEmails());
    if (email.isEmpty())
        return;
    // email is a copy and survives this. Clearing first means that the rebuild set off by storing
    // finds an empty field and leaves the Add button disabled.
    m_newEmail->clear();
    storeEmails(m_settings.myEmails() << email);
}

// Every equal entry goes, so an email stored twice disappears with one click. The row itself stays
// until the settings report the change.
void MyCommitsSection::removeEmail(const QString& email) {
    QStringList emails = m_settings.myEmails();
    emails.removeAll(email);
    storeEmails(emails);
}

void MyCommitsSection::storeEmails(const QStringList& emails) {
    m_settings.setMyEmails(emails);
}
