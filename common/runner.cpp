/*
 * Turns a service command into a bash script plus the bytes for its standard input, and starts
 * child processes without waiting for them. The result of withPassword goes to startShell, where
 * the script's first line reads the password back from that input.
 */
#include "common/runner.h"

namespace kestu {

static const char kPlaceholder[] = "{$KESTU_PASS}";
static const char kPasswordVariable[] = "__kestu_pass";

QString shellQuote(const QString &text)
{
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ShellScript withPassword(const QString &command, const QString &password)
{
    if (!command.contains(QLatin1String(kPlaceholder)))
        return {command, {}};
    QString body = command;
    body.replace(QLatin1String(kPlaceholder), QStringLiteral("\"$%1\"").arg(QLatin1String(kPasswordVariable)));
    // A plain (unexported) shell variable: the servers the command starts do not inherit it.
    const QString script = QStringLiteral("IFS= read -r %1\n").arg(QLatin1String(kPasswordVariable)) + body;
    // The newline ends the script's read; IFS= and -r keep outer blanks and backslashes of the
    // password.
    return {script, password.toUtf8() + '\n'};
}

bool needsPassword(const QString &command)
{
    return command.contains(QLatin1String(kPlaceholder)) || command.contains(QLatin1String("sudo"));
}

void startShell(QProcess *p, const ShellScript &script)
{
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(QStringLiteral("bash"), {QStringLiteral("-c"), script.script}, QIODevice::ReadWrite);
    if (!script.input.isEmpty())
        p->write(script.input);
    p->closeWriteChannel();
}

QProcess *startProgram(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    auto *p = new QProcess();
    QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), p, &QObject::deleteLater);
    // QProcess does not emit finished when the start fails, so this case needs its own deletion.
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            p->deleteLater();
    });
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(program, arguments);
    if (!input.isEmpty())
        p->write(input);
    p->closeWriteChannel();
    return p;
}

}  // namespace kestu
