/*
 * Stops a service by the process id in its pid file, refusing unless each check passes in turn:
 * the path lies inside the root, the file opens, the id may be signalled, and the process is alive
 * under one of the descriptor's names. The first failed check fills in the refusal and returns.
 * Only then is kill started, directly or through sudo. The password questions can be asked
 * beforehand.
 */
#include "services/pidstop.h"

#include "common/globals.h"
#include "common/names.h"
#include "common/paths.h"
#include "common/runner.h"
#include "platform/platform.h"
#include "services/descriptor.h"
#include "services/processlisting.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace kestu {

qint64 pidToSignal(const QString &firstLine)
{
    const qint64 pid = parsePidLine(firstLine);
    // Id 0 would make kill address a whole process group and 1 is the init process, so "1" gives 0
    // while "1234" gives 1234.
    if (pid <= 1 || pid == qint64(::getpid()))
        return 0;
    return pid;
}

bool pidFileStopUsesSudo(const PackageDescriptor &descriptor)
{
    return descriptor.startCommand().contains(QLatin1String("sudo"));
}

bool sudoNeedsNoPassword()
{
    if (platform::runsAsAdministrator())
        return true;
    QProcess sudo;
    sudo.setStandardOutputFile(QProcess::nullDevice());
    sudo.setStandardErrorFile(QProcess::nullDevice());
    // With -n sudo fails instead of prompting, and the closed input leaves nothing to wait on.
    sudo.start(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("true")});
    sudo.closeWriteChannel();
    // A failed start, a timeout, a crash and a non-zero exit all count as "a password is needed".
    const bool answer = sudo.waitForFinished(3000) && sudo.exitStatus() == QProcess::NormalExit && sudo.exitCode() == 0;
    // Still running after the 3 seconds: kill it and reap it, so this call blocks for about 4
    // seconds at most.
    if (sudo.state() != QProcess::NotRunning) {
        sudo.kill();
        sudo.waitForFinished(1000);
    }
    return answer;
}

bool pidFileStopNeedsPassword(const PackageDescriptor &descriptor)
{
    // The order matters: an app without sudo never pays for the trial run.
    return pidFileStopUsesSudo(descriptor) && !sudoNeedsNoPassword();
}

PidFileStop stopByPidFile(const PackageDescriptor &d, const QString &password)
{
    PidFileStop out;
    const QString path = d.pidFile();
    if (!paths::isInsideRoot(path)) {
        out.refusal = QStringLiteral("its pid file lies outside ") + PATH;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.refusal = QStringLiteral("its pid file ") + path + QStringLiteral(" cannot be read");
        return out;
    }
    // 64 bytes bound the read whatever the file holds; parsePidLine() takes at most 18 digits.
    const QString line = QString::fromUtf8(file.readLine(64));
    const qint64 pid = pidToSignal(line);
    if (pid == 0) {
        // Tells apart the two ways to get 0: "1" or our own id parses but is barred, while "abc"
        // is no id at all.
        out.refusal = parsePidLine(line) > 0
                          ? QStringLiteral("its pid file ") + path + QStringLiteral(" names process ")
                                + line.trimmed() + QStringLiteral(", which is never signalled")
                          : QStringLiteral("its pid file ") + path + QStringLiteral(" holds no process id");
        return out;
    }
    // Set before the process checks, so a later refusal still carries the id.
    out.pid = pid;
    const QString id = QString::number(pid);
    const platform::ProcessDetails process = platform::processDetails(pid);
    const QStringList names = d.processes();
    if (!process.alive) {
        out.refusal = QStringLiteral("process ") + id + QStringLiteral(" from ") + path
                      + QStringLiteral(" is not running");
        return out;
    }
    // Ids are reused: after a crash the number in the file may belong to an unrelated program.
    if (!carriesOneOf(process, names)) {
        out.refusal = QStringLiteral("process ") + id + QStringLiteral(" from ") + path + QStringLiteral(" is \"")
                      + process.command + QStringLiteral("\", not ")
                      + (names.isEmpty() ? QStringLiteral("one of its processes")
                                         : QLatin1Char('"') + names.join(QStringLiteral("\", \"")) + QLatin1Char('"'));
        return out;
    }
    // A supplied password always takes the "sudo -S" branch when the start command uses sudo, even
    // for the administrator; the newline ends the line sudo reads.
    if (!pidFileStopUsesSudo(d) || (password.isEmpty() && platform::runsAsAdministrator()))
        startProgram(QStringLiteral("kill"), {id});
    else if (password.isEmpty())
        startProgram(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("kill"), id});
    else
        startProgram(QStringLiteral("sudo"), {QStringLiteral("-S"), QStringLiteral("kill"), id},
                     password.toUtf8() + '\n');
    out.signalled = true;
    return out;
}

}  // namespace kestu
