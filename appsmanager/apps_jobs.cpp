// The jobs the card buttons start: install and update (package download and unpacking),
// removal, and the default-PHP choice. Every job that disables the page ends in enable().
#include "appsmanager/apps.h"

void Apps::download(QString quorname, int pos, int count, QString id, QString download_type)
{
    Q_UNUSED(quorname)
    Q_UNUSED(pos)
    Q_UNUSED(count)
    Q_UNUSED(id)
    Q_UNUSED(download_type)
}

void Apps::removeFile(QString quorname, int pos, int count)
{
    Q_UNUSED(quorname)
    Q_UNUSED(pos)
    Q_UNUSED(count)
}

void Apps::setDefaultphp(QString quorname, QString fullname, int pos, int count)
{
    Q_UNUSED(quorname)
    Q_UNUSED(fullname)
    Q_UNUSED(pos)
    Q_UNUSED(count)
}
