#include "appsmanager/cardrefresh.h"

namespace kestu::apps {

namespace style {
const char *const setDefaultPlain =
    "QPushButton{color:#000000;border: 1.5px solid blue;border-radius: 3px;background:#E7E7E7;height:25px;"
    "padding: 5px 3px;font-weight:bold;}";
}

CardRefresh refreshView(const AppsModel &m, int k, const QString &group, Refresh kind, int jobCard,
                        const QString &defaultPhp, const QStringList &nameLines)
{
    CardRefresh r;
    r.view = cardView(m, k, group, nameLines);
    if (k < 0 || k >= m.appCount)
        return r;
    const QString &aid = m.appAids[k];
    const bool installed = m.installedAids.contains(aid);

    if (kind == Refresh::Install)
        return r;
    if (kind == Refresh::Update) {
        r.setDefault = false;
        return r;
    }
    if (kind == Refresh::Removal) {
        const QString upper = QStringLiteral("Internal Update Available");
        if (r.view.info.contains(upper))
            r.view.info.replace(upper, QStringLiteral("Internal Update available"));
        r.setDefault = k == jobCard;
        if (r.setDefault)
            r.view.setDefault = {QStringLiteral("Set as Default"), false, false, style::setDefaultPlain, QString()};
    } else {  // DefaultPhp
        r.info = r.install = r.update = false;
        ButtonView b{QStringLiteral("Set as Default"), false, false, style::setDefaultPlain, QString()};
        if (!m.installedAids.isEmpty()) {
            if (aid == defaultPhp)
                b = {defaultPhpText(), false, true, style::defaultPhp, QString()};
            else if (k != jobCard && installed)
                b = {QStringLiteral("Set as Default"), true, true, style::setDefault, QString()};
        }
        r.view.setDefault = b;
    }

    const bool libraries = group == QLatin1String("libraries");
    ButtonView remove{QStringLiteral("Remove"), false, !libraries, style::grey, QString()};
    const bool anyGroup = group == QLatin1String("utilities") || libraries;
    if (installed && aid != defaultPhp && (anyGroup || aid != m.installerPhpAid) && !libraries) {
        remove.enabled = true;
        remove.styleSheet = style::remove;
    }
    if (kind == Refresh::DefaultPhp && k == jobCard) {  // the build just chosen
        remove.enabled = false;
        remove.styleSheet = style::grey;
    }
    r.view.remove = remove;
    return r;
}

}  // namespace kestu::apps
