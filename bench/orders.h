#pragma once
// The two pipes a bench script drives a program through (bench_spawn in bench/lib.sh): a line
// on standard output says where the program stands, a line on standard input tells it to go
// on. The wait for an order serves events, so the window's timers go on meanwhile.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace bench {

inline void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The next line on standard input; false when it ended first.
inline bool awaitOrder()
{
    QEventLoop loop;
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    bool line = false;
    QObject::connect(&in, &QSocketNotifier::activated, &loop, [&]() {
        char c;
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0 || c == '\n') {
                line = n > 0;
                loop.quit();
                return;
            }
        }
    });
    loop.exec();
    return line;
}

}  // namespace bench
