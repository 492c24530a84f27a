#include "catalogue/downloadmanager.h"

#include "catalogue/addresses.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "kestu.h"
#include "ui_kestu.h"

#include <QNetworkReply>
#include <QNetworkRequest>

bool DownloadManager::visible = false;
bool DownloadManager::visible_button_4 = false;
Kestu *DownloadManager::window = nullptr;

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
    QNetworkRequest request(QUrl(kestu::updateCheckRequest(kestu::webServiceBase())));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = manager.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, isAutomatic]() {
        handleAnswer(reply, isAutomatic);
        reply->deleteLater();
    });
}

void DownloadManager::handleAnswer(QNetworkReply *reply, bool automatic)
{
    Q_UNUSED(automatic)
    // A failed check ends the wait like an answered one: no minute-long freeze offline.
    if (window)
        window->endJob();
    if (reply->error() != QNetworkReply::NoError) {
        kestu::log(QStringLiteral("Internet connection could not be established!"));
        return;
    }
    const kestu::UpdateAnswer answer = kestu::parseUpdateAnswer(reply->readAll());
    if (MainUi) {
        MainUi->pushButton_4->setVisible(answer.offered);
        MainUi->pushButton_36->setVisible(!answer.offered);
    }
    if (answer.offered)
        visible_button_4 = true;
    else
        visible = true;
}
