#pragma once

#include <QAbstractButton>

class QHBoxLayout;

// A plain button whose face is a row of other widgets (texts, symbols, spacers). The widgets
// pass clicks through to the button, so the whole row is one control.
class StackButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit StackButton(QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    // Adds a widget to the face; it takes no clicks of its own.
    void addToFace(QWidget* widget);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
};
