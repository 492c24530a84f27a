// Checks and applies one self-update archive the way the self-update job does: one pass that
// unpacks it into the staging folder, checking every entry and CRC, with the checksum read
// beside it; then the staged files moved over an install root, every replaced file moved
// aside first. Prints the milliseconds of each part.
//
// Usage: kestu_bench_selfupdate <archive> <install root> [sha256]
#include "catalogue/selfupdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <atomic>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: kestu_bench_selfupdate <archive> <install root> [sha256]\n";
        return 2;
    }
    const QString archivePath = args[1];
    const QString root = args[2];
    const QString sha = args.value(3);
    kestu::archive::Options opt;
    opt.cancel = std::make_shared<std::atomic_bool>(false);

    QElapsedTimer t;
    t.start();
    const kestu::selfupdate::Staged staged = kestu::selfupdate::stageArchive(archivePath, sha, root, opt);
    const qint64 stageMs = t.elapsed();
    if (!staged.ok) {
        QTextStream(stderr) << "check and unpack failed: " << staged.detail << "\n";
        return 1;
    }
    t.restart();
    const kestu::selfupdate::Applied applied =
        kestu::selfupdate::placeStaged(archivePath, root, root + "/kestu/kestu_del", staged.archiveId);
    const qint64 placeMs = t.elapsed();
    if (!applied.outcome.ok()) {
        QTextStream(stderr) << "placing failed: " << applied.outcome.message() << "\n";
        return 1;
    }
    QTextStream(stdout) << "unpack_ms " << stageMs << " place_ms " << placeMs << " entries " << staged.entries
                        << " moved " << applied.moved << "\n";
    return 0;
}
