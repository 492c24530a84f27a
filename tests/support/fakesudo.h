#pragma once
// A stand-in "sudo" for tests of the password check.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A stand-in "sudo" first on PATH: records its arguments, accepts only the password in
// the expected-password file on its standard input, then runs the command after "--".
class FakeSudo
{
public:
    explicit FakeSudo(const QString &password);
    ~FakeSudo();
    QString recordPath() const { return dir.path() + "/args"; }
    QString slowPath() const { return dir.path() + "/slow"; }
    void makeSlow() const;
    QString recorded() const;
    // Probe runs only (the cache-dropping "sudo -k" is started detached and may land late).
    QStringList probeRuns() const;

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};

}  // namespace testsupport
