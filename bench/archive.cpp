// The unpacking layer on one archive, for bench/archive.sh; also lays out the trees it packs.
//   kestu_bench_archive tree <dir> <files> <bytes> <noise|text> [seed]
//   kestu_bench_archive unpack <archive> <target>
#include "common/archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Peak resident set of this process, in KiB.
long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   5120 kB": dropping the six-character label, trimming and
    // taking the first field leaves 5120. Without such a line the result is -1.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Xorshift generator that advances the caller's state in place, so equal seeds give equal trees.
// The state must not be zero, because zero maps to itself.
quint32 next(quint32 &x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Files of varied size summing to bytes: noise does not compress, text does about 3:1.
int tree(const QString &dir, int files, qint64 bytes, bool text, quint32 seed)
{
    static const char *words[] = {"alpha ", "server ", "config ", "module ", "value ", "php ", "index ",
                                  "listen ", "return ", "include ", "\n", "function ", "data ", "log "};
    const qint64 mean = bytes / files;
    qint64 left = bytes;
    QByteArray buf;
    for (int i = 0; i < files; ++i) {
        // With 1000 bytes in 10 files the mean is 100, so a size falls between 50 and 150. The
        // last file takes whatever is left.
        qint64 size = i == files - 1 ? left : qMax<qint64>(0, mean / 2 + qint64(next(seed) % quint32(mean + 1)));
        // The cap keeps the total exact; once the bytes run out early, the remaining files are
        // empty.
        size = qMin(size, left);
        left -= size;
        buf.resize(int(size));
        for (qint64 k = 0; k < size;) {
            if (text) {
                // One draw picks a whole word, and the copy below cuts it off where the file ends.
                const char *w = words[next(seed) % (sizeof(words) / sizeof(*words))];
                for (const char *c = w; *c && k < size; ++c)
                    buf[int(k++)] = *c;
            } else {
                buf[int(k++)] = char(next(seed));
            }
        }
        // File 45 lands in d5/s3/f45.dat. As 40 and 7 share no factor, the files spread over up to
        // 280 folders, and the index keeps names unique.
        const QString path = QStringLiteral("%1/d%2/s%3/f%4.dat").arg(dir).arg(i % 40).arg(i % 7).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(buf) != buf.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 6 || args.size() == 7) && args[1] == QLatin1String("tree"))
        return tree(args[2], args[3].toInt(), args[4].toLongLong(), args[5] == QLatin1String("text"),
                    args.size() == 7 ? args[6].toUInt() : 12345u);
    if (args.size() != 4 || args[1] != QLatin1String("unpack")) {
        std::fprintf(stderr, "usage: %s tree <dir> <files> <bytes> <noise|text> [seed] | unpack <archive> <target>\n", argv[0]);
        return 2;
    }
    // The kernel's peak only rises, so it must be read before unpacking for the later reading to
    // show the growth.
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    const kestu::archive::Outcome out = kestu::archive::unpack(args[2], args[3]);
    const qint64 ms = timer.elapsed();
    if (!out.ok()) {
        std::fprintf(stderr, "unpack failed: %s\n", qPrintable(out.message()));
        return 1;
    }
    std::printf("%lld %ld %ld %lld %lld\n", static_cast<long long>(ms), before, peakKb(),
                static_cast<long long>(out.entries), static_cast<long long>(out.bytes));
    return 0;
}
