#include "LibraryWindowFixture.h"

#include "AmazonCatalogueSource.h"
#include "AmazonCredentials.h"
#include "InMemorySecretStore.h"
#include "TWAmazonFetchOperation.h"
#include "TWCreateMediumOperation.h"

#include <QtWidgets/QLineEdit>

#include <atomic>

namespace {

// The desktop's keyring, as far as the program asks it for anything.
class WatchedKeyring : public InMemorySecretStore {
public:
    QString readSecret(const QString &account, foundation::Error *error) override
    {
        ++reads;
        return InMemorySecretStore::readSecret(account, error);
    }
    std::atomic<int> reads = 0;
};

// The online catalogue as the program ships it, with nobody's credentials and its address a closed port on
// loopback; it counts the searches that reach it.
class CountedCatalogue : public CatalogueSource {
public:
    CountedCatalogue()
        : m_catalogue({{QStringLiteral("us"),
                        TWAmazonFetchOperation::amazonMarketplaces()
                            .value(QStringLiteral("us"))
                            .withCredentials({}, {}, {})
                            .withWebservicesEndpoint(QStringLiteral("http"), QStringLiteral("127.0.0.1"), 9)}})
    {}
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        CatalogueResult result = m_catalogue.fetch(query);
        ++searches;
        return result;
    }
    std::atomic<int> searches = 0;

private:
    AmazonCatalogueSource m_catalogue;
};

// The shown window of a user who never stored catalogue credentials, from the start of the program on.
struct RoadSearchCredentials : LibraryWindow {
    void SetUp() override
    {
        AmazonCredentials::setSecretStore(keyring);
        LibraryWindow::SetUp();
        if (HasFatalFailure())
            return;
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
    }
    void TearDown() override
    {
        LibraryWindow::TearDown();
        AmazonCredentials::setSecretStore(std::make_shared<InMemorySecretStore>());
    }

    std::shared_ptr<WatchedKeyring> keyring = std::make_shared<WatchedKeyring>();
    std::shared_ptr<CountedCatalogue> catalogue = std::make_shared<CountedCatalogue>();
};

TEST_F(RoadSearchCredentials, TypingASearchNeverAsksTheKeyringForCredentialsNobodyStored)
{
    EXPECT_EQ(keyring->reads, 0) << "the start asks nothing";
    QLineEdit *field = outlets().titlebarAccessoryViewController->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("dune"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogue->searches > 0; }, 10000)) << "the online catalogue is searched";
    EXPECT_EQ(keyring->reads, 0);
    QTest::keyClicks(field, QStringLiteral(" messiah"));
    // Whether or not the longer query reaches the catalogue, the keyring stays unasked.
    (void)QTest::qWaitFor([&] { return catalogue->searches > 1; }, 5000);
    EXPECT_EQ(keyring->reads, 0);
}

} // namespace
