#pragma once

#include <QWidget>

class ElidedLabel;
class QCheckBox;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// A row of a settings list: the entry's switch, its name over its path (shortened in the
// middle), room for more, and a delete button. Edits leave as signals; the tab writes them into
// its list.
class EntryRow : public QWidget {
    Q_OBJECT

public:
    QCheckBox* enabledBox() const { return m_enabled; }
    QToolButton* deleteButton() const { return m_delete; }

Q_SIGNALS:
    void enabledEdited(bool enabled);
    void deleteRequested();

protected:
    explicit EntryRow(QWidget* parent);

    // The switch follows without a signal: only the user edits.
    void showEntry(const QString& name, const QString& path, bool isEnabled,
                   const QString& enabledName);
    // Beside the name, and read right after it.
    void addToTitle(QWidget* widget);
    // Under the path.
    void addLine(QWidget* widget);
    // Before the delete button.
    void addControl(QWidget* widget);

private:
    QCheckBox* m_enabled;
    ElidedLabel* m_name;
    ElidedLabel* m_path;
    QToolButton* m_delete;
    QHBoxLayout* m_title;
    QVBoxLayout* m_text;
    QHBoxLayout* m_row;
};
