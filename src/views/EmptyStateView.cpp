#include "views/EmptyStateView.h"

#include "views/Symbols.h"
#include "views/ToneLabel.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 36;

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title,
                               const QString& description, const QString& actionText,
                               QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolLabel(new QLabel(this))
    , m_action(new QPushButton(actionText, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* titleLabel = new ToneLabel(title, Appearance::Tone::Primary, this);
    titleLabel->setFont(Appearance::title(font()));
    auto* descriptionLabel = new ToneLabel(description, Appearance::Tone::Secondary, this);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setAlignment(Qt::AlignHCenter);
    m_symbolLabel->setAccessibleName(title);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(m_symbolLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
    layout->addWidget(descriptionLabel);
    layout->addSpacing(6);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_action, &QPushButton::clicked, this, &EmptyStateView::actionTriggered);
    paintSymbol();
}

void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void EmptyStateView::paintSymbol() {
    const QColor color = Appearance::color(palette(), Appearance::Tone::Secondary);
    m_symbolLabel->setPixmap(
        Symbols::icon(m_symbol, color).pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
}
