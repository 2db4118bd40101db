#pragma once

#include <QAbstractButton>
#include <QString>

// A plain, borderless button showing only a symbol in the primary colour; its accessible name
// says what it does. Disabled, it is drawn at half opacity.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, int size, const QString& accessibleName,
                 QWidget* parent = nullptr);

    // What the button is drawn at: 0.5 while disabled, else 1.
    qreal opacity() const { return isEnabled() ? 1.0 : 0.5; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
};
