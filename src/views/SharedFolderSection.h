#pragma once

#include <QWidget>

class AppSettings;
class FolderChooser;
class QPushButton;
class StreakManager;
class Switch;
class ToneLabel;

// The general tab's section on sharing the streak across the user's machines: a switch and a
// button to choose the folder a sync engine keeps alike on each machine, a line saying what is
// written where, and a word for each file of the folder that could not be counted.
class SharedFolderSection : public QWidget {
    Q_OBJECT

public:
    SharedFolderSection(AppSettings& settings, StreakManager& streakManager,
                        FolderChooser& folderChooser, QWidget* parent = nullptr);

    // What the folder line says: what is written, and where.
    QString folderText() const;
    // What the problems line says; empty when every file counted.
    QString problemsText() const;

private:
    void chooseFolder();
    void showFolder();
    void showProblems();

    AppSettings& m_settings;
    StreakManager& m_streakManager;
    FolderChooser& m_folderChooser;
    Switch* m_share;
    ToneLabel* m_folder;
    QPushButton* m_choose;
    ToneLabel* m_problems;
};
