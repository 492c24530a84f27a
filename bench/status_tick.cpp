// One status tick's listing work against one raw read of the process table, measured
// side by side on the same machine in the same run.
//
// Usage: kestu_bench_status <install root> [runs]
// The root holds packages/<name>/info.json for the active services (every folder there
// is active, in name order) and their pid files under apps/.
#include "common/globals.h"
#include "kestu.h"
#include "platform/platform.h"
#include "services/descriptor.h"
#include "services/processlisting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// What the 1 s timer needs from the lookup: the row update's listing and its walk of
// the process map, then the action check's own listing and walk.
int statusTick()
{
    int running = 0;
    const QString rows = Kestu::getprocess();
    for (auto it = processList.cbegin(); it != processList.cend(); ++it)
        running += kestu::listingHas(rows, it.value()) ? 1 : 0;
    const QString actions = Kestu::getprocess();
    for (auto it = processList.cbegin(); it != processList.cend(); ++it) {
        if (kestu::listingHas(actions, it.value())) {
            ++running;
            break;
        }
    }
    return running;
}

// The same tick done the old way: every process name costs its own read and scan of
// the table.
QString perNameListing()
{
    QString listing;
    for (const QString &name : iApps) {
        const kestu::PackageDescriptor d = kestu::PackageDescriptor::load(name);
        if (!d.isService())
            continue;
        for (const QString &p : d.processes()) {
            const bool found = platform::tableHasProcess(platform::processTable(), p);
            if (QFileInfo::exists(d.pidFile()))
                listing += (found ? p : QString()) + QLatin1String(", ");
        }
    }
    return listing;
}

int perNameTick()
{
    int running = 0;
    const QString rows = perNameListing();
    for (auto it = processList.cbegin(); it != processList.cend(); ++it)
        running += kestu::listingHas(rows, it.value()) ? 1 : 0;
    const QString actions = perNameListing();
    for (auto it = processList.cbegin(); it != processList.cend(); ++it) {
        if (kestu::listingHas(actions, it.value())) {
            ++running;
            break;
        }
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
        sink = sink + platform::processTable().size() + statusTick() + perNameTick();

    QVector<double> raw, tick, perName;
    QElapsedTimer t;
    const int perNameRuns = std::max(1, runs / 10);
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so drift of the machine's load hits all figures alike.
        t.start();
        sink = sink + platform::processTable().size();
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

    const QString listing = Kestu::getprocess();
    std::printf("processes in table: %d; active services: %d; process names: %d\n",
                platform::processTable().size(), iApps.size(), processList.size());
    std::printf("listing: %s\n", qPrintable(listing));
    std::printf("%-36s %12s %12s %10s\n", "cost per run", "mean us", "median us", "runs");
    std::printf("%-36s %12.1f %12.1f %10d\n", "raw process-table read", mean(raw), median(raw), runs);
    std::printf("%-36s %12.1f %12.1f %10d\n", "status tick (2 listings)", mean(tick), median(tick), runs);
    std::printf("%-36s %12.1f %12.1f %10d\n", "status tick, one read per name", mean(perName),
                median(perName), perNameRuns);
    const double ratio = mean(raw) > 0 ? mean(tick) / mean(raw) : 0;
    const bool ok = ratio <= 3.0;
    std::printf("tick = %.2f raw reads (target: at most 3): %s\n", ratio, ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
