#pragma once
// Addresses of the remote services. Each base address is a setting (settings file key
// in brackets) with an https default, so a deployment or a test can point it elsewhere.
#include <QString>

namespace kestu {

QString webServiceBase();         // ["WebServiceUrl"]  catalogue and update check
QString packageServiceBase();     // ["PackageServiceUrl"]
QString installerServiceBase();   // ["InstallerServiceUrl"] auto-installer updates
QString imageHostBase();          // ["ImageHostUrl"]
QString productSiteBase();        // ["SiteUrl"] the product's web site
QString makerSiteBase();          // ["MakerSiteUrl"]
// ["TrustedCaFile"]: a PEM file of certificate authorities trusted besides the system's for
// the self-update archive (a deployment's own update host); empty when not set.
QString trustedCaFile();

// Pure builders, so tests need no settings file.
QString catalogueRequest(const QString &base);
QString packageRequest(const QString &base, const QString &aid);
// The package request for an app id at the configured package service.
QString appDownloadUrl(const QString &aid);
QString descriptorRequest(const QString &base, const QString &aid);
QString updateCheckRequest(const QString &base);

}  // namespace kestu
