#include "views/ToneLabel.h"
#include "views/ViewAccessibility.h"

#include <QEvent>
#include <QFontMetrics>

#include <cmath>

ToneLabel::ToneLabel(Style::Tone tone, QWidget* parent)
    : QLabel(parent)
    , m_tone(tone) {
    setTextFormat(Qt::PlainText);
    // Inside a button or a list a label would take the button's or the list's text colour.
    setForegroundRole(QPalette::WindowText);
    applyTone();
}

ToneLabel::ToneLabel(const QString& text, Style::Tone tone, QWidget* parent)
    : ToneLabel(tone, parent) {
    setText(text);
}

void ToneLabel::setTone(Style::Tone tone) {
    m_tone = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::FontChange)
        applyTone();
}

void ToneLabel::applyTone() {
    // Derived from what the parent shows, not from our own (already tinted) text colour; made
    // dark or light enough to read there.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : palette();
    const QColor wanted = Style::textColor(m_tone, inherited,
                                           Style::isSmallText(font()) ? Style::smallTextContrast
                                                                      : Style::textContrast);
    QPalette tinted = palette();
    if (tinted.color(QPalette::Active, QPalette::WindowText) == wanted &&
        tinted.color(QPalette::Inactive, QPalette::WindowText) == wanted)
        return;
    tinted.setColor(QPalette::Active, QPalette::WindowText, wanted);
    tinted.setColor(QPalette::Inactive, QPalette::WindowText, wanted);
    setPalette(tinted);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, Style::Tone tone, QWidget* parent)
    : ToneLabel(tone, parent)
    , m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    // One line: a newline in a folder name must not open a second one.
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    if (line == m_fullText)
        return;
    m_fullText = line;
    setAccessibleName(m_fullText);
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, ToneLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up with a pixel to spare: elidedText() shortens a text that only just fits.
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.horizontalAdvance(m_fullText))) + 1;
    return QSize(width + contentsMargins().left() + contentsMargins().right(),
                 ToneLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ToneLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    ToneLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
    setText(shown);
    setPlainToolTip(this, shown == m_fullText ? QString() : m_fullText);
}
