#pragma once
// The control panel's main window and the program-wide state shared by all windows.
// Implementation is split by area: window/kestu.cpp (start-up, waits, placement),
// window/kestu_helpers.cpp (static helpers), services/, config/, catalogue/ add their
// operations in their own files.
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPoint>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/globals.h"

class QTextEdit;
class kesstart;

namespace Ui { class Kestu; }

class Kestu : public QMainWindow
{
    Q_OBJECT

public:
    explicit Kestu(QWidget *parent = nullptr);
    ~Kestu() override;

    // ---- program-wide state ----
    static QTextEdit *te;        // the log pane, null until the window publishes it
    static bool wait;            // a catalogue, descriptor or update check is pending
    static QString pwd;          // administrator password in memory
    static QString quorve_php;   // folder name of the installer PHP
    static QFileSystemWatcher *wtch4;  // configuration watcher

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
    QMap<int, QString> configModTimes;
    QNetworkAccessManager appsJsonManager;
    QFile *appsJsonFile = nullptr;
    QNetworkReply *appsJsonReply = nullptr;
    QNetworkAccessManager infoManager;
    QFile *infoZipFile = nullptr;
    QNetworkReply *infoReply = nullptr;
    QStringList infoDownloadNames;
    QStringList infoDownloadUrls;
    QString currentInfoApp;
    kesstart *settingsWindow = nullptr;
    QMessageBox *quitBox = nullptr;
    QTimer *quitTimer = nullptr;
    QTimer *countdownTimer = nullptr;
    QPoint dragOffset;

public slots:
    // start-up and window (window/kestu.cpp)
    void waiting();
    void isFileLoaded();
    void check_apps_file();
    void gui_changes(bool app_load);
    void sequenceFocus();
    static void delay(int i);
    static void ms_delay(int i);

    // catalogue, installer, self-update (catalogue/)
    void checkAppsJson();
    void updateAppsJson();
    void downloadFinished(QNetworkReply *reply);
    void checkAppsPackageInfo();
    void infoDownloadFinished(QNetworkReply *reply);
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

private slots:
    void time();
    void crontimer();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

public:
    // ---- process lookup (services/kestu_process.cpp) ----
    // [process-lookup declarations]
    bool status(int index, QString fullName, QString action);
    static QJsonArray get_default_webserver_process();
private slots:
    bool isProcessRunning(QString process_name);
public:

    // ---- administrator password (services/kestu_password.cpp) ----
    // [password declarations]
    // The loader behind pass_mac: the saved password, or the dialog when no file is saved.
    static void loadPassword();
    // For a start or stop that needs the password: true when Kestu::pwd is set. When it
    // is empty, runs the loader (file or dialog, returning after the dialog closes) and
    // answers false even if the loader has now filled it: the request is not carried
    // out and the user asks again.
    static bool passwordReadyOrAsk();

    // ---- one service: start, stop, restart (services/kestu_services.cpp) ----
    // [service declarations]
    void appStart(int index, QString action);
    void execApp(QString command, int index, QString action);
    void checkStatus(int index, QString fullName, QString action);
    void appStop(int index, QString action);
    void execAppStop(QString command, int index, QString action);
    void appStopWithPid(int index, QString action);
    void restartApp(int index);
    static bool havAdminAccess();
    // Deletes the per-app processes (the rebuild, the window's end).
    void deleteProcesses();
    // Counts rebuilds of the rows: a poll that sees it change stops touching them.
    int rowsGeneration = 0;
private slots:
    void PhpExtension(QString name);
public:

    // ---- status timer, all-services actions, port check (services/kestu_status.cpp, services/portcheck.*) ----
    // [status declarations]

    // ---- tray and dock menu (window/kestu_tray.cpp) ----
    // [tray declarations]

    // ---- window shell and outside openers (window/kestu_shell.cpp) ----
    // [shell declarations]

    // Start-up downloads and the update check each count as one pending job; the wait
    // flag stays set while any is out, so the first wait covers all of them.
    void beginJob();
    void endJob();
    int pendingJobs = 0;

private:
    bool waitRunning = false;
};
