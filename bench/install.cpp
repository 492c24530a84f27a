// The download helper and the package job's install and update, for bench/install.sh and
// bench/update.sh. The scripts time each from outside the process.
//   kestu_bench_install download <url> <file>
//       prints: <bytes> <peak RSS KiB before> <peak RSS KiB after>
//   kestu_bench_install install <root> <service base> <aid> <quorname> <group>
//       prints: <status>
//   kestu_bench_install install-in-panel <root> <service base> <aid> <quorname> <group>
//   kestu_bench_install update-in-panel <root> <service base> <aid> <quorname> <group> <version> <mod>
//       the install, or the update to that version and revision, with the panel's main window
//       up, driven through bench/orders.h: says "ready" once the window is up and settled,
//       starts the job on the next line of standard input, and once the rebuild that the
//       registry write causes has ended with the app's row there (showing the new version)
//       says: <status> <ticks> <max tick lateness ms> <probe ticks> <max probe lateness ms>,
//       of the status timer at its own period and of a 20 ms probe beside it on the GUI thread.
// The job is the apps manager's package job; the catalogue written here lists the package, as
// an app so that the main window gives it a row.
#include "appsmanager/packagejob.h"
#include "common/download.h"
#include "common/globals.h"
#include "widgets/modal.h"
#include "common/jsonfile.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "orders.h"
#include "ui_kestu.h"
#include "services/kesstart.h"
#include "services/password_key.h"
#include "widgets/resources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

static qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A timer of a fixed period, its own or one already there: how late each tick came after the
// one before was due.
struct TickWatch {
    QTimer own;
    QTimer *timer;
    QElapsedTimer clock;
    qint64 last = -1;
    int ticks = 0;
    qint64 maxLateMs = 0;
    int period;
    explicit TickWatch(int periodMs, QTimer *watched = nullptr) : timer(watched ? watched : &own), period(periodMs)
    {
        own.setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [this]() {
            const qint64 now = clock.elapsed();
            if (last >= 0)
                maxLateMs = qMax(maxLateMs, now - last - period);
            last = now;
            ++ticks;
        });
    }
    void start()
    {
        clock.start();
        timer->start(period);
    }
};

static int download(const QString &url, const QString &file)
{
    const qint64 before = peakRssKiB();
    kestu::DownloadResult got;
    kestu::download({QUrl(url), file, {}}, qApp, [&got](const kestu::DownloadResult &r) {
        got = r;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    if (!got.ok) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(got.error));
        return 1;
    }
    std::printf("%lld %lld %lld\n", QFileInfo(file).size(), before, peakRssKiB());
    return 0;
}

// The main window's rebuild has ended and shows the app's row at that version.
static bool rowShown(const Kestu &w, const QString &name, const QString &version)
{
    const int i = w.ui->appNames.indexOf(name);
    return !w.rebuilding && i >= 0 && w.ui->appFrames.value(i) && w.ui->appVersions.value(i) == version;
}

