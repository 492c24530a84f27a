#pragma once
// The first-run installer window. It lists the catalogue's default apps and the
// auto-installer, and on Continue fetches and unpacks them one after another: each
// package's archive into its package folder, its tarball into its app folder, then the
// libraries its descriptor requires; the auto-installer's archive into its own folder.
// It ends with one write of a fresh registry and, when every default app and the
// auto-installer landed, removes the installer-pending marker.
//
// Downloads run on the GUI thread's event loop, unpacking on pool threads, one step at a
// time; nothing here waits in a nested event loop. A failed step
// fails its row with a log line and the run goes on; a failed download asks first.
#include "catalogue/installerrules.h"
#include "common/archive.h"
#include "common/job.h"

#include <QFutureWatcher>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

namespace kestu { class Download; struct DownloadResult; class PackageUnit; }
class Ui_InstallApp;
namespace kestu { class MoveJournal; }

class InstallApp : public QMainWindow
{
    Q_OBJECT
public:
    explicit InstallApp(QWidget *parent = nullptr);
    ~InstallApp() override;  // waits for a running unpack task, which the close has told to stop

    static int counter;  // row whose entry is being worked on

    // Calls then once the catalogue file is there, or once the wait for it has run out
    // (then the window offers the auto-installer alone); at once when it is there now.
    // Nothing is called after context is gone.
    static void whenCatalogueReady(QObject *context, std::function<void()> then);

    Ui_InstallApp *ui = nullptr;

    // The download queue; the front entry is fetched next.
    QVector<kestu::installer::Entry> queue;
    // Display names of the queue, front first.
    QStringList queueFullNames() const;

    kestu::installer::Entry current;  // the entry being fetched or unpacked

    // What this window really installed, in the order finished (libraries before their app).
    QVector<kestu::installer::Installed> installed;

    QString feedLink;

    // The current app's libraries still to fetch, and the one in hand.
    QVector<kestu::installer::Entry> libQueue;
    kestu::installer::Entry lib;

    std::atomic_bool isDownloading{false};

public slots:
    void installButtonHandle();
    void quorvellineLink();
    void buildDownloadQueue();
    void download(bool retry);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void unZippingProgress(qint64 done, const QString &fullname, qint64 count);
    void unZippingProgressQuorvelline(qint64 done, const QString &name, qint64 count);
    void onUpdateLibProgress(qint64 bytesReceived, qint64 bytesTotal);
    void appsInstalled();

signals:
    void updateDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void unzippingSignal(qint64 done, const QString &fullname, qint64 count);
    void unzippingQuorvellineSignal(qint64 done, const QString &name, qint64 count);
    void updateLibDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    using Next = void (InstallApp::*)(const kestu::archive::Outcome &);

    void quorOnReply(const kestu::DownloadResult &reply);
    void onReply(const kestu::DownloadResult &reply);
    bool openRowJournal(const QString &name);
    // Commits the row's journal when it went well, else undoes it; whether the row stands.
    bool endRowJournal(bool ok);
    void startUnit(const kestu::AppName &name, const QString &fullname, const QUrl &url, bool isLibrary);
    enum class UnitEnd { Stands, Failed, Asked };
    UnitEnd takeUnitEnd(const QString &fullname, std::function<void()> retry, QString *folder);
    void appUnitEnded();
    void libUnitEnded();
    void downloadAutoInstaller();
    void unzip();
    void quorvellineUnzipped(const kestu::archive::Outcome &o);
    void checkDependencies(const kestu::AppName &name);
    void downloadDependencies(bool retry);
    void libraryDone(bool ok);
    void finishApp();
    void finishRow(bool ok);
    void writeToApps();
    bool askRetry(const QString &title, const QString &text);
    void giveUp();
    void showSpinner();
    void runTask(std::function<kestu::archive::Outcome()> work, Next next);
    kestu::archive::Options unpackOptions() const;
    QVector<kestu::installer::Row> rows() const;

    QPointer<kestu::Download> feed;
    QPointer<kestu::Download> entryDownload;  // the auto-installer's archive
    kestu::PackageUnit *unit = nullptr;        // the app or library in hand
    std::unique_ptr<kestu::MoveJournal> rowJournal;
    QVector<kestu::installer::Installed> rowInstalled;  // unpacked in this row, recorded once it stands
    QPointer<QFutureWatcherBase> task;  // the running unpack
    const std::shared_ptr<kestu::Relay> relay = std::make_shared<kestu::Relay>(this);  // pool -> window
    kestu::archive::CancelFlag cancelFlag = std::make_shared<std::atomic_bool>(false);
    bool closing = false;

    // The app in hand: its tarball landed in its app folder; one of its libraries failed.
    bool appUnpacked = false;
    bool libFailed = false;
};
