/*
 * Sends one update check and carries out its answer. execute_v2 starts the request,
 * downloadFinished_v2 turns the reply into a status, and decideUpdateCheck, given that status and
 * body, chooses what apply then shows, logs and opens. While held is set the reply is only stored,
 * and release plays it through the same path later. The object deletes itself after handling its
 * answer, so it must be made with new and not used afterwards.
 */
#include "catalogue/downloadmanager.h"

#include "catalogue/kestuupdate.h"
#include "common/addresses.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "common/names.h"
#include "common/settings.h"
#include "common/timing.h"
#include "widgets/modal.h"

bool DownloadManager::visible = false;
bool DownloadManager::visible_button_4 = false;

DownloadManager::DownloadManager() : QObject(nullptr), currentVersion(QLatin1String(kestu::programVersion())) {}

std::function<void(bool)> &DownloadManager::footerHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

void DownloadManager::endJob()
{
    // Clearing the flag before the signal makes a second call do nothing: a held check ends its
    // job on arrival, and apply may call here again after release.
    if (!holdsJob)
        return;
    holdsJob = false;
    emit jobEnded();
}

void DownloadManager::execute_v2(QString auto_check)
{
    autoCheck = auto_check;
    delete download;
    kestu::Download::Options opt;
    opt.followRedirects = false;  // the service's own answer or nothing
    opt.requireOk = false;        // the statuses are told apart by the decision
    opt.maxBytes = 1024 * 1024;
    opt.stallMs = kestu::timing::downloadStallMs;  // no deadline: the start-up waits have their own
    const QUrl url(kestu::updateCheckRequest(kestu::webServiceBase()), QUrl::TolerantMode);
    download = kestu::download({url, QString(), opt}, this, &DownloadManager::downloadFinished_v2);
}

void DownloadManager::downloadFinished_v2(const kestu::DownloadResult &reply)
{
    download = nullptr;
    if (held) {
        answerWaiting = true;
        answer = reply;
        endJob();
        // Returning here skips deleteLater, so the object lives on until release hands the stored
        // reply back.
        return;
    }
    // No answer at all (a network error, a stall, the deadline) reads as status 0.
    const int status = reply.ok ? reply.httpStatus : 0;
    if (status == 200)
        readupdate_v2(QString::fromUtf8(reply.body));
    else
        apply(kestu::decideUpdateCheck(status, {}, autoCheck != QLatin1String("no"), QString()));
    // apply may have run a message box with its own event loop; deletion is asked for after it has
    // returned.
    deleteLater();  // one check, one answer
}

void DownloadManager::release()
{
    if (!held)
        return;
    held = false;
    if (answerWaiting)
        downloadFinished_v2(answer);  // may delete this object later, once control is back in a loop
}

void DownloadManager::readupdate_v2(QString body)
{
    const bool automatic = autoCheck != QLatin1String("no");
    // The stored setting is read only for an automatic check; with "no" the decision gets an empty
    // text.
    const QString setting = automatic ? kestu::settings::read(QStringLiteral("Update")) : QString();
    apply(kestu::decideUpdateCheck(200, body.toUtf8(), automatic, setting));
}

void DownloadManager::apply(const kestu::UpdateCheckDecision &decision)
{
    using Footer = kestu::UpdateCheckDecision::Footer;
    using Then = kestu::UpdateCheckDecision::Then;
    // The job ends before the question below opens, so the window waiting on it does not also wait
    // for the user.
    if (decision.endsWait)
        endJob();
    if (!decision.logLine.isEmpty())
        kestu::log(decision.logLine);
    if (decision.footer == Footer::Unchanged)
        return;
    const bool offered = decision.footer == Footer::Offered;
    if (footerHook())
        footerHook()(offered);
    if (offered)
        visible_button_4 = true;
    else
        visible = true;
    newVersion = decision.answer.version;
    if (decision.then == Then::OpenWindow) {
        openUpdateWindow(decision.answer);
    } else if (decision.then == Then::Ask) {
        const auto answer = kestu::modal::information(
            nullptr, QStringLiteral("Update"),
            QStringLiteral("There is an update available, would you like to update KESTU to the latest version"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            openUpdateWindow(decision.answer);
    }
}

void DownloadManager::openUpdateWindow(const kestu::UpdateAnswer &answer)
{
    auto *w = new KestuUpdate(answer.link, QLatin1String(kestu::programVersion()), answer.version, nullptr);
    w->setSha256(answer.sha256);
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
}

#include "moc_downloadmanager.cpp"
