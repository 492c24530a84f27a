#pragma once
// What the cards of a page show after a job, from the page's model as it is then. Each job
// changes its own parts of a card; the rest keeps what it showed.
#include "appsmanager/appsmodel.h"

namespace kestu::apps {

enum class Refresh {
    Install,     // every part, as when the page is built
    Update,      // every part but Set as Default
    Removal,     // every part; Set as Default only on the job's card, which loses it
    DefaultPhp,  // Set as Default and Remove
};

struct CardRefresh {
    CardView view;
    bool info = true, install = true, update = true, setDefault = true, remove = true;
};

// Card k after a job on card jobCard; defaultPhp is the "aid" of the stack's default PHP.
// After a removal or a default-PHP choice, Remove follows the default PHP and the page's
// installer PHP rather than the registry's flags: a build that is neither can go. nameLines
// as for cardView().
CardRefresh refreshView(const AppsModel &model, int k, const QString &group, Refresh kind, int jobCard,
                        const QString &defaultPhp, const QStringList &nameLines = {});

namespace style {
extern const char *const setDefaultPlain;  // a hidden Set as Default button
}

}  // namespace kestu::apps
