/*
 * Drives the update window from the click on Continue to the restart. The click runs download(),
 * whose result arrives in onReply(); a good archive goes on to doUnzip(), which hands it to an
 * ApplyJob, and the job's end arrives in unzippingFinished(). The flag isDownloading spans that
 * whole path, not just the transfer, and closeEvent() reads it to decide whether to ask first. A
 * failed step passes through fail(), which makes the window ready for another try, while success
 * hides the window and leaves the restart to callbacks that no longer depend on it.
 */
#include "catalogue/kestuupdate.h"

#include "common/addresses.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/timing.h"
#include "common/waits.h"
#include "services/password.h"
#include "widgets/modal.h"
#include "widgets/placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSslCertificate>
#include <QTimer>

#include <climits>

namespace su = kestu::selfupdate;

static const char kNoConnection[] = "Internet connection could not be established!";

QSslConfiguration *KestuUpdate::sslConfiguration = nullptr;

void Ui_KestuUpdate::setupUi(QMainWindow *KestuUpdate)
{
    if (KestuUpdate->objectName().isEmpty())
        KestuUpdate->setObjectName(QStringLiteral("KestuUpdate"));
    KestuUpdate->resize(355, 150);

    titleLabel = new QLabel(KestuUpdate);
    titleLabel->setTextFormat(Qt::PlainText);  // it shows the version the update service offers
    titleLabel->setGeometry(0, 30, 355, 25);
    titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size:20px;qproperty-alignment: AlignCenter;}"));

    noteLabel = new QLabel(KestuUpdate);
    noteLabel->setGeometry(0, 55, 355, 20);
    noteLabel->setStyleSheet(QStringLiteral("QLabel{font-size:11px;qproperty-alignment:AlignCenter;}"));

    progressBar = new QProgressBar(KestuUpdate);
    progressBar->setGeometry(5, 80, 345, 25);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}"));

    continueButton = new QPushButton(KestuUpdate);
    continueButton->setGeometry(127, 115, 100, 25);
}

// Needs setupUi() first, since the label and button pointers are null until then. The title is
// left to the constructor because it holds the two versions.
void Ui_KestuUpdate::retranslateUi(QMainWindow *KestuUpdate)
{
    KestuUpdate->setWindowTitle(QCoreApplication::translate("KestuUpdate", "KESTU Update"));
    noteLabel->setText(QStringLiteral("NOTE:KESTU and all other services will be restarted after update"));
    continueButton->setText(QStringLiteral("Continue"));
}

KestuUpdate::KestuUpdate(QString link_, QString currentVersion_, QString newVersion_, QWidget *parent)
    : QMainWindow(parent), link(std::move(link_)), currentVersion(std::move(currentVersion_)),
      newVersion(std::move(newVersion_)), isDownloading(std::make_shared<std::atomic_bool>(false))
{
    ui = new Ui::KestuUpdate;
    ui->setupUi(this);
    ui->retranslateUi(this);
    ui->titleLabel->setText(QStringLiteral("Update KESTU from ") + currentVersion + QStringLiteral(" to ") + newVersion);
    kestu::placeFixedCentred(this, 355, 150);
    // Deletes the window on an accepted close only. Paths that hide it and ignore the event, or
    // finish without a close, have to call deleteLater() themselves.
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->continueButton, &QPushButton::clicked, this, [this]() { download(link); });
    connect(this, &KestuUpdate::updateDownloadProgress, this, &KestuUpdate::onUpdateProgress);
}

KestuUpdate::~KestuUpdate()
{
    // The job awaits its task when it goes.
    isDownloading->store(false);
    // Deleted here, while the window is still whole, instead of later as a child object. The job's
    // destructor raises the cancel flag, blocks until its worker returns, withdraws a stop request
    // not yet taken and discards staged files.
    delete job;
    delete ui;
}

bool KestuUpdate::taskRunning() const { return job && job->isRunning(); }

void KestuUpdate::setBusy(bool busy)
{
    isDownloading->store(busy);
    ui->continueButton->setEnabled(!busy);
}

void KestuUpdate::fail(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!line.isEmpty())
            kestu::log(line);
    QFile::remove(su::archivePath());
    // No new copy starts: what the update stopped stays stopped for the user to start.
    su::dropStoppedServices();
    setBusy(false);
}

void KestuUpdate::download(QString address)
{
    // The disabled button already prevents a second click, but this is a public slot and can be
    // called directly.
    if (isDownloading->load())
        return;
    const QUrl url(address);
    // Only https, and the transport checks the server's certificate.
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        kestu::log(QLatin1String(kNoConnection));
        return;
    }
    setBusy(true);
    kestu::Download::Options opt;
    opt.ssl = sslConfiguration;
    // A configuration set from outside wins. Otherwise extra authorities are added to the default
    // ones, and with none to add the pointer stays null. The result lives in the member tls
    // because opt keeps only a pointer to it.
    if (!opt.ssl) {
        const QString caFile = kestu::trustedCaFile();
        const QList<QSslCertificate> extra = caFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(caFile);
        if (!extra.isEmpty()) {
            tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(extra);
            opt.ssl = &tls;
        } else if (!caFile.isEmpty()) {
            kestu::log(QStringLiteral("No certificate authority could be read from ") + caFile);
        }
    }
    reply = kestu::download({url, su::archivePath(), opt}, this, &KestuUpdate::onReply);
    connect(reply, &kestu::Download::progress, this, [this](qint64 received, qint64 total) {
        emit updateDownloadProgress(received, total);
    });
}

