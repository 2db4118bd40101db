/*
 * Builds a column of symbol, title, description and button once, in the constructor, and passes
 * clicks on the button on as actionTriggered, leaving the action itself to the receiver.
 */
#include "views/EmptyStateView.h"

#include "views/SymbolView.h"
#include "views/ToneLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 36;

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title,
                               const QString& description, const QString& actionText,
                               QWidget* parent)
    : QWidget(parent)
    , m_action(new QPushButton(actionText, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* symbolView = new SymbolView(symbol, symbolSize, Style::Tone::Secondary, this);
    // Gives assistive tools the title as the name of the symbol.
    symbolView->setAccessibleName(title);
    auto* titleLabel = new ToneLabel(title, Style::Tone::Primary, this);
    titleLabel->setFont(Style::font(Style::TextStyle::Title, font()));
    auto* descriptionLabel = new ToneLabel(description, Style::Tone::Secondary, this);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // This stretch and the equal one at the end share the spare height, which keeps the column in
    // the vertical middle.
    layout->addStretch(1);
    layout->addWidget(symbolView, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
    // Added without an alignment so that the label gets the full width to wrap in; its text is
    // centred by the label itself.
    layout->addWidget(descriptionLabel);
    layout->addSpacing(6);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_action, &QPushButton::clicked, this, &EmptyStateView::actionTriggered);
}
