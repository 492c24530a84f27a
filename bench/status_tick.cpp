// One status tick's lookup work beside one raw read of every process's command name,
// measured side by side on the same machine in the same run; then the cost of matching
// many process names against one table.
//
// Usage: kestu_bench_status <install root> [runs]
// The root holds packages/<name>/info.json for the active services (every folder there
// is active, in name order) and their pid files under apps/.
#include "common/globals.h"
#include "kestu.h"
#include "platform/platform.h"
#include "common/names.h"
#include "services/descriptor.h"
#include "services/processlisting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "rawread.h"

namespace {

// What the 1 s timer does with the lookup: one set of states for the row update (the
// deciding name of every row) and the action check (the first name that runs).
int statusTick()
{
    const kestu::ServiceStates states = kestu::currentStates();
    int running = 0;
    const QMap<int, QString> deciding = kestu::decidingNames(processList);
    for (auto it = deciding.cbegin(); it != deciding.cend(); ++it)
        running += states.running(iApps.value(it.key()), it.value()) ? 1 : 0;
    for (auto it = processList.cbegin(); it != processList.cend(); ++it) {
        if (states.running(iApps.value(it.key()), it.value())) {
            ++running;
            break;
        }
    }
    return running;
}

// The same tick done the old way: two listings, each process name costing its own read
// and scan of the table.
QString perNameListing()
{
    QString listing;
    for (const QString &name : iApps) {
        const std::optional<kestu::AppName> app = kestu::AppName::from(name);
        if (!app)
            continue;
        const kestu::PackageDescriptor d = kestu::PackageDescriptor::load(*app);
        if (!d.isService())
            continue;
        for (const QString &p : d.processes()) {
            const bool found = kestu::platform::tableHasProcess(kestu::platform::processTable(), p);
            if (QFileInfo::exists(d.pidFile()))
                listing += (found ? p : QString()) + QLatin1String(", ");
        }
    }
    return listing;
}

int perNameTick()
{
    int running = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const QString listing = perNameListing();
        for (auto it = processList.cbegin(); it != processList.cend(); ++it)
            running += kestu::listingHas(listing, it.value()) ? 1 : 0;
    }
    return running;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

double mean(const QVector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.isEmpty() ? 0 : sum / v.size();
}

// Microseconds of one call, the mean of `runs`.
double timeOf(int runs, const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
        f();
    return t.nsecsElapsed() / 1000.0 / runs;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <install root> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    kestu::setInstallRoot(QString::fromLocal8Bit(argv[1]));
    iApps = QDir(PATH + "/packages").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    kestu::fillProcessMaps(QVector<QString>(iApps.begin(), iApps.end()));

    volatile int sink = 0;
    // Warm the file cache and the allocator before measuring.
    for (int i = 0; i < 5; ++i)
        sink = sink + rawNameRead() + statusTick() + perNameTick();

    QVector<double> raw, tick, perName;
    QElapsedTimer t;
    const int perNameRuns = std::max(1, runs / 10);
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so drift of the machine's load hits all figures alike.
        t.start();
        sink = sink + rawNameRead();
        raw.append(t.nsecsElapsed() / 1000.0);
        t.start();
        sink = sink + statusTick();
        tick.append(t.nsecsElapsed() / 1000.0);
        if (i < perNameRuns) {
            t.start();
            sink = sink + perNameTick();
            perName.append(t.nsecsElapsed() / 1000.0);
        }
    }

    std::printf("processes in table: %d; active services: %d; process names: %d\n",
                kestu::platform::processTable().size(), iApps.size(), processList.size());
    std::printf("listing: %s\n", qPrintable(Kestu::getprocess()));
    std::printf("%-40s %12s %12s %10s\n", "cost per run", "mean us", "median us", "runs");
    std::printf("%-40s %12.1f %12.1f %10d\n", "raw read of every command name", mean(raw), median(raw), runs);
    std::printf("%-40s %12.1f %12.1f %10d\n", "status tick (one listing)", mean(tick), median(tick), runs);
    std::printf("%-40s %12.1f %12.1f %10d\n", "old tick (two listings, a read per name)", mean(perName),
                median(perName), perNameRuns);
    const double ratio = mean(raw) > 0 ? mean(tick) / mean(raw) : 0;
    std::printf("raw_us=%.1f\n", mean(raw));
    std::printf("tick = %.2f raw reads\n", ratio);

    // Matching: one service with many process names against a table of the same size
    // as the live one; the cost per name must stay flat as the names grow.
    const QVector<kestu::platform::ProcessEntry> live = kestu::platform::processTable();
    std::printf("%-40s %12s %14s\n", "matching names against the table", "mean us", "ns per name");
    double firstPerName = 0, lastPerName = 0;
    for (int names : {1000, 10000, 100000}) {
        kestu::ListedService s;
        s.folder = QStringLiteral("many");
        s.pidFile = kestu::ListedService::PidFile::Folder;
        for (int i = 0; i < names; ++i)
            s.processes.append(QStringLiteral("many-service-process-%1").arg(i));
        s.processes.append(live.value(0).command);  // one that runs
        const QVector<kestu::ListedService> services{s};
        const kestu::platform::ProcessSnapshot snapshot(live);
        const int reps = names >= 100000 ? 3 : 20;
        const double us = timeOf(reps, [&]() { sink = sink + kestu::serviceStates(snapshot, services).listed(s.processes.last()); });
        const double perNameNs = us * 1000.0 / names;
        if (names == 1000)
            firstPerName = perNameNs;
        lastPerName = perNameNs;
        std::printf("%-40s %12.1f %14.1f\n", qPrintable(QStringLiteral("%1 names, %2 processes").arg(names).arg(live.size())),
                    us, perNameNs);
    }
    std::printf("cost per name from 1,000 to 100,000 names: x%.2f (flat when linear; memory effects aside)\n",
                firstPerName > 0 ? lastPerName / firstPerName : 0);

    // The old row update: every name searched in the listing text.
    for (int names : {1000, 10000}) {
        QString listing;
        QStringList all;
        for (int i = 0; i < names; ++i) {
            all.append(QStringLiteral("many-service-process-%1").arg(i));
            listing += QLatin1String(", ");
        }
        const double us = timeOf(1, [&]() {
            for (const QString &n : all)
                sink = sink + kestu::listingHas(listing, n);
        });
        std::printf("%-40s %12.1f %14.1f\n",
                    qPrintable(QStringLiteral("old: %1 names searched in the text").arg(names)), us, us * 1000.0 / names);
    }
    return 0;
}
