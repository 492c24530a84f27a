// Checks and applies one self-update archive the way the self-update window does: the
// checksum and archive::check over the whole file, then the unpack over an install root
// with every replaced file moved aside first. Prints the milliseconds of each part.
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
    const archive::CancelFlag cancel = std::make_shared<std::atomic_bool>(false);

    QElapsedTimer t;
    t.start();
    const kestu::selfupdate::Checked checked = kestu::selfupdate::checkArchive(archivePath, sha, cancel);
    const qint64 checkMs = t.elapsed();
    if (!checked.ok) {
        QTextStream(stderr) << "check failed: " << checked.detail << "\n";
        return 1;
    }
    archive::Options opt;
    opt.cancel = cancel;
    t.restart();
    const kestu::selfupdate::Applied applied =
        kestu::selfupdate::applyArchive(archivePath, checked.names, root, root + "/kestu/kestu_del", opt);
    const qint64 applyMs = t.elapsed();
    if (!applied.outcome.ok()) {
        QTextStream(stderr) << "unpack failed: " << applied.outcome.message() << "\n";
        return 1;
    }
    QTextStream(stdout) << "check_ms " << checkMs << " apply_ms " << applyMs << " entries " << checked.entries()
                        << " moved " << applied.moved << "\n";
    return 0;
}
