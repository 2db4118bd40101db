/*
 * Builds the common frame of a list row, which derived rows fill through showEntry and extend with
 * widgets of their own. Three nested layouts hold it: the title line sits in the text column, and
 * that column sits between the switch and the delete button. User actions pass straight on as the
 * row's signals, and the row keeps no copy of the entry beyond what its widgets show.
 */
#include "views/EntryRow.h"

#include "views/Symbols.h"
#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 16;

} // namespace

EntryRow::EntryRow(QWidget* parent)
    : QWidget(parent)
    , m_enabled(new QCheckBox(this))
    , m_name(new ElidedLabel(Qt::ElideRight, Style::Tone::Primary, this))
    , m_path(new ElidedLabel(Qt::ElideMiddle, Style::Tone::Secondary, this))
    , m_delete(new QToolButton(this))
    , m_title(new QHBoxLayout)
    , m_text(new QVBoxLayout)
    , m_row(new QHBoxLayout(this)) {
    m_name->setFont(Style::medium(font()));
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_path->setFont(Style::font(Style::TextStyle::Caption, font()));
    m_delete->setAutoRaise(true);
    m_delete->setIconSize(QSize(symbolSize, symbolSize));
    m_delete->setCursor(Qt::PointingHandCursor);
    Symbols::setIcon(m_delete, QStringLiteral("trash"), Style::Tone::Red);

    m_title->setSpacing(4);
    m_title->addWidget(m_name);
    // The stretch takes the spare width and must stay last, since addToTitle inserts relative to
    // it.
    m_title->addStretch(1);
    m_text->setSpacing(2);
    m_text->addLayout(m_title);
    m_text->addWidget(m_path);
    m_row->setContentsMargins(0, 4, 0, 4);
    m_row->addWidget(m_enabled);
    m_row->addLayout(m_text, 1);
    m_row->addWidget(m_delete);

    connect(m_enabled, &QCheckBox::toggled, this, &EntryRow::enabledEdited);
    connect(m_delete, &QToolButton::clicked, this, &EntryRow::deleteRequested);
}

void EntryRow::showEntry(const QString& name, const QString& path, bool isEnabled,
                         const QString& enabledName) {
    {
        // The switch's toggled signal is forwarded as enabledEdited, so without the blocker
        // filling the row would look like an edit by the user.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(isEnabled);
    }
    m_enabled->setAccessibleName(enabledName);
    m_name->setFullText(name);
    m_path->setFullText(path);
    const QString remove = tr("Remove %1").arg(name);
    m_delete->setAccessibleName(remove);
    setPlainToolTip(m_delete, remove);
}

void EntryRow::addToTitle(QWidget* widget) {
    // Goes in just before the closing stretch: with only name and stretch the count is 2, so the
    // first widget lands at index 1, and later ones follow it in call order.
    m_title->insertWidget(m_title->count() - 1, widget);
    // Screen readers go by the order of the children, not the layout's: before the path.
    if (widget->parentWidget() == this)
        widget->stackUnder(m_path);
}

void EntryRow::addLine(QWidget* widget) {
    m_text->addWidget(widget);
}

void EntryRow::addControl(QWidget* widget) {
    // The last item is the delete button, so controls line up before it in the order they were
    // added.
    m_row->insertWidget(m_row->count() - 1, widget);
}
