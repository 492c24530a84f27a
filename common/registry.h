#pragma once
// The installed-apps registry: one JSON object keyed by catalogue id, one member per
// installed app or library. Every reader and writer of the program goes through here: one
// read rule, one whole rewrite through the atomic writer, and the rules for "default".
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <functional>

namespace kestu::registry {

QString path();  // PATH + "/kestu/data/apps"

struct Read {
    QJsonObject apps;    // the top-level object; empty when there is none
    bool exists = false; // something is at the path
    bool parsed = true;  // false: it holds something that is not a JSON object (or cannot be read)
    bool empty = false;  // it exists and holds nothing but white space
    QString error;       // why it did not parse
};
// Missing: exists false, apps empty. An empty file counts as parsed (nothing to lose).
Read readFile(const QString &file = path());
// The read rule: anything unusable reads as an empty object.
QJsonObject read(const QString &file = path());
// The same, after creating an empty file when none is there but its folder is: the start-up
// check relies on finding one once the list was shown.
QJsonObject readCreatingIt(const QString &file = path());
// The file's bytes as they stand, for telling a change apart from a half-written file.
// False with *error set when the file is there but cannot be read; a missing one gives
// empty bytes and true.
bool readBytes(QByteArray *bytes, QString *error, const QString &file = path());

// The whole rewrite, indented, through the atomic writer. A file that exists and is neither
// empty nor a JSON object is never written over: false, *error set and a log line. One call
// is one write, so the main window rebuilds once.
bool write(const QJsonObject &apps, QString *error = nullptr, const QString &file = path());
// Applies fn to the current object and writes it once (same refusal rule).
bool update(const std::function<void(QJsonObject &)> &fn, QString *error = nullptr, const QString &file = path());

// Insert rule for "default": "1" when the group has no active member or is "libraries", else "0".
QString defaultFlagFor(const QJsonObject &apps, const QString &group);
// The version switch and default-PHP rewrite: keyed by each member's own "aid" (a member
// without one, or whose "aid" another member already holds, keeps its key), members that
// are not objects dropped, "default" "1" for chosenAid and "0" for the group's other members.
QJsonObject withDefault(const QJsonObject &apps, const QString &group, const QString &chosenAid);
// The same rewrite with the chosen member picked by `isChosen`; `keepNonObjects` leaves members
// that are not objects where they are instead of dropping them.
QJsonObject withDefaultWhere(const QJsonObject &apps, const QString &group,
                             const std::function<bool(const QJsonObject &member)> &isChosen, bool keepNonObjects);
// The registry after making `name` the default of `group`: the group's other members
// become "0", other groups keep their flags. A member moves to the key of its "aid"
// only when that key is free; one without an "aid", or whose "aid" is taken, keeps its
// own key. Members that are not objects stay as they are.
QJsonObject switchDefaultVersion(const QJsonObject &apps, const QString &name, const QString &group);
// Orders registry members by "name", descending (the version pages list newest first).
bool groupEntryBefore(const QJsonValue &a, const QJsonValue &b);
// The index of the group's default member among its entries (the first one equal to it); -1
// when there is no default member or it is not one of them.
int defaultEntryIndex(const QJsonArray &entries, const QJsonObject &defaultMember);
// The members of a group that are objects, in key order.
QVector<QJsonObject> membersOf(const QJsonObject &apps, const QString &group);
// The first of them whose "name" is name (a string, compared as it is); empty when none is.
QJsonObject memberNamed(const QJsonObject &apps, const QString &group, const QString &name);
// The group's default member: the first member in key order that is an object with that
// "group_type" and "default" "1" (strings: a number 1 is not "1"); empty when none is.
QJsonObject defaultMember(const QJsonObject &apps, const QString &group);
// The default PHP build: the first member in key order that is an object with
// "group_type" "php" and "default" "1". The one answer to that question, for the
// configuration, the runtime links, the installer PHP and the jobs; empty when none is.
QJsonObject defaultPhpMember(const QJsonObject &apps);
// Whether name (compared as a string, case and all) is the "name" of the default PHP build.
bool isDefaultPhp(const QJsonObject &apps, const QString &name);
// Whether a member that is an object has the string "name" name.
bool hasMemberNamed(const QJsonObject &apps, const QString &name);
// The first member in key order whose "name" is name, whatever its group; empty when none is.
QJsonObject memberNamed(const QJsonObject &apps, const QString &name);

// A member built from a catalogue record: aid, quorname as name, fullname, version, mod,
// type, group_type (strings; anything else reads as empty) and the default flag.
QJsonObject memberFrom(const QJsonObject &catalogueRecord, const QString &defaultFlag);

// The same two questions of the registry file.
bool hasMember(const QString &name);
bool isDefaultPhp(const QString &name);

}  // namespace kestu::registry
