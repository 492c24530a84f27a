// First-run setup, the auto-installer's scripts and the cron timer.
#include "kestu.h"

#include "catalogue/installapp.h"
#include "common/job.h"
#include "common/jsonfile.h"
#include "common/registry.h"
#include "common/log.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/timing.h"
#include "config/firstrun.h"
#include "config/runtimes.h"
#include "ui_kestu.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace {

const QFile::Permissions kRunnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The installer window stays single: every rebuild runs the first-run step again, and
// the window may still be waiting for the catalogue.
QPointer<InstallApp> installerWindow;
QPointer<QObject> installerOpening;  // the window whose installer waits for the catalogue

void openInstaller(QObject *context)
{
    if (installerOpening)
        return;
    // A window that has closed (its end wrote the registry, whose rebuild brings us here)
    // is on its way out: a new one starts the next run.
    if (installerWindow && installerWindow->isVisible()) {
        installerWindow->raise();
        installerWindow->activateWindow();
        return;
    }
    installerOpening = context;
    InstallApp::whenCatalogueReady(context, []() {
        installerOpening = nullptr;
        auto *w = new InstallApp;
        installerWindow = w;
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
    });
}

// Writes a script whole and leaves it runnable.
bool writeRunnable(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (!kestu::writeFileAtomic(path, bytes, &error)) {
        kestu::log(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + error);
        return false;
    }
    QFile::setPermissions(path, kRunnable);
    return true;
}

}  // namespace

void Kestu::firstrun()
{
    const QString data = kestu::paths::dataFolder() + "/";
    if (QFileInfo::exists(data + "run1.txt")) {
        openInstaller(this);
        return;
    }
    create_quor_php();
    if (QFileInfo::exists(data + "run.txt")) {
        create_shortcut();
        installQuorvelline();
        const QVector<QString> names = ui ? ui->appNames : QVector<QString>();
        for (const QString &name : names)
            changeConfPath(name);
        change(PATH + "/www/cgi-bin/perlinfo.pl");
        changePerlInfo();
        // Gone before the scripts start: a setup cut short there is not repeated.
        if (!QFile::remove(data + "run.txt"))
            kestu::log(QStringLiteral("Could not delete ") + data + QStringLiteral("run.txt"));
        runScript();
    }
    changePerlInfo();
}

int Kestu::installQuorvelline()
{
    const QString script = kestu::paths::installerFile(QStringLiteral("enduser/install.php"));
    if (QFileInfo::exists(script))
        startPhpScript(script);
    return 0;
}

void Kestu::changePerlInfo()
{
    const QString path = PATH + "/www/cgi-bin/perlinfo.pl";
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return;
    QByteArray old;
    const bool existed = QFileInfo::exists(path);
    if (existed) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            // Unreadable: rewriting it would lose the page.
            kestu::log(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + f.errorString());
            return;
        }
        old = f.readAll();
    }
    const QByteArray text =
        kestu::withInterpreterLine(old, kestu::paths::appFolder(kestu::AppName::known("perl")) + "/bin/perl");
    if (existed && text == old) {
        QFile::setPermissions(path, kRunnable);
        return;
    }
    writeRunnable(path, text);
}

void Kestu::runScript()
{
    using Run = kestu::InstallScriptRun;
    // Handed over now: a rebuild may choose the installer PHP again while the task runs.
    const QString php = quorve_php;
    const int waitMs = kestu::installScriptWaitMs;
    beginJob();
    // Called back on the window rather than in this call: when the wait gives up first,
    // the task's end still releases its job, so the wait flag does not stay set.
    kestu::runThenCallback(
        this, [php, waitMs]() { return kestu::runInstallScripts(php, waitMs); },
        [this](const Run &run) {
            for (const QString &name : run.refused)
                kestu::log(QStringLiteral("Refused the app folder name \"") + name
                           + QStringLiteral("\": its install script was not run"));
            for (const QString &script : run.failed)
                kestu::log(QStringLiteral("Could not start ") + script + QStringLiteral(" with ") + quorve_php);
            endJob();
        });
    waiting();
}

void Kestu::croncheck()
{
    const QString stamp = kestu::paths::dataFile(QStringLiteral("LastRun.txt"));
    const QFileInfo info(stamp);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 age = info.exists() ? info.lastModified().secsTo(now) : 0;
    if (!kestu::cronDue(info.exists(), age))
        return;
    QFile f(stamp);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setFileTime(now, QFileDevice::FileModificationTime);
        f.close();
    }
    startPhpScript(kestu::paths::installerFile(QStringLiteral("cron.php")));
}

void Kestu::crontimer()
{
    croncheck();
    if (!cronTimer) {
        cronTimer = new QTimer(this);
        connect(cronTimer, &QTimer::timeout, this, &Kestu::croncheck);
    }
    cronTimer->start(kestu::timing::cronTickMs);
}

void Kestu::remove_upgrade_php_file()
{
    const QString script = kestu::paths::selfUpdateScript();
    if (QFileInfo::exists(script) && !QFile::remove(script))
        kestu::log(QStringLiteral("Could not delete ") + script);
}

void Kestu::changePhpInfo()
{
    const QString name = kestu::defaultPhp(kestu::registry::read()).name;
    if (name.isEmpty())
        return;
    const std::optional<kestu::AppName> php = kestu::AppName::from(name);
    if (!php) {
        kestu::log(QStringLiteral("Refused the PHP folder name \"") + name + QStringLiteral("\": not a plain folder name"));
        return;
    }
    const QString path = PATH + "/www/cgi-bin/phpinfo.cgi";
    const QByteArray text = kestu::interpreterLine(kestu::paths::appFolder(*php) + "/bin/php-cgi").toUtf8()
                            + "\n<?php phpinfo(); ?>\n";
    writeRunnable(path, text);
}

QString Kestu::checkversion(QString path)
{
    // Program and arguments apart: a path with quotes or blanks stays one program path.
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(path, {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("echo phpversion();")});
    QString version;
    if (p.waitForStarted(600)) {
        p.waitForFinished(600);
        version = QString::fromUtf8(p.readAllStandardOutput()).left(3);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(600);
        }
    }
    qDebug() << "[phpversion::checkversion] :" << version;
    return version;
}
