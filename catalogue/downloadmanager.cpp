#include "catalogue/downloadmanager.h"

#include "catalogue/addresses.h"
#include "common/download.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/timing.h"
#include "kestu.h"
#include "ui_kestu.h"

bool DownloadManager::visible = false;
bool DownloadManager::visible_button_4 = false;

namespace kestu {
UpdateAnswer parseUpdateAnswer(const QByteArray &body)
{
    UpdateAnswer a;
    const QJsonObject o = parseJsonObject(body);
    a.version = jsonText(o, QStringLiteral("version"));
    a.link = jsonText(o, QStringLiteral("link"));
    a.message = jsonText(o, QStringLiteral("message"));
    a.offered = !a.version.isEmpty() && versionLess(QLatin1String(programVersion()), a.version);
    return a;
}
}  // namespace kestu

DownloadManager::DownloadManager() : QObject(nullptr) {}

void DownloadManager::setMainUI(Ui::Kestu *ui)
{
    if (ui)
        MainUi = ui;
}

void DownloadManager::execute_v2(QString automatic)
{
    const bool isAutomatic = automatic == QLatin1String("yes");
    delete download;
    download = new Download(this);
    connect(download, &Download::finished, this, [this, isAutomatic]() { handleAnswer(isAutomatic); });
    Download::Options opt;
    opt.followRedirects = false;  // the service's own answer or nothing
    opt.requireOk = false;        // the statuses are told apart below
    opt.maxBytes = 1024 * 1024;
    opt.stallMs = kestu::timing::downloadStallMs;
    if (isAutomatic)
        opt.deadlineMs = kestu::timing::startupDeadlineMs;
    download->toMemory(QUrl(kestu::updateCheckRequest(kestu::webServiceBase()), QUrl::TolerantMode), opt);
}

void DownloadManager::handleAnswer(bool automatic)
{
    Q_UNUSED(automatic)
    // A failed check ends the wait like an answered one: no minute-long freeze offline.
    if (Kestu *owner = jobOwner) {
        jobOwner = nullptr;
        owner->endJob();
    }
    const int status = download->httpStatus();
    const bool transferred = download->ok();
    const QByteArray body = download->body();
    download->deleteLater();
    download = nullptr;
    if (!transferred || status == 400 || status == 404 || status == 408 || status == 450) {
        kestu::log(QStringLiteral("Internet connection could not be established!"));
        return;
    }
    if (status != 200)
        return;
    const kestu::UpdateAnswer answer = kestu::parseUpdateAnswer(body);
    if (MainUi) {
        MainUi->pushButton_4->setVisible(answer.offered);
        MainUi->pushButton_36->setVisible(!answer.offered);
    }
    if (answer.offered)
        visible_button_4 = true;
    else
        visible = true;
}
