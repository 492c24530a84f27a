#pragma once
// The benchmarks' baseline: every process's command name read once, in plain C,
// keeping nothing.
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

inline int rawNameRead()
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return 0;
    const int fd = ::dirfd(proc);
    char path[48], buf[64];
    int n = 0;
    while (const dirent *e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "%s/comm", e->d_name);
        const int f = ::openat(fd, path, O_RDONLY | O_CLOEXEC);
        if (f < 0)
            continue;
        if (::read(f, buf, sizeof buf) > 0)
            ++n;
        ::close(f);
    }
    ::closedir(proc);
    return n;
}
