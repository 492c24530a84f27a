#pragma once
// The control panel's main window and the program-wide state shared by all windows.
// Implementation is split by area, all in window/: kestu.cpp (start-up, waits, placement),
// kestu_helpers.cpp (static helpers), and a kestu_<area>.cpp file per area of operations.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/globals.h"
#include "common/names.h"
#include "window/logpane.h"
#include "window/updatefooter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTextEdit;
class kesstart;
namespace kestu { class Download; struct DownloadResult; }
class DownloadManager;
namespace kestu { class ServiceStates; class WaitScope; struct CheckedApp; class RowSequence; }

namespace Ui { class Kestu; }

class Kestu : public QMainWindow
{
    Q_OBJECT

public:
    explicit Kestu(QWidget *parent = nullptr);
    ~Kestu() override;

    // ---- program-wide state ----
    static kestu::LogPane te;    // the log pane, null until the window publishes it
    static bool wait;            // a catalogue, descriptor or update check is pending
    // The next three refer to their owners' storage (services/password.h,
    // config/installerphp.h, config/configcopies.h), so there is one copy of each.
    static QString &pwd;          // administrator password in memory
    static QString &quorve_php;   // folder name of the installer PHP
    static QFileSystemWatcher *&wtch4;  // configuration watcher

    // ---- static helpers ----
    static QJsonObject getJsonObject(QString filePath);
    static QString readFile(QString filePath);
    static bool check_apps(QString name);
    static bool getDefaultPhp(QString name);
    static QString firstCharCapital(QString name);
    static QString getCmd(QString name, bool serviceMode, QString action);
    static void windowsize(int Wwidth, int Wheight, QMainWindow *winref);
    static QString getprocess();
    static QStringList getRunningApps();
    static void stop();
    static void change(QString path);
    static bool checkConf(QString name);
    static void create_shortcut();
    static void create_quor_php();
    static void remove_upgrade_php_file();
    static void shut();
    static void openURL(QString url);
    static QString getAppDownloadUrl(QString aid);

    Ui::Kestu *ui = nullptr;

    // ---- members (roles: see the start-up sequence in kestu.cpp) ----
    QList<QProcess *> startProcesses;
    QList<QProcess *> stopProcesses;
    QList<QAction *> confActions;
    QList<QAction *> logActions;
    QList<QAction *> extensionActions;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayIconMenu = nullptr;
    QMenu *configMenu = nullptr;
    QMenu *logMenu = nullptr;
    QAction *startAllAction = nullptr;
    QAction *stopAllAction = nullptr;
    QAction *restartAllAction = nullptr;
    QAction *minimizeAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *settingsAction = nullptr;
    QEventLoop waitLoop;
    QTimer *waitTimer = nullptr;
    int waitTicks = 0;
    QTimer *statusTimer = nullptr;
    QTimer *cronTimer = nullptr;
    QFileSystemWatcher *registryWatcher = nullptr;
    QMap<QString, QString> configModTimes;  // app name -> default copy's modification time
    // The running catalogue refresh and descriptor download (window/kestu_catalogue.cpp);
    // each is null between downloads.
    kestu::Download *appsJsonDownload = nullptr;
    kestu::Download *infoDownload = nullptr;
    struct DescriptorFetch {
        kestu::AppName name;  // the package's folder name
        QUrl url;             // its descriptor request
    };
    QList<DescriptorFetch> infoDownloads;  // descriptors still to fetch, in registry order
    QString currentInfoApp;
    QString currentInfoFolder;  // its package folder
    kesstart *settingsWindow = nullptr;
    QMessageBox *quitBox = nullptr;
    QTimer *quitTimer = nullptr;
    QTimer *countdownTimer = nullptr;
    QPoint dragOffset;
    // The start position waits for the window manager's frame (see placeAtStart).
    bool placeByFramePending = false;

public slots:
    // start-up and window (window/kestu.cpp)
    void waiting();
    void isFileLoaded();
    void check_apps_file();
    // The same, then runs once the auto-start has ended.
    void checkAppsFileThen(std::function<void()> then);
    // The start-up's steps after the auto-start.
    void afterAutoStart();
    void gui_changes(bool app_load);
    void sequenceFocus();
    static void delay(int i);
    static void ms_delay(int i);

