#pragma once

#include "views/Style.h"

#include <QLabel>

// A plain-text label in one of the shared tones. Text never reads as markup: names and paths
// come from the file system. The colour follows the surrounding palette when it changes.
class ToneLabel : public QLabel {
    Q_OBJECT

public:
    explicit ToneLabel(Style::Tone tone = Style::Tone::Primary, QWidget* parent = nullptr);
    ToneLabel(const QString& text, Style::Tone tone, QWidget* parent = nullptr);

    Style::Tone tone() const { return m_tone; }
    void setTone(Style::Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    Style::Tone m_tone;
};

// One line that shortens itself to its width, keeping the full text for tooltips and screen
// readers.
class ElidedLabel : public ToneLabel {
    Q_OBJECT

public:
    ElidedLabel(Qt::TextElideMode mode, Style::Tone tone, QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    QString m_fullText;
};
