#pragma once

#include "views/Style.h"

#include <QString>
#include <QWidget>

// One of our symbols drawn in a tone at a fixed size, sharp at any pixel ratio.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(QString name, int size, Style::Tone tone, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    Style::Tone tone() const { return m_tone; }
    void setName(const QString& name);
    void setTone(Style::Tone tone);

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    Style::Tone m_tone;
};
