#include "catalogue/selfupdate.h"

#include "common/globals.h"
#include "common/movejournal.h"
#include "common/names.h"
#include "common/runner.h"
#include "common/sha256.h"
#include "common/waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <memory>

namespace kestu::selfupdate {

QString archivePath() { return PATH + "/update.zip"; }
QString stopRequestPath() { return PATH + "/kestu/data/update"; }
QString replacedFolder() { return PATH + "/kestu/kestu_del"; }
QString previousVersionPath() { return PATH + "/kestu/data/update_pending.txt"; }

// ---- the update stop request ----

static int stopsRunning = 0;  // GUI thread only

StopScope::StopScope() { ++stopsRunning; }
StopScope::~StopScope() { --stopsRunning; }

bool stopRequestServed() { return stopsRunning == 0 && !QFileInfo::exists(stopRequestPath()); }

// ---- checking and applying ----

static bool cancelled(const archive::CancelFlag &cancel) { return cancel && cancel->load(); }

Checked checkArchive(const QString &path, const QString &sha256, const archive::CancelFlag &cancel)
{
    Checked c;
    if (!sha256.isEmpty()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            c.detail = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
            return c;
        }
        Sha256 hash;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            if (cancelled(cancel)) {
                c.cancelled = true;
                return c;
            }
            const qint64 n = f.read(block.data(), block.size());
            if (n < 0) {
                c.detail = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
                return c;
            }
            if (n == 0)
                break;
            hash.addData(block.constData(), n);
        }
        if (QString::fromLatin1(hash.result().toHex()) != sha256.toLower()) {
            c.detail = QStringLiteral("The update archive does not match its SHA-256 checksum.");
            return c;
        }
    }
    archive::Options opt;
    opt.cancel = cancel;
    QStringList names;
    const archive::Outcome o = archive::check(path, &names, opt);
    if (o.status == archive::Status::Cancelled) {
        c.cancelled = true;
        return c;
    }
    if (!o.ok()) {
        c.detail = o.message();
        return c;
    }
    c.ok = true;
    c.entries = names.size();
    c.names = names;
    return c;
}

Applied applyArchive(const QString &path, const QStringList &names, const QString &root, const QString &aside,
                     archive::Options opt)
{
    Applied a;
    MoveJournal journal(root, aside);
    const QString base = archive::entryDestination(root, QStringLiteral("."));
    for (const QString &name : names) {
        const QString dest = archive::entryDestination(root, name);
        if (dest.startsWith(base + QLatin1Char('/')))
            journal.expect(dest.mid(base.size() + 1) + (name.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()));
    }
    QString refusal;
    opt.beforeWrite = [&journal, &refusal](const QString &rel, const QString &abs) {
        Q_UNUSED(abs)
        QString reason;
        if (journal.prepare(rel, &reason))
            return true;
        refusal = reason;
        return false;
    };
    a.outcome = archive::unpack(path, root, opt);
    if (a.outcome.ok()) {
        a.moved = journal.movedCount();
        journal.commit();
        return a;
    }
    if (!refusal.isEmpty() && a.outcome.status == archive::Status::Failed)
        a.outcome.reason = refusal;
    journal.undo(&a.undoProblems);
    return a;
}

// ---- after a successful unpack ----

QString programFile()
{
    const QString running = QCoreApplication::applicationFilePath();
    if (!running.isEmpty() && MoveJournal::resolvesInside(running, QFileInfo(PATH).canonicalFilePath()))
        return running;
    return PATH + "/Kestu.app/Contents/MacOS/Kestu";
}

static const QFile::Permissions kMode0755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                            | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;

static bool hasMode0755(const QString &file)
{
    return QFileInfo::exists(file) && (QFileInfo(file).permissions() & kMode0755) == kMode0755;
}

bool makeExecutable(const QString &file, const QString &password, int waitMs)
{
    if (QFile::setPermissions(file, kMode0755))
        return true;
    // Not ours to change: the administrator may. The password goes on standard input only.
    auto done = std::make_shared<bool>(false);
    QPointer<QProcess> p = kestu::startProgram(
        QStringLiteral("sudo"), {QStringLiteral("-S"), QStringLiteral("chmod"), QStringLiteral("0755"), file},
        password.toUtf8() + '\n');
    if (p) {
        QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [done]() { *done = true; });
        QObject::connect(p, &QProcess::errorOccurred, [done](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                *done = true;
        });
    }
    QElapsedTimer t;
    t.start();
    while (p && !*done && t.elapsed() < waitMs)
        kestu::waitMs(20);
    return hasMode0755(file);
}

static bool restartFlag = false;

std::function<void()> endForRestart = []() {
    restartFlag = true;
    QCoreApplication::quit();
};

bool restartRequested() { return restartFlag; }

bool startNewCopyIfRequested()
{
    if (!restartFlag)
        return false;
    restartFlag = false;
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

}  // namespace kestu::selfupdate
