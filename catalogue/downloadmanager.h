#pragma once
// The program's update check: asks the product web service whether a newer program
// version exists, shows the footer's update or blog button accordingly, and offers the
// self-update window.
#include <QObject>
#include <QPointer>

#include "catalogue/updatecheck.h"
#include "common/download.h"

#include <functional>

namespace Ui { class Kestu; }

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    DownloadManager();

    static bool visible;           // no update offered: blog button shows
    static bool visible_button_4;  // update offered: update button shows

    // The check holds a pending job of the window that started it (the start-up check
    // only); jobEnded is emitted once when it lets go. A check started from the footer
    // ends nobody's job, so it cannot end another download's wait.
    bool holdsJob = false;

    // Shows the answer in the main window's footer: the update button when offered, else
    // the blog button. The main window sets it; unset, the footer is left alone.
    static std::function<void(bool offered)> &footerHook();

    QPointer<kestu::Download> download;  // the request; not followed when redirected

    // The start-up check goes out with the other start-up requests, but its answer is
    // carried out only once released, at the start-up step the check belongs to, so what
    // it shows and logs comes in its usual place. An answer that comes while held ends
    // its job at once: the waits do not wait for the release.
    bool held = false;
    void release();
    QString currentVersion;
    QString newVersion;
    QString autoCheck;

signals:
    void jobEnded();

public slots:
    void execute_v2(QString auto_check);
    void downloadFinished_v2(const kestu::DownloadResult &reply);

public:
    // Names the form whose footer shows the answer (window/updatefooter.cpp: the main
    // window's own, as the footer is).
    static void setMainUI(Ui::Kestu *ui);
    // Handles the body of a 200 answer.
    void readupdate_v2(QString body);
    // Carries out a decision: footer, flags, log line, then the window or the question.
    void apply(const kestu::UpdateCheckDecision &decision);
    // The self-update window for an offer: no parent, application-modal, shown.
    static void openUpdateWindow(const kestu::UpdateAnswer &answer);

private:
    void endJob();
    bool answerWaiting = false;  // answered while held
    kestu::DownloadResult answer;       // that answer
};
