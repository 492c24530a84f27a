// The download helper and a whole package install, for bench/install.sh.
//   kestu_bench_install download <url> <file>
//       prints: <wall ns> <bytes> <peak RSS KiB before> <peak RSS KiB after>
//   kestu_bench_install install <root> <service base> <aid> <quorname> <group>
//       prints: <wall ns> <status> <ticks> <max tick lateness ms> <probe ticks> <max probe lateness ms>
// The install runs the apps manager's package job on an empty install root whose catalogue
// lists the package, with a timer at the status timer's period (and a finer probe) beside it
// on the GUI thread: their lateness shows whether the GUI thread blocks on the work.
#include "appsmanager/packagejob.h"
#include "common/download.h"
#include "common/globals.h"
#include "common/jsonfile.h"
#include "common/timing.h"
#include "services/kesstart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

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

// A timer of a fixed period: how late each tick came after the one before was due.
struct TickWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    int ticks = 0;
    qint64 maxLateMs = 0;
    int period;
    explicit TickWatch(int periodMs) : period(periodMs)
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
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
        timer.start(period);
    }
};

static int download(const QString &url, const QString &file)
{
    const qint64 before = peakRssKiB();
    Download d;
    QElapsedTimer t;
    t.start();
    QObject::connect(&d, &Download::finished, qApp, [](bool) { QCoreApplication::quit(); });
    d.toFile(QUrl(url), file, Download::Options());
    QCoreApplication::exec();
    const qint64 ns = t.nsecsElapsed();
    if (!d.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(d.errorString()));
        return 1;
    }
    std::printf("%lld %lld %lld %lld\n", ns, QFileInfo(file).size(), before, peakRssKiB());
    return 0;
}

static int install(const QString &root, const QString &base, const QString &aid, const QString &name,
                   const QString &group)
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
    PackageJob::Request r;
    r.quorname = name;
    r.aid = aid;
    r.group = group;
    r.fullname = name;
    PackageJob job(r, std::make_shared<std::atomic_bool>(true));
    TickWatch status(kestu::timing::statusTickMs);
    TickWatch probe(20);
    QObject::connect(&job, &PackageJob::finished, qApp, &QCoreApplication::quit);
    QElapsedTimer t;
    t.start();
    status.start();
    probe.start();
    job.start();
    QCoreApplication::exec();
    const qint64 ns = t.nsecsElapsed();
    const bool done = job.outcome().status == PackageJob::Status::Done;
    if (!done)
        std::fprintf(stderr, "install failed: %s\n", qPrintable(job.outcome().message));
    std::printf("%lld %s %d %lld %d %lld\n", ns, done ? "done" : "failed", status.ticks, status.maxLateMs, probe.ticks,
                probe.maxLateMs);
    return done ? 0 : 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("download"))
        return download(args[2], args[3]);
    if (args.size() == 7 && args[1] == QLatin1String("install"))
        return install(args[2], args[3], args[4], args[5], args[6]);
    std::fprintf(stderr, "usage: %s download <url> <file> | install <root> <base> <aid> <quorname> <group>\n", argv[0]);
    return 2;
}
