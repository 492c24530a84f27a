// CPU time the panel's wait uses during a 5 s wait, beside a busy wait that makes
// one event pass at a time until the deadline.
#include "kestu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = 5;

    // Busy wait: one event pass at a time until the deadline.
    double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, -100);
    const double busyCpu = cpuSeconds() - c0;
    const double busyWall = wall.elapsed() / 1000.0;

    c0 = cpuSeconds();
    wall.restart();
    Kestu::delay(seconds);
    const double oursCpu = cpuSeconds() - c0;
    const double oursWall = wall.elapsed() / 1000.0;

    std::printf("wait of %d s          ours: cpu %.3f s over %.3f s wall = %.2f%% of a core | "
                "busy-pass baseline: cpu %.3f s over %.3f s = %.1f%%\n",
                seconds, oursCpu, oursWall, 100 * oursCpu / oursWall, busyCpu, busyWall, 100 * busyCpu / busyWall);
    return 0;
}
