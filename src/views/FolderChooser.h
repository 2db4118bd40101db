#pragma once

#include <QString>

#include <optional>

class QWidget;

// Asks the user for one folder. The settings tabs go through this, so tests can answer without
// a modal dialog.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // Blocks until answered. The message says what the folder is for, acceptLabel names the
    // confirming button; parent is the window the chooser belongs to (may be null). The chosen
    // folder's path, or none when the user cancelled.
    virtual std::optional<QString> chooseFolder(const QString& message, const QString& acceptLabel,
                                                QWidget* parent) = 0;
};