    // catalogue, installer, self-update (catalogue/)
    void checkAppsJson();
    void updateAppsJson();
    void downloadFinished(const kestu::DownloadResult &reply);
    void writeToAppsJson();
    void checkAppsPackageInfo();
    void downloadInfoJson();
    void infoDownloadFinished(const kestu::DownloadResult &reply);
    void kestu_update();
    void check_kestu_upgrade();
    void showUpdateAlert();

    // service control (services/)
    void pass_mac();
    void getProcessList();
    void createProcess();
    void startApps();
    void statechange();
    void is_os_supported();

    // configuration and runtimes (config/)
    void setDefaultPhp();
    void isConfMissing();
    void firstrun();
    void start();
    void readtime();

    // tray, wiring, rebuild (window/)
    void createActions();
    void createTrayIcon();
    void setIcon();
    void connectSignalAndSlot(bool first);
    void watchapps();
    void on_pushButton_70_clicked(QString group, QString highlight);
public:
    // on_pushButton_70_clicked's work: done runs once the opener is through, the manager
    // shown (or, while the first run is pending, its step taken instead).
    void openAppsManager(const QString &group, const QString &highlight, std::function<void()> done);
public slots:

private slots:
    void time();
    void crontimer();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

public:
    // ---- process lookup (window/kestu_process.cpp) ----
    // [process-lookup declarations]
    bool status(int index, QString fullName, QString action);
    static QJsonArray get_default_webserver_process();
private slots:
    bool isProcessRunning(QString process_name);
public:

    // ---- administrator password (window/kestu_password.cpp) ----
    // [password declarations]
    // The loader behind pass_mac: the saved password, or the dialog when no file is
    // saved or the saved one gives nothing.
    static void loadPassword();
    // An empty password that sudo accepted (root, NOPASSWD) is a password all the same.
    static bool &emptyPasswordAccepted;
    // Kestu::pwd holds a password: a non-empty one, or an accepted empty one.
    static bool passwordKnown();
    // For a start or stop that needs the password: true when it is known. Otherwise
    // runs the loader (file or dialog, returning after the dialog closes) and answers
    // false even if the loader has now filled it: the request is not carried out and
    // the user asks again.
    static bool passwordReadyOrAsk();

    // ---- one service: start, stop, restart (window/kestu_services.cpp) ----
    // [service declarations]
    void appStart(int index, QString action);
    void execApp(QString command, int index, QString action);
    void checkStatus(int index, QString fullName, QString action);
    void appStop(int index, QString action);
    void execAppStop(QString command, int index, QString action);
    void appStopWithPid(int index, QString action);
    void restartApp(int index);
    // The two halves of one restart as steps of a row loop: the stop, the pause while it
    // takes effect (none for a service known to be stopped), then the start.
    void addRestartSteps(kestu::RowSequence *sequence, int index);
private:
    // The start and the stop of a row whose app was checked once where the click entered.
    void execRow(int index, const kestu::CheckedApp &app, const QString &action);
    void stopRow(int index, const kestu::CheckedApp &app, const QString &action);
public:
    static bool havAdminAccess();
    // Deletes the per-app processes (the rebuild, the window's end).
    void deleteProcesses();
    // Counts rebuilds of the rows: a poll that sees it change stops touching them.
    int rowsGeneration = 0;
    // Whether a loop over the rows run as steps has steps or its end to come.
    bool rowSequencesRunning() const;

    // Polls under way, one per start, stop or restart waiting for its state. Each turn
    // of any of them serves them all against one listing, so a poll nested in another
    // one's wait leaves no row behind: every row shows its state once it is reached.
    struct StatePoll {
        quint64 id = 0;
        int index = -1;
        QString fullName;
        QString action;
        int rounds = 0;
        bool done = false;
    };
    QList<StatePoll> statePolls;
    quint64 lastPollId = 0;
    // One turn for every poll under way, against one listing.
    void serveStatePolls();
    // A start, stop or restart of this row is under way: a second click does nothing.
    bool rowBusy(int index) const;
    QHash<int, int> rowOperations;  // app index -> operations under way
    // The start process of this row has ended with an error (or could not start).
    bool startFailed(int index) const;
    // What the start process of this row wrote last to its error output.
    QString startErrorLine(int index);
    // Reads what the start process has written to its error output since the last read,
    // keeping its last line for the failure message.
    QString takeStartErrorOutput(int index);
private slots:
    void PhpExtension(QString name);
public:

