#include "views/FileDialogFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>

std::optional<QString> FileDialogFolderChooser::chooseFolder(const QString& message,
                                                             const QString& acceptLabel,
                                                             QWidget* parent) {
    // Owned by the parent, which may be destroyed while the dialog runs. It opens at home, not in
    // whatever folder the program happened to be started from.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, message, QDir::homePath());
    const auto cleanup = qScopeGuard([&] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    const int answer = dialog->exec();
    if (!dialog || answer != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}
