// The download helper and a whole package install, for bench/install.sh (and the installed
// app that bench/update.sh updates). The script times each from outside the process.
//   kestu_bench_install download <url> <file>
//       prints: <bytes> <peak RSS KiB before> <peak RSS KiB after>
//   kestu_bench_install install <root> <service base> <aid> <quorname> <group>
//       prints: <status>
//   kestu_bench_install install-in-panel <root> <service base> <aid> <quorname> <group>
//       the same install with the panel's main window up and settled first, its status timer
//       ticking at its own period; prints: <status> <ticks> <max tick lateness ms> <probe ticks>
//       <max probe lateness ms>, the probe being a 20 ms timer beside it on the GUI thread.
// The install runs the apps manager's package job on an empty install root whose catalogue
// lists the package.
#include "appsmanager/packagejob.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/timing.h"
#include "kestu.h"
#include "kestustart.h"
#include "services/kesstart.h"
#include "services/password_key.h"

#include <QApplication>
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
    Download d;
    QObject::connect(&d, &Download::finished, qApp, [](const DownloadResult &) { QCoreApplication::quit(); });
    d.toFile(QUrl(url), file, Download::Options());
    QCoreApplication::exec();
    if (!d.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(d.errorString()));
        return 1;
    }
    std::printf("%lld %lld %lld\n", QFileInfo(file).size(), before, peakRssKiB());
    return 0;
}

static int install(const QString &root, const QString &base, const QString &aid, const QString &name,
                   const QString &group, bool inPanel)
{
    QDir().mkpath(root + "/apps");
    QDir().mkpath(root + "/packages");
    QDir().mkpath(root + "/kestu/data");
    QDir().mkpath(root + "/kestu/json");
    kestu::setInstallRoot(root);
    for (const char *key : {"WebServiceUrl", "PackageServiceUrl", "ImageHostUrl"})
        kesstart::_writeSettings(QLatin1String(key), base);
    kestu::writeJsonObjectFile(kestu_apps_json,
                               {{aid, QJsonObject{{"aid", aid}, {"quorname", name}, {"fullname", name},
                                                  {"version", "1.0"}, {"mod", "1"}, {"type", "utility"},
                                                  {"group_type", group}}}});
    std::unique_ptr<Kestu> panel;
    if (inPanel) {
        kesstart::_writeSettings(QStringLiteral("InstallerServiceUrl"), base);
        kesstart::_writeSettings(QStringLiteral("Update"), QStringLiteral("false"));
        kestu::password::writeSavedPassword(QStringLiteral("unused"));  // no password dialog
        panel.reset(testsupport::startUp(new Kestu));
        panel->show();
        QElapsedTimer settle;  // its start-up requests and first rebuild are not the install's
        settle.start();
        while (settle.elapsed() < 1500 || panel->rebuilding)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    PackageJob::Request r;
    r.quorname = name;
    r.aid = aid;
    r.group = group;
    r.fullname = name;
    PackageJob job(r);
    std::unique_ptr<TickWatch> status;
    if (panel)
        status.reset(new TickWatch(kestu::timing::statusTickMs, panel->statusTimer));
    TickWatch probe(20);
    QObject::connect(&job, &PackageJob::finished, qApp, &QCoreApplication::quit);
    if (status)
        status->start();
    probe.start();
    job.start();
    QCoreApplication::exec();
    const bool done = job.outcome().status == PackageJob::Status::Done;
    if (!done)
        std::fprintf(stderr, "install failed: %s\n", qPrintable(job.outcome().message));
    if (status)
        std::printf("%s %d %lld %d %lld\n", done ? "done" : "failed", status->ticks, status->maxLateMs, probe.ticks,
                    probe.maxLateMs);
    else
        std::printf("%s\n", done ? "done" : "failed");
    return done ? 0 : 1;
}

int main(int argc, char **argv)
{
    const bool inPanel = argc == 7 && std::strcmp(argv[1], "install-in-panel") == 0;
    // The panel needs widgets; the plain runs stay as light as the job itself.
    std::unique_ptr<QCoreApplication> app(inPanel ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    if (inPanel)
        kestu::initResources();
    const QStringList args = app->arguments();
    if (args.size() == 4 && args[1] == QLatin1String("download"))
        return download(args[2], args[3]);
    if (args.size() == 7 && (args[1] == QLatin1String("install") || inPanel))
        return install(args[2], args[3], args[4], args[5], args[6], inPanel);
    std::fprintf(stderr, "usage: %s download <url> <file> | install|install-in-panel <root> <base> <aid> <quorname> <group>\n",
                 argv[0]);
    return 2;
}