    // ---- status timer, all-services actions, port check (window/kestu_status.cpp, window/kestu_portcheck.cpp) ----
    // [status declarations]
public slots:
    // Each tick: the row update (statechange), then these two.
    void Actioncheck();
    // The tray's all-services actions.
    void startaction();
    void stopaction();
    void restartaction();
    void stopAllRunningApps();
    // The web server's start error output: a port conflict is reported in a box.
    void processCheck(int index);
    static QString checkport(QString portfilepath);
public:
    // Connects start process `index` (after createProcess) to processCheck; the wiring
    // calls it once per start process.
    void connectPortCheck(int index);
    // Shows one box per port conflict named in this error text (processCheck's second half).
    void reportPortConflicts(int index, const QString &errorText);
    // Shows the first queued port-conflict box; the next follows once it is closed.
    void showNextPortBox();

    // Status holds: an operation that must keep the status timer's work paused across
    // waits that serve events (the rebuild) takes a hold. While any hold is out the timer
    // keeps running, so it keeps its period, and its ticks do nothing; one-service polls
    // leave it running too. The last release starts it with the full tick length only
    // when something else stopped it meanwhile.
    void holdStatusTimer();
    void releaseStatusTimer();
    bool statusTimerHeld() const { return statusHolds > 0; }
    int statusHolds = 0;

    // Ends the process for shut(); tests replace it to watch the exit.
    static void (*exitProcess)(int code);
    // The row update and the action check against one set of states: a tick takes one
    // listing for both. A row's text, style and switches change only when its state did.
    void updateRows(const kestu::ServiceStates &states);
    void showRowState(int index, const kestu::ServiceStates &states);
    // Whether the row's service runs in these states; none for a row without process names.
    std::optional<bool> rowRunning(int index, const kestu::ServiceStates &states) const;
    // Whether the process table shows the row's service not running; a row without
    // process names is never known to be stopped.
    bool rowKnownStopped(int index) const;
    void checkActions(const kestu::ServiceStates &states);
private slots:
    void statusTick();
    void reloadApache();
    void runApp();
    void kestuClose();
private:
    // The box texts of port conflicts still to show; a box open for this window
    // (portBoxOpen) takes new conflicts into the queue instead of stacking.
    QStringList portBoxQueue;
    bool portBoxOpen = false;
    // True while reloadApache serves a request: a tick inside its waits (a poll restarts
    // the timer, a password dialog serves events) leaves the control files to the next tick.
    bool controlFileBusy = false;
public:
    // The row loops run as steps, each one row after the other; then runs once the loop
    // has ended, also when a rebuild of the rows cut it short.
    void stopAllThen(std::function<void()> then);
    void startAppsThen(std::function<void()> then);
    void runAppThen(std::function<void()> then);
    // The "update" control file: records what runs, then stops it all (then runs after).
    void serveUpdateRequest(std::function<void()> then);
    // Folder names of the services among the rows that run now, in row order.
    QStringList runningServices() const;
    // Stops under way for a stop-all, a rebuild or the quit: a stop that needs the
    // password asks for it once for them all, and logs what it could not stop.
    int bulkStops = 0;
    bool bulkPasswordAsked = false;
    // Runs runApp once no wait is running and no rebuild (the post-update restart of the
    // services an update stopped).
    void runAppWhenIdle();
    // The quit: waits (at most quitStartWaitMs) for the starts under way, stops them with
    // the rest, then ends the program.
    bool quitting = false;
    bool quitPolling = false;  // the quit's wait for the starts: a row loop too
    // Rows whose start command still runs or whose start or restart is still polled.
    QSet<int> startingRows() const;
    void quitAfterStarts(const QSet<int> &starting, QElapsedTimer clock);

