// The jobs the card buttons start: install and update (package download and unpacking),
// removal, and the default-PHP choice. Every job that disables the page ends in enable().
#include "appsmanager/apps.h"

#include "appsmanager/jobrules.h"
#include "appsmanager/packagejob.h"
#include "appsmanager/ui_apps.h"
#include "common/addresses.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/registry.h"
#include "config/installerphp.h"
#include "services/processlisting.h"
#include "services/restartrecord.h"

#include <limits>

void Apps::beginJob(int pos, int count)
{
    const auto flag = kestu::apps::busyFlag(group);
    flag->store(true);
    for (int i = 0; i < count && i < ui->appCount; ++i)
        ui->cardFrames[i]->setEnabled(false);
    currentPos = pos;
    cardCount = count;
}

void Apps::download(QString quorname, int pos, int count, QString id, QString download_type)
{
    const bool update = download_type == QLatin1String("update");
    if (!update && download_type != QLatin1String("install"))
        return;
    if (stopping || jobRunning() || pos < 0 || pos >= ui->appCount)
        return;
    if (update && !ui->installedAids.contains(id))
        return;  // only what is installed is updated
    // One package job at a time across the window: a rebuild after another page's
    // registry write must not start an app whose files are being replaced.
    if (kestu::apps::anyBusy()) {
        kestu::log(QStringLiteral("Another installation is in progress. Please wait until it has finished."));
        return;
    }
    beginJob(pos, count);
    currentApp = quorname;
    downloadType = download_type;
    unpackedNames.clear();

    kestu::PackageJob::Request request;
    request.quorname = quorname;
    request.aid = id;
    request.group = group;
    request.fullname = ui->appFullNames.value(pos);
    request.downloadType = download_type;
    request.version = ui->appVersions.value(pos);
    request.mod = ui->appMods.value(pos);
    job = new kestu::PackageJob(request, this);
    connect(job, &kestu::PackageJob::taskStarted, this, &Apps::trackTask);
    connect(job, &kestu::PackageJob::progress, this, [this](const QString &format, qint64 value, qint64 maximum) {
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
    connect(job, &kestu::PackageJob::finished, this, &Apps::jobFinished);
    job->start();
}

void Apps::jobFinished()
{
    kestu::PackageJob *done = job;
    job = nullptr;
    if (!done)
        return;
    const bool registered = done->outcome().registryWritten;
    unpackedNames = done->outcome().unpacked;
    done->deleteLater();
    endJob(registered, downloadType == QLatin1String("update") ? kestu::apps::Refresh::Update : kestu::apps::Refresh::Install, -1);
    unpackedNames.clear();
}

// Every job of the page ends here: its cards follow the registry, the page is idle again, and
// the other pages hear of a registry it changed, so no page offers what is already there.
void Apps::endJob(bool registryWritten, kestu::apps::Refresh kind, int jobCard)
{
    if (cardsBehind) {
        cardsBehind = false;
        refreshCards();
    }
    if (registryWritten)
        refreshCards(kind, jobCard);
    enable();
    if (registryWritten)
        emit registryChanged();
}

void Apps::followRegistry()
{
    // A running job's cards are disabled and its progress bar shows; they catch up at its end.
    if (jobRunning()) {
        cardsBehind = true;
        return;
    }
    refreshCards();
}

void Apps::refreshCards(kestu::apps::Refresh kind, int jobCard)
{
    const kestu::AppsModel now = kestu::apps::buildModel(kestu::registry::read(), kestu::readJsonObjectFile(kestu_apps_json), group,
                                           kestu::imageHostBase(), QLatin1String(kestu::programVersion()));
    // The cards and their catalogue lists stay; what is installed is read again.
    ui->installedAids = now.installedAids;
    ui->defaultFlags = now.defaultFlags;
    ui->updateFlags = now.updateFlags;
    ui->installedVersions = now.installedVersions;
    ui->defaultPhpAid = DefaultPhp;
    for (int k = 0; k < ui->appCount; ++k) {
        const kestu::apps::CardRefresh r = kestu::apps::refreshView(*ui, k, group, kind, jobCard, DefaultPhp, ui->toolTipName(k));
        if (r.info)
            ui->infoLabels[k]->setEnabled(true);
        ui->showCardRefresh(k, r);
    }
    if (kind != kestu::apps::Refresh::DefaultPhp && currentPos >= 0 && currentPos < ui->appCount) {
        ui->progressBars[currentPos]->hide();
        ui->progressBars[currentPos]->setValue(0);
    }
}

// ---- removal ----

void Apps::removeFile(QString quorname, int pos, int count)
{
    if (stopping || jobRunning() || pos < 0 || pos >= ui->appCount)
        return;
    const QString aid = ui->appAids.value(pos);
    if (!ui->installedAids.contains(aid))
        return;
    if (kestu::apps::anyBusy()) {
        kestu::log(QStringLiteral("Another installation is in progress. Please wait until it has finished."));
        return;
    }
    // Busy before the stop, so closing the window meanwhile asks first.
    beginJob(pos, count);
    currentApp = quorname;
    const QString fullname = ui->appFullNames.value(pos);
    QProgressBar *bar = ui->progressBars[pos];
    bar->setMaximum(0);
    bar->setValue(0);
    bar->setFormat(fullname + QStringLiteral(" Removing..."));
    bar->show();

    removal = new kestu::RemovalJob({quorname, aid, fullname}, this);
    connect(removal, &kestu::RemovalJob::taskStarted, this, &Apps::trackTask);
    connect(removal, &kestu::RemovalJob::progress, this,
            [this](const QString &, qint64 value, qint64 count) { removingProgress(int(value), int(count)); });
    connect(removal, &kestu::RemovalJob::finished, this, [this]() { removingFinished(currentApp, currentPos); });
    removal->start();
}

void Apps::removingProgress(int value, int count)
{
    if (currentPos < 0 || currentPos >= ui->appCount)
        return;
    QProgressBar *bar = ui->progressBars[currentPos];
    // The maximum goes in before the value, since the bar checks a value against its current
    // range. With 5 of 8 done the text shows 62%.
    bar->setMaximum(count);
    bar->setValue(qMin(value, count));
    bar->setFormat(ui->appFullNames.value(currentPos) + QStringLiteral(" Removing... %p%"));
}

void Apps::removingFinished(QString quorname, int buttonNo)
{
    Q_UNUSED(quorname)
    kestu::RemovalJob *done = removal;
    removal = nullptr;
    if (!done)
        return;
    const bool changed = done->outcome().registryWritten;
    done->deleteLater();
    endJob(changed, kestu::apps::Refresh::Removal, buttonNo);
}

// ---- default PHP ----

void Apps::setDefaultphp(QString quorname, QString fullname, int pos, int count)
{
    if (stopping || jobRunning())
        return;
    const kestu::registry::Read current = kestu::registry::readFile();
    if (!current.parsed) {
        kestu::log(QStringLiteral("Could not make ") + fullname + QStringLiteral(" the default PHP: the apps file could not be read (")
                   + current.error + ")");
        return;
    }
    // The build's folder becomes the target of the default-PHP link.
    const QString aid = kestu::isSafeName(quorname) ? kestu::pkg::phpMemberAid(current.apps, quorname) : QString();
    if (aid.isEmpty()) {
        kestu::log(QStringLiteral("Could not make ") + fullname + QStringLiteral(" the default PHP: it is not an installed PHP build"));
        return;
    }
    // The rebuild that the write causes starts again what runs now.
    QString error;
    const QJsonObject chosen = kestu::registry::withDefault(current.apps, QStringLiteral("php"), aid);
    if (!kestu::restarts::recordRunningAround([&] { return kestu::registry::write(chosen, &error); })) {
        kestu::log(QStringLiteral("Could not make ") + fullname + QStringLiteral(" the default PHP: ") + error);
        return;
    }
    kestu::linkDefaultPhp();
    const QString nowDefault = kestu::pkg::defaultPhpAid(chosen);
    if (!nowDefault.isEmpty())
        DefaultPhp = nowDefault;
    cardCount = count;
    kestu::log(QStringLiteral("PHP version changed to ") + fullname);
    refreshCards(kestu::apps::Refresh::DefaultPhp, pos);
    emit registryChanged();
}
