#pragma once

#include "AmazonMarketplaceInformation.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>

// Credentials of the test marketplaces; the fake catalogue signs with the same secret.
inline const QString testAccessKeyId = QStringLiteral("AKIDEXAMPLE000000000");
inline const QString testSecretKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
inline const QString testPartnerTag = QStringLiteral("brambly-test-20");

// The application's marketplace of `countryCode` with test credentials, its API at the loopback port.
AmazonMarketplaceInformation testMarketplace(const QString &countryCode, quint16 port);

QByteArray readTestData(const QString &name);
QJsonObject jsonObjectFromTestData(const QString &name);
