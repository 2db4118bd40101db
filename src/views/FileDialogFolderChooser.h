#pragma once

#include "views/FolderChooser.h"

// The folder chooser of the running application: a modal QFileDialog in directory mode. The
// dialog has no message line, so the message becomes its title.
class FileDialogFolderChooser : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString& message, const QString& acceptLabel,
                                        QWidget* parent) override;
};
