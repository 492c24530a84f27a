#pragma once
// Where the update check's answer shows: the footer of the main window's form.
namespace Ui { class Kestu; }

// The form whose footer shows the update check's answer (DownloadManager::setMainUI).
extern Ui::Kestu *MainUi;
