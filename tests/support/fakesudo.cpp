/*
 * Puts a shell script named sudo first on PATH for the object's lifetime and reads back the
 * arguments it recorded. PATH belongs to the whole process, so nested objects must be destroyed in
 * reverse order to restore it.
 */
#include "fakesudo.h"

#include "testsupport.h"

#include <QFile>

namespace testsupport {

FakeSudo::FakeSudo(const QString &password) : oldPath(qgetenv("PATH"))
{
    QFile expected(dir.path() + "/expected");
    expected.open(QIODevice::WriteOnly);
    expected.write(password.toUtf8());
    expected.close();
    // The order in the script matters: arguments are logged before anything can exit, a lone "-k"
    // ends without waiting for a password, and the slow check comes before the password is read.
    writeScript(dir.path() + "/bin/sudo",
                "#!/bin/sh\n"
                "printf '%s\\n' \"$*\" >> '" + recordPath().toUtf8() + "'\n"
                "[ \"$#\" -eq 1 ] && [ \"$1\" = \"-k\" ] && exit 0\n"
                "[ -e '" + slowPath().toUtf8() + "' ] && exec sleep 5\n"
                "IFS= read -r pw || exit 1\n"
                "[ \"$pw\" = \"$(cat '" + dir.path().toUtf8() + "/expected')\" ] || exit 1\n"
                "while [ \"$#\" -gt 0 ] && [ \"$1\" != \"--\" ]; do shift; done\n"
                "[ \"$#\" -gt 0 ] && shift\n"
                "exec \"$@\"\n");
    qputenv("PATH", (dir.path() + "/bin:").toUtf8() + oldPath);
}

FakeSudo::~FakeSudo() { qputenv("PATH", oldPath); }

// The script tests only whether this file exists, so an empty one is enough.
void FakeSudo::makeSlow() const { QFile(slowPath()).open(QIODevice::WriteOnly); }

QString FakeSudo::recorded() const
{
    QFile f(recordPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList FakeSudo::probeRuns() const
{
    QStringList runs;
    for (const QString &line : recorded().split('\n', Qt::SkipEmptyParts))
        if (line != "-k")
            runs.append(line);
    return runs;
}

}  // namespace testsupport
