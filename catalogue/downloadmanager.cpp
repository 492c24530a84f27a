#include "catalogue/downloadmanager.h"

#include "common/addresses.h"
#include "catalogue/kestuupdate.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/log.h"
#include "widgets/modal.h"
#include "common/names.h"
#include "common/settings.h"
#include "common/timing.h"

bool DownloadManager::visible = false;
bool DownloadManager::visible_button_4 = false;

namespace kestu {

static const char kUpToDate[] = "Your KESTU is upto date";
static const char kNotUpgradable[] = "Your KESTU is not upgradable to current version";
static const char kNoConnection[] = "Internet connection could not be established!";

UpdateAnswer parseUpdateAnswer(const QByteArray &body)
{
    UpdateAnswer a;
    const QByteArray text = body.left(body.indexOf('\0') < 0 ? body.size() : body.indexOf('\0'));
    if (text.contains(kUpToDate) || text.contains(kNotUpgradable))
        return a;
    const QJsonObject o = parseJsonObject(text);
    a.version = jsonText(o, QStringLiteral("version"));
    a.link = jsonText(o, QStringLiteral("link"));
    a.message = jsonText(o, QStringLiteral("message"));
    a.sha256 = jsonText(o, QStringLiteral("sha256")).trimmed().toLower();
    a.offered = versionLess(QLatin1String(programVersion()), a.version) && !a.link.isEmpty()
                && !a.message.contains(QLatin1String("Your KESTU is upto date."));
    return a;
}

UpdateCheckDecision decideUpdateCheck(int status, const QByteArray &body, bool automatic,
                                      const QString &updateSetting)
{
    UpdateCheckDecision d;
    // A check that failed ends its wait too: the window should not sit unseen for a
    // minute because the update service is out of reach.
    d.endsWait = true;
    if (status == 0 || status == 400 || status == 404 || status == 408 || status == 450) {
        d.logLine = QLatin1String(kNoConnection);
        return d;
    }
    if (status != 200)
        return d;  // redirects are not followed, other statuses are silent
    d.answer = parseUpdateAnswer(body);
    if (!d.answer.offered) {
        d.footer = UpdateCheckDecision::Footer::NoUpdate;
        return d;
    }
    d.footer = UpdateCheckDecision::Footer::Offered;
    if (!automatic)
        d.then = UpdateCheckDecision::Then::OpenWindow;
    else if (updateSetting == QLatin1String("true"))
        d.then = UpdateCheckDecision::Then::Ask;
    return d;
}

}  // namespace kestu

DownloadManager::DownloadManager() : QObject(nullptr), currentVersion(QLatin1String(kestu::programVersion())) {}

std::function<void(bool)> &DownloadManager::footerHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

void DownloadManager::endJob()
{
    if (!holdsJob)
        return;
    holdsJob = false;
    emit jobEnded();
}

void DownloadManager::execute_v2(QString auto_check)
{
    autoCheck = auto_check;
    delete download;
    download = new Download(this);
    download->deleteWhenFinished();
    connect(download, &Download::finished, this, &DownloadManager::downloadFinished_v2);
    Download::Options opt;
    opt.followRedirects = false;  // the service's own answer or nothing
    opt.requireOk = false;        // the statuses are told apart by the decision
    opt.maxBytes = 1024 * 1024;
    opt.stallMs = kestu::timing::downloadStallMs;  // no deadline: the start-up waits have their own
    download->toMemory(QUrl(kestu::updateCheckRequest(kestu::webServiceBase()), QUrl::TolerantMode), opt);
}

void DownloadManager::downloadFinished_v2(const DownloadResult &reply)
{
    download = nullptr;
    if (held) {
        answerWaiting = true;
        answer = reply;
        endJob();
        return;
    }
    // No answer at all (a network error, a stall, the deadline) reads as status 0.
    const int status = reply.ok ? reply.httpStatus : 0;
    if (status == 200)
        readupdate_v2(QString::fromUtf8(reply.body));
    else
        apply(kestu::decideUpdateCheck(status, {}, autoCheck != QLatin1String("no"), QString()));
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
    const QString setting = automatic ? kestu::settings::read(QStringLiteral("Update")) : QString();
    apply(kestu::decideUpdateCheck(200, body.toUtf8(), automatic, setting));
}

void DownloadManager::apply(const kestu::UpdateCheckDecision &decision)
{
    using Footer = kestu::UpdateCheckDecision::Footer;
    using Then = kestu::UpdateCheckDecision::Then;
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
