#pragma once
// One page of the apps manager: the cards of one app group and the jobs they start.
// At most one job runs on a page at a time; enable() ends it on the GUI thread.
#include <QFutureWatcherBase>

#include "appsmanager/cardrefresh.h"
#include "appsmanager/groupstate.h"
#include "appsmanager/packagejob.h"
#include "appsmanager/removaljob.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

class Ui_Apps;
namespace kestu { class Download; struct DownloadResult; }

class Apps : public QWidget
{
    Q_OBJECT
public:
    Apps(QString group, QString highlight, QWidget *parent = nullptr);
    ~Apps() override;

    QTimer *blinkTimer = nullptr;
    Ui_Apps *ui = nullptr;
    QString currentApp;   // folder name of the running job's app
    int currentPos = 0;   // card of the running job
    int cardCount = 0;    // cards the running job's button passed
    QString group;
    QStringList unpackedNames;
    QString highlight;
    int blinkCount = 0;
    QString downloadType;  // "install" or "update"
    int imageIndex = 0;    // image label the next image fills

    // The page's busy flag, set while a job of the page runs. It stops nothing itself:
    // the window's close cancels the jobs.
    std::shared_ptr<std::atomic_bool> busyFlag() const;

    // Pool tasks of the page register their watcher here: the page is destroyed only after
    // every registered task has returned.
    void trackTask(QFutureWatcherBase *watcher);
    bool tasksRunning() const;

    // Set once the window's close is confirmed: finish handlers start no further step, and
    // the running package job is cancelled.
    void setStopping();
    bool isStopping() const { return stopping; }

    // Brings every card in line with the registry after another page's job changed it; a
    // page running a job of its own catches up when that job ends.
    void followRegistry();

signals:
    void tasksReturned();  // the last running registered task has returned
    void registryChanged();  // a job of this page wrote the registry; its own cards follow it already

public slots:
    // Jobs started by the card buttons.
    void download(QString quorname, int pos, int count, QString id, QString download_type);
    void removeFile(QString quorname, int pos, int count);
    void setDefaultphp(QString quorname, QString fullname, int pos, int count);

    void removingProgress(int value, int count);
    void removingFinished(QString quorname, int buttonNo);

    void enable();
    void blink();
    void downloadImages();
    void onImageReply(const kestu::DownloadResult &reply);

public:
    // The running package job, if any.
    kestu::PackageJob *packageJob() const { return job; }
    // The running removal, if any.
    kestu::RemovalJob *removalJob() const { return removal; }
    // Brings the cards up to date with the registry as it is now, after a job of this kind
    // on card jobCard.
    void refreshCards(kestu::apps::Refresh kind = kestu::apps::Refresh::Install, int jobCard = -1);

private:
    void jobFinished();
    void endJob(bool registryWritten, kestu::apps::Refresh kind, int jobCard);
    void blinkStep(int step);
    void taskFinished();

    QList<QPointer<QFutureWatcherBase>> tasks;
    bool jobRunning() const { return job || removal; }
    // Starts a job on the page: the group busy, every card disabled.
    void beginJob(int pos, int count);

    QPointer<kestu::PackageJob> job;
    QPointer<kestu::RemovalJob> removal;
    bool stopping = false;
    bool cardsBehind = false;  // another page changed the registry while this one ran a job
    bool blinking = false;
    QMetaObject::Connection scrollFollow;  // keeps the highlighted card in view while the page is laid out
    kestu::Download *imageDownload = nullptr;
};
