#pragma once
#include <QString>
#include <optional>

namespace kestu {

// Folder and group names that become path parts: letters, digits, ".", "_", "+", "-",
// never "." or "..". The one check used wherever such a name joins a path.
bool isSafeName(const QString &name);

// A folder name that has passed isSafeName: made only through from(), so code that takes
// one needs no check of its own.
class AppName
{
public:
    static std::optional<AppName> from(const QString &name);
    // A name written in the program itself ("apache"), which no user or file supplies.
    static AppName known(const char *name);
    const QString &text() const { return n; }
    bool operator==(const AppName &o) const { return n == o.n; }
    bool operator!=(const AppName &o) const { return n != o.n; }

private:
    explicit AppName(const QString &name) : n(name) {}
    QString n;
};

// Display form of an app or group name.
QString displayName(const QString &name);

// Compares as QVersionNumber (leading dot-separated integers; longer wins on a tie).
int compareVersions(const QString &a, const QString &b);
inline bool versionLess(const QString &a, const QString &b) { return compareVersions(a, b) < 0; }

}  // namespace kestu
