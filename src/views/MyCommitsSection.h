#pragma once

#include <QWidget>

class AppSettings;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Switch;

// The general tab's section on whose commits count: the "only my commits" switch and the list
// of the user's emails besides git's user.email, with a line to add one. Every change is stored
// and refreshes the figures when it changes what counts.
class MyCommitsSection : public QWidget {
    Q_OBJECT

public:
    explicit MyCommitsSection(AppSettings& settings, QWidget* parent = nullptr);

    // The text an added email is stored as: trimmed; empty when it cannot be added (blank, or
    // one the list holds already).
    static QString emailToAdd(const QString& typed, const QStringList& emails);

private:
    void showEmails();
    void addTypedEmail();
    void removeEmail(const QString& email);
    void storeEmails(const QStringList& emails);

    AppSettings& m_settings;
    Switch* m_only;
    QVBoxLayout* m_emailRows;
    QLineEdit* m_newEmail;
    QPushButton* m_add;
};
