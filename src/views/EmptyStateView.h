#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

// What a list shows while it has nothing in it: a symbol, a title, a line of help and one action,
// centred in all the space it is given.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description,
                   const QString& actionText, QWidget* parent = nullptr);

    QPushButton* actionButton() const { return m_action; }

Q_SIGNALS:
    void actionTriggered();

private:
    QPushButton* m_action;
};
