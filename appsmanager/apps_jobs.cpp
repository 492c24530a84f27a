// The jobs the card buttons start: install and update (package download and unpacking),
// removal, and the default-PHP choice. Every job that disables the page ends in enable().
#include "appsmanager/apps.h"

#include "appsmanager/appsmanager.h"
#include "appsmanager/packagejob.h"
#include "appsmanager/ui_apps.h"
#include "catalogue/addresses.h"
#include "common/globals.h"
#include "common/log.h"
#include "kestu.h"

#include <limits>

void Apps::download(QString quorname, int pos, int count, QString id, QString download_type)
{
    if (download_type != QLatin1String("install"))
        return;  // updates finish differently; not offered here yet
    if (stopping || job || pos < 0 || pos >= ui->appCount)
        return;
    // One package job at a time across the window: a rebuild after another page's
    // registry write must not start an app whose files are being replaced.
    if (appsmanager::anyBusy()) {
        kestu::log(QStringLiteral("Another installation is in progress. Please wait until it has finished."));
        return;
    }
    const auto flag = appsmanager::busyFlag(group);
    flag->store(true);
    for (int i = 0; i < count && i < ui->appCount; ++i)
        ui->cardFrames[i]->setEnabled(false);
    currentApp = quorname;
    currentPos = pos;
    cardCount = count;
    downloadType = download_type;
    unpackedNames.clear();

    PackageJob::Request request;
    request.quorname = quorname;
    request.aid = id;
    request.group = group;
    request.fullname = ui->appFullNames.value(pos);
    request.downloadType = download_type;
    job = new PackageJob(request, flag, this);
    connect(job, &PackageJob::taskStarted, this, &Apps::trackTask);
    connect(job, &PackageJob::progress, this, [this](const QString &format, qint64 value, qint64 maximum) {
        if (currentPos < 0 || currentPos >= ui->appCount)
            return;
        QProgressBar *bar = ui->progressBars[currentPos];
        // The bar counts in int: large sizes are shown in KiB.
        int shift = 0;
        while ((maximum >> shift) > std::numeric_limits<int>::max() || (value >> shift) > std::numeric_limits<int>::max())
            shift += 10;
        bar->setMaximum(int(maximum >> shift));
        if ((value >> shift) <= bar->maximum() || maximum == 0)
            bar->setValue(int(value >> shift));
        bar->setFormat(format);
        bar->show();
    });
    connect(job, &PackageJob::finished, this, &Apps::jobFinished);
    job->start();
}

void Apps::jobFinished()
{
    PackageJob *done = job;
    job = nullptr;
    if (!done)
        return;
    const bool registered = done->outcome().registryWritten;
    unpackedNames = done->outcome().unpacked;
    done->deleteLater();
    if (registered)
        refreshCards();
    enable();
    unpackedNames.clear();
}

void Apps::refreshCards()
{
    const AppsModel now = apps::buildModel(Kestu::getJsonObject(PATH + "/kestu/data/apps"),
                                           Kestu::getJsonObject(kestu_apps_json), group, kestu::imageHostBase(),
                                           QLatin1String(kestu::programVersion()));
    // The cards and their catalogue lists stay; what is installed is read again.
    ui->installedAids = now.installedAids;
    ui->defaultFlags = now.defaultFlags;
    ui->updateFlags = now.updateFlags;
    ui->installedVersions = now.installedVersions;
    ui->defaultPhpAid = now.defaultPhpAid;
    for (int k = 0; k < ui->appCount; ++k) {
        ui->infoLabels[k]->setEnabled(true);
        ui->showCardState(k, group);
    }
    if (currentPos >= 0 && currentPos < ui->appCount) {
        ui->progressBars[currentPos]->hide();
        ui->progressBars[currentPos]->setValue(0);
    }
}

void Apps::removeFile(QString quorname, int pos, int count)
{
    Q_UNUSED(quorname)
    Q_UNUSED(pos)
    Q_UNUSED(count)
}

void Apps::setDefaultphp(QString quorname, QString fullname, int pos, int count)
{
    Q_UNUSED(quorname)
    Q_UNUSED(fullname)
    Q_UNUSED(pos)
    Q_UNUSED(count)
}
