/*
 * Turns one answer of the update service into a decision, without touching network or windows.
 * decideUpdateCheck looks at the HTTP status first and has parseUpdateAnswer read the body only
 * for a 200; the resulting offered flag then picks the footer and the next step.
 */
#include "catalogue/updatecheck.h"

#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/names.h"

namespace kestu {

static const char kUpToDate[] = "Your KESTU is upto date";
static const char kNotUpgradable[] = "Your KESTU is not upgradable to current version";
static const char kNoConnection[] = "Internet connection could not be established!";

UpdateAnswer parseUpdateAnswer(const QByteArray &body)
{
    UpdateAnswer a;
    // Cuts the body at its first NUL byte, or keeps it whole when there is none. The sentences are
    // searched before the JSON is parsed, so a match anywhere in the text returns an empty answer.
    const QByteArray text = body.left(body.indexOf('\0') < 0 ? body.size() : body.indexOf('\0'));
    if (text.contains(kUpToDate) || text.contains(kNotUpgradable))
        return a;
    const QJsonObject o = parseJsonObject(text);
    a.version = jsonText(o, QStringLiteral("version"));
    a.link = jsonText(o, QStringLiteral("link"));
    a.message = jsonText(o, QStringLiteral("message"));
    a.sha256 = jsonText(o, QStringLiteral("sha256")).trimmed().toLower();
    // The comparison is strict: a version equal to the running one is not offered.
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
    // The footer stays Unchanged here, so a failed check does not claim that there is no update.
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
    // An automatic check with the setting off still shows the offer in the footer, but asks
    // nothing.
    if (!automatic)
        d.then = UpdateCheckDecision::Then::OpenWindow;
    else if (updateSetting == QLatin1String("true"))
        d.then = UpdateCheckDecision::Then::Ask;
    return d;
}

}  // namespace kestu
