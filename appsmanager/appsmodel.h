#pragma once
// What the apps manager shows, decided from the registry and the catalogue without any
// widget: the order of the group pages, the cards of a page and the state of each card.
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

namespace kestu {

// The per-card lists (indexed by card) and per-app maps (keyed by "aid") of one page.
// The page's form record adds the widgets to these.
struct AppsModel
{
    QVector<QString> appNames;         // "quorname", the app's folder name
    QVector<QString> appFullNames;     // "fullname"
    QVector<QString> appDescriptions;  // "description"
    QVector<QString> appVersions;      // "version" on offer
    QVector<QString> appMods;          // "mod" on offer
    QVector<QString> appAids;          // "aid"
    QVector<QString> installedAids;    // registry keys, all groups
    QVector<QString> appMinVersions;   // "min_kestu"
    QMap<QString, QString> blockedApps;        // aid -> "min_kestu" above this program's version
    QMap<QString, QString> defaultFlags;       // aid -> registry "default" (php page: catalogue builds forced "1")
    QMap<QString, bool> updateFlags;           // aid -> an update is on offer
    QMap<QString, QString> installedVersions;  // aid -> registry "version"
    QString defaultPhpAid;                     // registry's default PHP build
    QString installerPhpAid;                   // php page: catalogue build with "quor_php" "1"
    int appCount = 0;
    QList<QUrl> imageUrls;  // image queue, one address per card
};

}  // namespace kestu

namespace kestu::apps {

// Groups in the order their first record appears in the catalogue (key order).
QStringList catalogueGroups(const QJsonObject &catalogue);

// Brings "webserver", "mysql", "php", "mongodb" to ranks 0 to 3 by swapping. A list
// shorter than a name's rank swaps that name into the last place instead.
QStringList orderGroups(QStringList groups);

// Whether an app that needs program version minKestu is out of this program's reach.
// Compared as version numbers ("4.10" is above "4.4"); text that is no version never blocks.
bool needsNewerProgram(const QString &minKestu, const QString &programVersion);

// An update is on offer: the installed version is below the catalogue's, or else the
// installed revision is set and below the catalogue's (revisions compare as numbers).
bool hasUpdate(const QString &installedVersion, const QString &installedMod, const QString &catalogueVersion,
               const QString &catalogueMod);

// The card's picture on the image host: "/kestu/appimages/" + folder name + ".png",
// the name percent-encoded so it stays one path part.
QUrl imageUrl(const QString &hostBase, const QString &quorname);

// Fills the lists and maps of one group's page.
AppsModel buildModel(const QJsonObject &registry, const QJsonObject &catalogue, const QString &group,
                     const QString &imageHostBase, const QString &programVersion);

// Style sheets of the cards, by what they are used for.
namespace style {
extern const char *const title;
extern const char *const install;
extern const char *const update;
extern const char *const remove;
extern const char *const grey;
extern const char *const setDefault;
extern const char *const defaultPhp;
extern const char *const progress;
extern const char *const scrollBar;
extern const char *const blinkOn;
extern const char *const blinkOff;
}  // namespace style

// The text "✔️ Default PHP".
QString defaultPhpText();

// What the conditions of a card are, from the page's model.
struct CardFacts
{
    bool installed = false;
    bool update = false;
    bool internalUpdate = false;
    bool blocked = false;
    bool removable = false;
    bool defaultPhp = false;
};
CardFacts cardFacts(const AppsModel &model, int card, const QString &group);

struct ButtonView
{
    QString text;
    bool enabled = false;
    bool visible = true;
    QString styleSheet;
    QString toolTip;
};
struct CardView
{
    QString info;  // rich text of the version-and-description label
    ButtonView install, update, setDefault, remove;
};
// Texts, styles, tool tips, enabled and visible state of every part of a card. nameLines is
// the app's full name in the lines its tool tip is to break it into; none: one line.
CardView cardView(const AppsModel &model, int card, const QString &group, const QStringList &nameLines = {});

}  // namespace kestu::apps
