#pragma once
// Tables of files and what reading them answers, each with the check of one row. A rule's own
// test and the test of the main window's static that hands over to it run the same rows, so the
// two are held to one list of cases.
#include <QJsonObject>
#include <QString>
#include <functional>

namespace testsupport::readcases {

using NameQuestion = std::function<bool(const QString &name)>;

// A JSON file, or none, and how many members its read holds.
void addJsonObjectRows();
// Reads the row's file with `read`: the members it holds, UTF-8 text as written, and no log line.
void checkJsonObjectRead(const std::function<QJsonObject(const QString &path)> &read);

// Registries and the "name" of the one default PHP build in each (empty: none).
void addDefaultPhpRows();
// Writes the row's registry and asks `isDefaultPhp` of each member's name: only the answer's is.
void checkDefaultPhpByName(const NameQuestion &isDefaultPhp);

// Registry files, or none, and whether a name is installed and is the default PHP build.
void addRegistryLookupRows();
void checkRegistryLookup(const NameQuestion &isInstalled, const NameQuestion &isDefaultPhp);

// A descriptor of the package "web", or no package folder, and the command it gives for a
// mode and an action.
void addServiceCommandRows();
// Writes the row's descriptor and asks `commandOf` for the row's mode and action.
void checkServiceCommand(const std::function<QString(bool serviceMode, const QString &action)> &commandOf);

}  // namespace testsupport::readcases
