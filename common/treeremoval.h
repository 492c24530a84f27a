#pragma once
// Deleting a folder (an app's, a job's leftovers), usually on a pool thread. A symbolic
// link is removed as a link and never followed, wherever it points; when the folder itself
// is a link, only the link goes. The one deletion of a tree: everything else calls it. Files are deleted before the subfolders of each folder, and progress is counted
// per folder as the card shows it: the number of the file just deleted and the number of
// files the folder holds.
#include <QString>
#include <atomic>
#include <functional>

namespace kestu::removal {

// Written by the task, read by the GUI thread whenever it likes.
struct Progress {
    std::atomic<int> done{0};      // files deleted so far in the folder being emptied
    std::atomic<int> count{0};     // files that folder holds
    std::atomic<qint64> total{0};  // entries deleted so far, in all folders
};

struct Outcome {
    bool gone = false;       // nothing is left at the path
    bool stopped = false;    // `stop` said so before the end
    qint64 removed = 0;      // entries deleted (files, links, folders)
    qint64 failed = 0;       // entries that could not be deleted
    QString firstError;      // the first of those, for the log
};

// Deletes `folder` and everything below it. `stop` is asked before each entry; once it
// says true the task ends there. A folder that cannot be entered or written is made so
// first when this user owns it; anything still refused is left and counted.
Outcome removeTree(const QString &folder, const std::function<bool()> &stop = {}, Progress *progress = nullptr);

}  // namespace kestu::removal
