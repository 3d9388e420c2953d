/*
 * Supplies the online lookup tests with a marketplace aimed at the loopback server and with their
 * data files. Its global environment puts an in-memory secret store in place before the first test
 * runs.
 */
#include "OnlineLookupTestSupport.h"

#include "AmazonCredentials.h"
#include "InMemorySecretStore.h"
#include "TWAmazonFetchOperation.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

namespace {

// No test may reach the desktop's keyring.
class InMemorySecretsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { AmazonCredentials::setSecretStore(std::make_shared<InMemorySecretStore>()); }
};

// Registered during static initialisation, ahead of the test run; gtest owns the object and
// deletes it.
[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new InMemorySecretsEnvironment);

} // namespace

AmazonMarketplaceInformation testMarketplace(const QString &countryCode, quint16 port)
{
    return TWAmazonFetchOperation::amazonMarketplaces()
        .value(countryCode)
        .withCredentials(testAccessKeyId, testSecretKey, testPartnerTag)
        .withWebservicesEndpoint(QStringLiteral("http"), QStringLiteral("127.0.0.1"), port);
}

QByteArray readTestData(const QString &name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + name);
    // The failure doesn't stop the test: an unopened file reads as empty, which then parses to an
    // empty JSON object.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing test data " << name.toStdString();
    return file.readAll();
}

QJsonObject jsonObjectFromTestData(const QString &name)
{
    return QJsonDocument::fromJson(readTestData(name)).object();
}