// Runs the job to its end; with a panel, on to the rebuild that shows the row (see rowShown).
static int run(const QStringList &args, bool update, bool inPanel)
{
    const QString root = args[2], base = args[3], aid = args[4], name = args[5], group = args[6];
    const QString version = update ? args[7] : QStringLiteral("1.0"), mod = update ? args[8] : QStringLiteral("1");
    QDir().mkpath(root + "/apps");
    QDir().mkpath(root + "/packages");
    QDir().mkpath(root + "/kestu/data");
    QDir().mkpath(root + "/kestu/json");
    kestu::setInstallRoot(root);
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), base);
    kestu::writeJsonObjectFile(kestu_apps_json,
                               {{aid, QJsonObject{{"aid", aid}, {"quorname", name}, {"fullname", name},
                                                  {"version", version}, {"mod", mod}, {"type", "app"},
                                                  {"group_type", group}}}});
    std::unique_ptr<Kestu> panel;
    if (inPanel) {
        // The panel's start-up asks for nothing but descriptors: the catalogue written here
        // stays the one the job reads.
        for (const char *key : {"WebServiceUrl", "InstallerServiceUrl", "ImageHostUrl"})
            kesstart::_writeSettings(QLatin1String(key), QStringLiteral("http://127.0.0.1:9"));
        kesstart::_writeSettings(QStringLiteral("Update"), QStringLiteral("false"));
        // A box (the start's update notice about the app to update) is closed unseen.
        kestu::modal::setHandler([](QDialog *) { return int(QDialog::Rejected); });
        kestu::password::writeSavedPassword(QStringLiteral("unused"));  // no password dialog
        panel.reset(testsupport::startUp(new Kestu));
        panel->show();
        QElapsedTimer settle;  // its start-up requests and first rebuild are not the job's
        settle.start();
        while (settle.elapsed() < 1500 || panel->rebuilding)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (rowShown(*panel, name, version)) {
            std::fprintf(stderr, "the row is there before the job\n");
            return 1;
        }
        bench::say("ready");
        if (!bench::awaitOrder())
            return 1;
    }
    kestu::PackageJob::Request r;
    r.quorname = name;
    r.aid = aid;
    r.group = group;
    r.fullname = name;
    if (update) {
        r.downloadType = QStringLiteral("update");
        r.version = version;
        r.mod = mod;
    }
    kestu::PackageJob job(r);
    std::unique_ptr<TickWatch> status;
    if (panel)
        status.reset(new TickWatch(kestu::timing::statusTickMs, panel->statusTimer));
    TickWatch probe(20);
    // The rebuild ends inside the nested waits that follow it, so a timer looks for its end.
    // The timers' lateness counts while the job runs; the rebuild holds the status timer.
    QTimer rowCheck;
    QEventLoop loop;
    QString lateness;
    QObject::connect(&job, &kestu::PackageJob::finished, &loop, [&]() {
        if (status)
            lateness = QStringLiteral("%1 %2 %3 %4")
                           .arg(status->ticks)
                           .arg(status->maxLateMs)
                           .arg(probe.ticks)
                           .arg(probe.maxLateMs);
        if (panel && job.outcome().status == kestu::PackageJob::Status::Done)
            rowCheck.start(1);
        else
            loop.quit();
    });
    QObject::connect(&rowCheck, &QTimer::timeout, &loop, [&]() {
        if (!rowShown(*panel, name, version))
            return;
        rowCheck.stop();
        bench::say(qPrintable(QStringLiteral("done ") + lateness));
        _exit(0);  // what the rebuild still waits for is no part of this run
    });
    if (status)
        status->start();
    probe.start();
    job.start();
    loop.exec();
    const bool done = job.outcome().status == kestu::PackageJob::Status::Done;
    if (!done)
        std::fprintf(stderr, "%s failed: %s\n", update ? "update" : "install", qPrintable(job.outcome().message));
    bench::say(done ? "done" : "failed");
    return done ? 0 : 1;
}

int main(int argc, char **argv)
{
    const bool inPanel = (argc == 7 && std::strcmp(argv[1], "install-in-panel") == 0)
                         || (argc == 9 && std::strcmp(argv[1], "update-in-panel") == 0);
    // The panel needs widgets; the plain runs stay as light as the job itself.
    std::unique_ptr<QCoreApplication> app(inPanel ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    if (inPanel)
        kestu::initResources();
    const QStringList args = app->arguments();
    if (args.size() == 4 && args[1] == QLatin1String("download"))
        return download(args[2], args[3]);
    if (args.size() == 7 && (args[1] == QLatin1String("install") || inPanel))
        return run(args, false, inPanel);
    if (inPanel)
        return run(args, true, true);
    std::fprintf(stderr,
                 "usage: %s download <url> <file> | install|install-in-panel <root> <base> <aid> <quorname> <group>"
                 " | update-in-panel <root> <base> <aid> <quorname> <group> <version> <mod>\n",
                 argv[0]);
    return 2;
}