    // ---- tray and dock menu (window/kestu_tray.cpp) ----
    // [tray declarations]
    // One configuration, log or extension entry of the tray menu, worked out from the
    // package descriptors (no widgets involved).
    struct TrayEntry {
        enum Kind { Config, Log, Extension };
        Kind kind = Config;
        int app = -1;           // app index
        QString text;           // menu text
        QString path;           // file to open; empty when the descriptor gives none here
        bool outsideRoot = false;  // the descriptor's path leaves the install root
    };
    // Entries of every app in app order; within one app: the extension entry, the
    // configuration files, then the log files, each in the descriptor's order.
    static QVector<TrayEntry> trayEntries(const QVector<QString> &names, const QVector<QString> &types,
                                          const QVector<QString> &fullNames);
    // Deletes the tray icon, the menus and every tray action, and empties confActions,
    // logActions and extensionActions, so the builders can run again. The objects go
    // once control is back in the outer event loop: the slot of one of them may be the
    // very one that is waiting while the window is rebuilt.
    void deleteTrayObjects();
    void setVisible(bool visible) override;
public slots:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void minimizeKestu();
    void restoreKestu();
    void hideKestu();
    // Opens a file in the chosen editor, else the desktop's text editor; returns "".
    QString open(QString path);
private slots:
    void quitFromTray();
private:
    void openTrayEntry(const TrayEntry &entry);
    void releaseTrayGraveyard();
    int trayActionsRunning = 0;        // tray slots now running (they may be waiting)
    QList<QObject *> trayGraveyard;    // replaced tray objects, freed once none runs
public:

    // ---- window shell and outside openers (window/kestu_shell.cpp) ----
    // [shell declarations]
    void on_pushButton_3_clicked();
    void restoreDefaultConfiguration(int i);
    void changeVersion(int j, int k);
    void on_pushButton_18_clicked();
    void changeScrollArea(int j);
    void goBack(int j);
    void setting(int i);
    void KestuStart();
    void on_pushButton_clicked();
    void on_pushButton_7_clicked();
    void on_pushButton_36_clicked();
    void on_pushButton_24_clicked();
    void on_pushButton_25_clicked();
    void on_pushButton_45_clicked();
    void on_pushButton_32_clicked();
    void on_pushButton_33_clicked();
    void on_pushButton_34_clicked();
    void on_pushButton_69_clicked();
    void on_pushButton_4_clicked();
    void disable_pushbutton_70();
    void enable_pushbutton_70();
    // Busy indicator over the pages; the apps list page shows under it.
    void showLoadingWindow(bool show);

public:
    // Puts the window, frame included, in the bottom-left corner of the primary screen's
    // available area. Before the frame is known it places the bare window and places it
    // again by the frame as soon as the window manager has added one.
    void placeAtStart();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

public:

    // ---- quit confirmation and system check (window/kestu_quit.cpp) ----
    // [quit declarations]
    // One second of the quit countdown; tests shorten it.
    static int quitTickMs;
    // The quit box's text for the quit timer's remaining time.
    QString quitCountdownText() const;
public slots:
    void close_msg_timer();
private:
    bool quitBoxOpen = false;  // a quit box is waiting for its answer
public:

    // ---- configuration templating, copies and watcher (window/kestu_config.cpp) ----
    // [config declarations]
    // Applies every active app's default configuration copy to its live file.
    void setconfig();
    // Applies the default copy PATH + path to the live file of app i, placeholders filled.
    void copy(QString path, int i);
    // Fills the placeholders of each of the app's "config_paths" files.
    void changeConfPath(QString name);
    // Adds these apps' default copies to the configuration watcher (after Kestu::stop
    // emptied it, a package job that ends without a rebuild arms it again this way).
    static void watchConfigCopies(const QStringList &names);
public slots:
    // The watcher's two reactions to a changed default copy, in this order: log and
    // re-arm, then apply the copy to its app's live file.
    void checkConfFile(QString path);
    void copy(QString path);
    QString modtime(QString path);
private slots:
    // A change in a default copy's folder: a copy that is there again but not followed
    // (saved by moving the old one away, or restored after a delete) counts as changed.
    void confFolderChanged(QString folder);
public:

    // ---- installer PHP, runtime links, PHP script runs (window/kestu_runtimes.cpp) ----
    // [runtime declarations]
    // Runs a PHP script with the installer PHP (Kestu::quorve_php) and its php.ini, started
    // directly and detached; logs and starts nothing when no installer PHP is known.
    // Runners off the GUI thread use kestu::runPhpScript (config/runtimes.h) instead.
    static bool startPhpScript(const QString &script, const QStringList &args = {});
private slots:
    // Points PATH + "/" + link at PATH + "/apps/" + name (the version switch).
    void create_shortcut(QString name, QString link);
public:

