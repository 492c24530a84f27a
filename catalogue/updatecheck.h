#pragma once
// What one answer of the update service means: read, and turned into what the check does.
// No widgets, so tests drive it over a table; DownloadManager carries it out.
#include <QByteArray>
#include <QString>

namespace kestu {

// The update service's answer body, read.
struct UpdateAnswer {
    bool offered = false;  // a newer version with an archive address is offered
    QString version, link, message;
    QString sha256;        // the archive's checksum (hex) when the service sends one
};
// The two "no update" texts, then JSON: "version" newer than ours (as version numbers),
// a non-empty "link", and a "message" without the up-to-date sentence.
UpdateAnswer parseUpdateAnswer(const QByteArray &body);

// What one finished update check does; no widgets, so tests drive it over a table.
struct UpdateCheckDecision {
    enum class Footer { Unchanged, NoUpdate, Offered };
    enum class Then { Nothing, OpenWindow, Ask };
    Footer footer = Footer::Unchanged;  // NoUpdate: blog button and `visible`; Offered: update button and `visible_button_4`
    bool endsWait = true;               // the check's share of the wait flag is released
    QString logLine;                    // empty: nothing is logged
    Then then = Then::Nothing;
    UpdateAnswer answer;
};
// status: the HTTP status, 0 when no HTTP answer came (network error). automatic: the
// start-up check ("yes"); updateSetting: the setting "Update" as read.
UpdateCheckDecision decideUpdateCheck(int status, const QByteArray &body, bool automatic,
                                      const QString &updateSetting);

}  // namespace kestu