void KestuUpdate::onReply(const kestu::DownloadResult &result)
{
    // Accepts only a signal from the download now held; in a direct call sender() is null and the
    // result is dropped.
    if (!reply || sender() != reply)
        return;
    reply = nullptr;
    // No clean-up here: closeEvent() cleared the busy flag and dropped the service record before
    // it cancelled.
    if (result.cancelled)
        return;
    if (!result.ok) {
        // A full disk or a refused file is no network failure: the download ended without an archive.
        fail({result.failedLocally ? QStringLiteral("Update failed!!") : QLatin1String(kNoConnection), result.error});
        return;
    }
    doUnzip();
}

void KestuUpdate::onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    ui->progressBar->setFormat(QStringLiteral("KESTU Downloading... %p%"));
    if (bytesTotal <= 0) {
        ui->progressBar->setRange(0, 0);  // length unknown
        return;
    }
    if (bytesTotal <= INT_MAX) {
        ui->progressBar->setRange(0, int(bytesTotal));
        ui->progressBar->setValue(int(bytesReceived));
    } else {  // beyond an int: per mille
        ui->progressBar->setRange(0, 1000);
        // The progress bar takes int values, so large sizes are scaled: 1500000000 of 3000000000
        // bytes gives 500 of 1000, shown as 50%. The multiplication is done in 64 bits before the
        // narrowing.
        ui->progressBar->setValue(int(bytesReceived * 1000 / bytesTotal));
    }
}

void KestuUpdate::doUnzip()
{
    su::ApplyJob::Request request;
    request.archive = su::archivePath();
    // When empty, the job skips the checksum comparison but still checks the archive's entries
    // while unpacking.
    request.sha256 = sha256;
    request.root = PATH;
    request.aside = su::replacedFolder();
    // Written into the staging folder, so the note of the old version reaches the install root
    // only together with the new files.
    request.previousVersion = currentVersion;
    job = new su::ApplyJob(request, this);
    connect(job, &su::ApplyJob::progress, this, [this](const QString &format, qint64 value, qint64 maximum) {
        // The job first sends its text with 0 of 0, before any count is known; only the format
        // changes then.
        if (maximum <= 0)
            ui->progressBar->setFormat(format);
        else
            unzippingProgress(int(value), int(maximum));
    });
    connect(job, &su::ApplyJob::finished, this, &KestuUpdate::unzippingFinished);
    // Started after both connections are made, so that even an immediate failure, such as a
    // missing archive, is heard.
    job->start();
}

void KestuUpdate::unzippingProgress(int i, int count)
{
    ui->progressBar->setFormat(QStringLiteral("Unzipping KESTU files... %p%"));
    ui->progressBar->setRange(0, count);
    ui->progressBar->setValue(i);
}

// After the window has closed: nothing here may touch it.
// The program file made runnable, a pause of two seconds, then the restart notice.
static void restartIntoUpdate(const QString &program, const QString &password)
{
    // A failed permission change is only logged; the restart goes ahead either way.
    su::makeExecutable(program, password, [program](bool ok) {
        if (!ok)
            kestu::log(QStringLiteral("Could not make ") + program + QStringLiteral(" executable."));
        QTimer::singleShot(kestu::timing::secondsMs(2), qApp, []() {
            kestu::modal::information(nullptr, QStringLiteral("Update"), QStringLiteral("KESTU will restart now"),
                                      QMessageBox::Ok);
            // Sets the restart flag and quits; the new copy is launched separately by
            // startNewCopyIfRequested().
            su::endForRestart();
        });
    });
}

void KestuUpdate::unzippingFinished(const kestu::JobOutcome &outcome)
{
    su::ApplyJob *done = job;
    job = nullptr;
    if (!done)
        return;
    // Deferred because this slot runs inside the job's own signal, and failureLines() is still
    // read from it below.
    done->deleteLater();
    // The close was confirmed earlier but its event ignored, so the window must be deleted here.
    // The outcome no longer matters: even a completed update does not restart the program.
    if (closing) {
        deleteLater();
        return;
    }
    if (outcome.cancelled())
        return;
    if (!outcome.ok()) {
        fail(done->failureLines());
        return;
    }
    QFile::remove(su::archivePath());
    setBusy(false);
    const QString program = su::programFile();
    const QString password = kestu::password::value();
    // Gone like a close, but without counting as the last window closed: with the main
    // window in the tray that would end the program before it could restart.
    hide();
    deleteLater();
    // Captures copies and uses the application as context, so the call survives the window's
    // deletion.
    QTimer::singleShot(0, qApp, [program, password]() { restartIntoUpdate(program, password); });
}

void KestuUpdate::closeEvent(QCloseEvent *event)
{
    if (!isDownloading->load()) {
        if (taskRunning()) {  // a cancelled task still returning
            closing = true;
            hide();
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    const auto answer = kestu::modal::question(
        this, QCoreApplication::translate("KestuUpdate", "Downloading is in progress."),
        QStringLiteral("If you close downloaded data will be lost. Do you want to close?"),
        QMessageBox::Yes | QMessageBox::No);
    // The flag is read again because events keep running while the question is open. If the update
    // ended meanwhile, a Yes no longer applies to anything and the close is ignored.
    if (answer != QMessageBox::Yes || !isDownloading->load()) {
        event->ignore();
        return;
    }
    isDownloading->store(false);
    su::dropStoppedServices();
    if (reply)
        reply->cancel();  // leaves no partial file
    if (job)
        job->cancel();  // a wait for the services ends at once, taking the request back
    // Tested after both cancels, since a job may end during cancel() and leave nothing to wait
    // for; the close is then accepted at once.
    if (taskRunning()) {
        // Deleted once the task has seen the flag and returned (an unpack is undone first).
        closing = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

#include "moc_kestuupdate.cpp"