    // ---- first-run setup, scripts, cron (window/kestu_firstrun.cpp) ----
    // [firstrun declarations]
    // Runs every installed package's install script on a pool task and waits for it in
    // the wait loop; the task counts as one pending job until it ends.
    void runScript();
public slots:
    int installQuorvelline();
    void changePerlInfo();
    void croncheck();
    void changePhpInfo();
    QString checkversion(QString path);
public:

    // ---- registry watcher and rebuild (window/kestu_rebuild.cpp) ----
    // [rebuild declarations]
    // Done once no wait that serves events is running (see appChanged).
    void rebuildWindow();
    // The rebuild's steps after its stop-all, and after its restarts; seen is the
    // registry it builds from.
    void rebuildRows(const QByteArray &seen);
    void endRebuild(const QByteArray &seen);
    bool rebuilding = false;
    bool rebuildPending = false;
public slots:
    void appChanged();
private slots:
    void registryFolderChanged();
    void runPendingRebuild();
public:

    // Start-up downloads and the update check each count as one pending job until they
    // end or the start-up deadline passes; the wait flag stays set while any is out.
    void beginJob();
    void endJob();
    int pendingJobs = 0;
    // A catalogue refresh; at start-up it holds the start-up waits only until their
    // shared deadline, the apps manager's opener waits for it to the end.
    void refreshCatalogue(bool atStartup);
    // The end of the catalogue refresh or of the descriptor queue: releases its job when
    // it still holds one.
    void startupDownloadEnded(bool &holdsJob);
    // Ends the job that flag stands for, once: clears it and ends the job when it was set.
    void letGoOfJob(bool &holdsJob);
    bool inFirstWait = false;  // the start-up's first wait is running
    // Ends the waits under way (the wait loop and any nested in it).
    void endWaits();

    // The start-up requests (catalogue, descriptors, update check) go out side by side
    // under one deadline, counted from the window's start. When it passes they stop
    // holding any wait and go on under their own stall timers; what they bring is used
    // when it arrives.
    QTimer startupDeadline;
    bool startupDeadlineOver = false;
    bool appsJsonHoldsJob = false;   // the catalogue refresh counts in pendingJobs
    bool infoHoldsJob = false;       // the descriptor queue counts in pendingJobs
    QPointer<DownloadManager> startupCheck;  // the start-up update check until it is answered
    void startupDeadlinePassed();
    // Sends the start-up update check, held until kestu_update releases it.
    void startUpdateCheck();
    // One of the start-up's two waits; next is the step after it. A wait that runs, or goes
    // on, once the shared deadline has passed is counted (tests read the count: it stays 0).
    void startupWait(std::function<void()> next);
    int startupWaitsRun = 0;          // of the two, those that blocked at all
    int startupWaitsPastDeadline = 0;
    bool inStartupWait = false;
    // What a late catalogue or descriptor changes once the form and the process maps
    // have been built from the old ones.
    bool formBuilt = false;
    bool processMapsFilled = false;

    // The start-up runs as steps: the constructor sends the requests, the form is built
    // after the first wait, and the focus and update notice come after the second; then
    // startedUp is set and started() is emitted. Until then the window is not shown.
    bool startedUp = false;
    // Where the start-up stands and what it still waits for (the step, the requests out,
    // the wait flag), for a report when it does not end.
    const char *startupStep = "sending the start-up requests";
    QString startupReport() const;
    // Told each step as the start-up enters it (none by default), so the order can be followed.
    static void (*startupStepEntered)(const char *step);
    void enterStartupStep(const char *step);
    // The wait loop's rule without a loop of its own: next runs once the wait ends (at
    // once when nothing is pending). Steps that come while a wait runs join it.
    void waitThen(std::function<void()> next);

signals:
    void started();
    // The start's deletion of what is no longer needed (on the pool) has ended.
    void leftoversDeleted();

private:
    void buildAtStart();
    // Set when the window goes: the deletion of leftovers stops at its next entry.
    const std::shared_ptr<std::atomic_bool> leftoversStop = std::make_shared<std::atomic_bool>(false);
    void endMainWait();
    bool waitRunning = false;
    QList<QEventLoop *> nestedWaitLoops;
    QList<std::function<void()>> afterWait;         // steps waiting for the main wait's end
    std::unique_ptr<kestu::WaitScope> waitHold;     // held while a stepped wait runs
};
