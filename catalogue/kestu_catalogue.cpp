// Catalogue refresh, missing package descriptors and the update check, as the main window's
// start-up uses them.
#include "kestu.h"

#include "catalogue/addresses.h"
#include "catalogue/downloadmanager.h"
#include "config/runtimes.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "services/kesstart.h"
#include "ui_kestu.h"

#include <JlCompress.h>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QSettings>

namespace kestu {
// Whether a catalogue stamped at `stamp` (Qt::TextDate) is due for a refresh at `now`.
// A stamp that does not parse counts as fresh, as Qt's difference from it is 0.
bool catalogueRefreshDue(const QString &stamp, const QDateTime &now)
{
    const QDateTime then = QDateTime::fromString(stamp, Qt::TextDate);
    return then.isValid() && then.secsTo(now) > 86400;
}
}  // namespace kestu

static const int kTransferTimeoutMs = 30000;

void Kestu::checkAppsJson()
{
    QDir().mkpath(PATH + "/kestu/json");
    bool hasStamp;
    {
        QSettings settings(kesstart::settingsFilePath(), QSettings::IniFormat);
        hasStamp = settings.contains(QStringLiteral("appsJson"));
    }
    if (!hasStamp || !QFileInfo::exists(kestu_apps_json)) {
        kesstart::_writeSettings(QStringLiteral("appsJson"), QDateTime::currentDateTime().toString(Qt::TextDate));
        updateAppsJson();
    } else if (kestu::catalogueRefreshDue(kesstart::_readSettings(QStringLiteral("appsJson")),
                                          QDateTime::currentDateTime())) {
        updateAppsJson();
    }
}

void Kestu::updateAppsJson()
{
    if (appsJsonReply)  // one refresh at a time; the running one answers for both
        return;
    appsJsonFile = new QFile(PATH + "/kestu/json/temp.json");
    if (!appsJsonFile->open(QIODevice::WriteOnly)) {
        delete appsJsonFile;
        appsJsonFile = nullptr;
        wait = pendingJobs > 0;
        return;
    }
    beginJob();
    QNetworkRequest request(QUrl(kestu::catalogueRequest(kestu::webServiceBase())));
    request.setAttribute(QNetworkRequest::FollowRedirectsAttribute, true);
    request.setTransferTimeout(kTransferTimeoutMs);
    appsJsonReply = appsJsonManager.get(request);
    QFile *file = appsJsonFile;
    QNetworkReply *reply = appsJsonReply;
    connect(reply, &QNetworkReply::readyRead, this, [file, reply]() { file->write(reply->readAll()); });
}

void Kestu::downloadFinished(QNetworkReply *reply)
{
    if (reply != appsJsonReply)
        return;
    const QString tempPath = PATH + "/kestu/json/temp.json";
    if (appsJsonFile) {
        appsJsonFile->write(reply->readAll());
        appsJsonFile->close();
        delete appsJsonFile;
        appsJsonFile = nullptr;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && (status == 0 || status == 200)) {
        QFile temp(tempPath);
        QByteArray body;
        if (temp.open(QIODevice::ReadOnly))
            body = temp.readAll();
        // Only a catalogue that parses replaces the old one.
        if (!kestu::parseJsonObject(body).isEmpty() && kestu::writeFileAtomic(kestu_apps_json, body))
            kesstart::_writeSettings(QStringLiteral("appsJson"), QDateTime::currentDateTime().toString(Qt::TextDate));
    }
    QFile::remove(tempPath);
    reply->deleteLater();
    appsJsonReply = nullptr;
    endJob();
}

static void startInfoDownload(Kestu *w)
{
    w->currentInfoApp = w->infoDownloadNames.takeFirst();
    const QString url = w->infoDownloadUrls.takeFirst();
    w->infoZipFile = new QFile(PATH + "/packages/" + w->currentInfoApp + "/info.zip");
    QDir().mkpath(PATH + "/packages/" + w->currentInfoApp);
    w->infoZipFile->open(QIODevice::WriteOnly);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::FollowRedirectsAttribute, true);
    request.setTransferTimeout(kTransferTimeoutMs);
    w->infoReply = w->infoManager.get(request);
}

void Kestu::checkAppsPackageInfo()
{
    const QJsonObject registry = getJsonObject(PATH + "/kestu/data/apps");
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        const QJsonObject m = it.value().toObject();
        const QString name = kestu::jsonText(m, QStringLiteral("name"));
        if (!kestu::isSafeName(name))
            continue;
        if (QFileInfo::exists(PATH + "/packages/" + name + "/info.json"))
            continue;
        infoDownloadNames.append(name);
        infoDownloadUrls.append(getAppDownloadUrl(kestu::jsonText(m, QStringLiteral("aid"))) + "&sp=1");
    }
    if (infoDownloadNames.isEmpty())
        return;
    beginJob();
    startInfoDownload(this);
}

void Kestu::infoDownloadFinished(QNetworkReply *reply)
{
    if (reply != infoReply)
        return;
    const QString zipPath = infoZipFile ? infoZipFile->fileName() : QString();
    if (infoZipFile) {
        infoZipFile->write(reply->readAll());
        infoZipFile->close();
        delete infoZipFile;
        infoZipFile = nullptr;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200 && !zipPath.isEmpty())
        JlCompress::extractDir(zipPath, PATH + "/packages/" + currentInfoApp);
    if (!zipPath.isEmpty())
        QFile::remove(zipPath);
    reply->deleteLater();
    infoReply = nullptr;
    if (!infoDownloadNames.isEmpty()) {
        startInfoDownload(this);
        return;
    }
    endJob();
}

void Kestu::kestu_update()
{
    auto *check = new DownloadManager();  // lives as long as the program, as the footer's checks do
    DownloadManager::window = this;
    beginJob();
    check->execute_v2(QStringLiteral("yes"));
}

void Kestu::check_kestu_upgrade()
{
    // A self-update leaves its post-update script; it runs once with the version updated from.
    const QString script = PATH + "/upgrade.php";
    if (QFileInfo::exists(script)) {
        const QString previous = readFile(PATH + "/kestu/data/update_pending.txt").trimmed();
        const kestu::PhpScriptCommand command = kestu::phpScriptCommand(quorve_php, script, {previous});
        if (command.isNull()) {
            kestu::log(QStringLiteral("No PHP build to run ") + script);
        } else {
            auto *run = new QProcess(this);
            run->setStandardOutputFile(QProcess::nullDevice());
            run->setStandardErrorFile(QProcess::nullDevice());
            connect(run, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [run]() {
                remove_upgrade_php_file();
                run->deleteLater();
            });
            run->start(command.program, command.arguments);
            run->closeWriteChannel();
        }
    }
    const QString replaced = PATH + "/kestu/kestu_del";
    if (QFileInfo(replaced).isDir())
        QDir(replaced).removeRecursively();
}
