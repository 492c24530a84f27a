#pragma once
// The one place that starts outside programs.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestu {

// Quotes a text as one single-quoted shell word; the shell receives it unchanged.
QString shellQuote(const QString &text);

// A service command ready for "bash -c": the password placeholder "{$KESTU_PASS}" is
// turned into a quoted shell variable that the script reads from its standard input,
// so the password is in no command line and in no started server's environment.
struct ShellScript {
    QString script;
    QByteArray input;  // written to the shell's standard input, which is then closed
};
ShellScript withPassword(const QString &command, const QString &password);

// Whether a service command uses the administrator password: it holds the password
// placeholder or calls "sudo". Other commands run without one.
bool needsPassword(const QString &command);

// Starts "bash" "-c" script on p without waiting; standard output is discarded, standard
// error stays readable. The input, if any, is written to standard input; standard input
// is closed in every case.
void startShell(QProcess *p, const ShellScript &script);

// Starts a program directly with an argument list on a process of its own, which
// deletes itself when it ends. The input, if any, goes to its standard input.
QProcess *startProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {});

}  // namespace kestu
