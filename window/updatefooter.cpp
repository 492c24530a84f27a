// The update check's answer in the main window's footer: the check only reports it
// (DownloadManager::footerHook), the footer is the main window's.
#include "window/updatefooter.h"

#include "catalogue/downloadmanager.h"
#include "window/ui_kestu.h"

Ui::Kestu *MainUi = nullptr;

void DownloadManager::setMainUI(Ui::Kestu *ui)
{
    if (ui)
        MainUi = ui;
}

namespace {
// The answer lands in the footer of the form MainUi names, whichever window (or test) set it.
void showUpdateFooter(bool offered)
{
    if (!MainUi)
        return;
    MainUi->pushButton_4->setVisible(offered);
    MainUi->pushButton_36->setVisible(!offered);
}
// Set with MainUi's definition: whatever names MainUi links this hook in.
[[maybe_unused]] const bool footerHooked = (DownloadManager::footerHook() = showUpdateFooter, true);
}  // namespace
