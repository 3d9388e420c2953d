/*
 * Checks when the credentials lookup turns to the secret store and when it answers without it. The
 * key id and partner tag live in the user defaults, the secret key in a store that counts its
 * reads, and a defaults flag records that a secret key was stored. Tests enter some of these, call
 * lookUp and compare the count. Installing the same store again through startSession separates
 * what is kept from what is merely remembered.
 */
#include "AmazonCredentials.h"
#include "InMemorySecretStore.h"
#include "OnlineLookupTestSupport.h"
#include "TWAmazonFetchOperation.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Counts how often the keyring would be asked, and what for.
class CountingSecretStore : public InMemorySecretStore {
public:
    QString readSecret(const QString &account, foundation::Error *error) override
    {
        ++reads;
        return InMemorySecretStore::readSecret(account, error);
    }
    std::atomic<int> reads = 0;
};

class AmazonCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override { startSession(); }
    void TearDown() override
    {
        // The standard defaults are shared by the whole process, so values left here would be seen
        // by later tests.
        auto &defaults = foundation::UserDefaults::standard();
        for (const QString &key :
             {AmazonCredentials::accessKeyIdDefaultsKey("us"), AmazonCredentials::partnerTagDefaultsKey("us"),
              AmazonCredentials::secretKeyStoredDefaultsKey("us")})
            defaults.removeObjectForKey(key);
        AmazonCredentials::setSecretStore(std::make_shared<InMemorySecretStore>());
    }

    // A new run of the program: the same keyring, nothing of it remembered in memory.
    void startSession()
    {
        // The store is made once for each fixture object and kept across later calls, so secrets
        // survive a new session while the count starts again at 0.
        if (!store)
            store = std::make_shared<CountingSecretStore>();
        store->reads = 0;
        AmazonCredentials::setSecretStore(store);
    }

    static void enterKeyIdAndPartnerTag()
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setObjectForKey(testAccessKeyId, AmazonCredentials::accessKeyIdDefaultsKey("us"));
        defaults.setObjectForKey(testPartnerTag, AmazonCredentials::partnerTagDefaultsKey("us"));
    }

    static std::optional<AmazonMarketplaceInformation> lookUp(foundation::Error *error = nullptr)
    {
        // Blanks the credentials of the marketplace entry first, so a successful result can only
        // get them from the lookup under test.
        const auto plain = TWAmazonFetchOperation::amazonMarketplaces().value("us").withCredentials({}, {}, {});
        return AmazonCredentials::marketplaceWithCredentials(plain, "us", error);
    }

    std::shared_ptr<CountingSecretStore> store;
};

TEST_F(AmazonCredentialsTest, TheKeyringIsNeverAskedForAKeyThatWasNeverStored)
{
    foundation::Error error;
    EXPECT_FALSE(lookUp(&error));
    EXPECT_EQ(error.code(), 403) << "the user is told where to enter the credentials";
    // Even with the other two entered, a secret key the program never stored is not looked for.
    enterKeyIdAndPartnerTag();
    // Two lookups in a row, so that neither the first nor a repeated one reaches the store.
    EXPECT_FALSE(lookUp());
    EXPECT_FALSE(lookUp());
    EXPECT_EQ(store->reads, 0);
}

TEST_F(AmazonCredentialsTest, AStoredKeyIsReadOnceASessionAndForgottenWhenCleared)
{
    enterKeyIdAndPartnerTag();
    ASSERT_TRUE(AmazonCredentials::setSecretKey("us", testSecretKey, nullptr));
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(AmazonCredentials::secretKeyStoredDefaultsKey("us")));
    ASSERT_TRUE(lookUp());
    EXPECT_EQ(lookUp()->secretSigningKey(), testSecretKey);
    EXPECT_EQ(store->reads, 0) << "the key just stored is known";

    startSession();
    // Three lookups but one read: the first fetches the key and the others use the remembered one.
    // The value_or turns a failed lookup into a plain mismatch instead of a dereference of an
    // empty optional.
    for (int search = 0; search < 3; ++search)
        EXPECT_EQ(lookUp().value_or(AmazonMarketplaceInformation()).secretSigningKey(), testSecretKey);
    EXPECT_EQ(store->reads, 1);

    // A null string clears the key. The new session after it rules out an answer from memory, and
    // the count of 0 shows that the store is not even asked.
    ASSERT_TRUE(AmazonCredentials::setSecretKey("us", QString(), nullptr));
    startSession();
    EXPECT_FALSE(lookUp());
    EXPECT_EQ(store->reads, 0);
}

} // namespace
