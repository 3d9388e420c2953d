/*
 * Checks the account holder, which reads and writes one stored item through a store shared by the
 * whole process. The fixture puts a store over a temporary defaults file and an in-memory secret
 * store in that shared place, because the holder's static functions take no store argument. Tests
 * then make new accounts through the holder, or plant items as another program would, and compare
 * the holder's accessors with the raw attributes in the store. That comparison matters, because an
 * accessor may hide what is stored, such as a placeholder.
 */
#include "TWFTPSiteKeychainDataHolder.h"

#include "BKStringExtensions.h"
#include "InMemorySecretStore.h"
#include "UserDefaults.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Holder = TWFTPSiteKeychainDataHolder;
using Store = TWFTPSiteAccountStore;

// The store is built on the defaults, and the defaults on a file in the folder. Members go in
// reverse order of declaration, so the store goes first and the folder last; keep the order when
// adding fields.
class TWFTPSiteAccounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_defaults = std::make_unique<foundation::UserDefaults>(m_folder.filePath(QStringLiteral("accounts.conf")));
        m_store = std::make_shared<Store>(*m_defaults, std::make_shared<InMemorySecretStore>());
        Store::setShared(m_store);
    }
    // The shared store is global state, so it is taken out again here and does not reach a later
    // test.
    void TearDown() override { Store::setShared(nullptr); }

    // An item as another program would have left it.
    std::shared_ptr<Holder> foreignItem(quint32 protocol, const QString &creator, quint32 port = 21)
    {
        // The attributes are written straight to the store, so none of the holder's setters has
        // touched the item. Server, account and path are the same for each call; only protocol,
        // port and creator vary.
        foundation::Error error;
        const QString reference = m_store->addItem({{Store::ServerTag, QStringLiteral("ftp.example.org")},
                                                    {Store::AccountTag, QStringLiteral("ann")},
                                                    {Store::PortTag, port},
                                                    {Store::PathTag, QStringLiteral("/their/path")},
                                                    {Store::ProtocolTag, protocol},
                                                    {Store::CreatorTag, BK::OSType(creator)}},
                                                   QStringLiteral("pw"), &error);
        EXPECT_FALSE(reference.isEmpty());
        return std::make_shared<Holder>(reference, m_store);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<foundation::UserDefaults> m_defaults;
    std::shared_ptr<Store> m_store;
};

TEST_F(TWFTPSiteAccounts, ANewAccountHasUniquePlaceholdersThatReadAsEmpty)
{
    const auto first = Holder::keychainDataHolder();
    const auto second = Holder::keychainDataHolder();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->server().isNull());
    EXPECT_TRUE(first->account().isNull());
    EXPECT_TRUE(first->password().isNull());
    EXPECT_EQ(first->protocol(), "ftp ");
    EXPECT_TRUE(first->wasCreatedByBramblyLibrary());
    EXPECT_FALSE(first->wasCreatedByTransmit());
    EXPECT_EQ(first->bestTitle(), "Untitled Site");
    // Reads the raw attribute past the accessor, since server() and account() answer null for a
    // placeholder.
    const auto stored = [](const Holder &holder, quint32 tag) {
        return holder.keychainItemAttributeList()->value(tag).toString();
    };
    EXPECT_TRUE(stored(*first, Store::ServerTag).startsWith(Holder::ServerPlaceholderMarker));
    EXPECT_TRUE(stored(*first, Store::AccountTag).startsWith(Holder::AccountPlaceholderMarker));
    EXPECT_NE(stored(*first, Store::ServerTag), stored(*second, Store::ServerTag));
    EXPECT_NE(stored(*first, Store::AccountTag), stored(*second, Store::AccountTag));

    // Clearing a value puts a placeholder back instead of leaving the attribute empty, so the
    // stored account keeps its marker while account() reads null.
    first->setAccount(QStringLiteral("bob"));
    first->setAccount(QString());
    EXPECT_TRUE(first->account().isNull());
    EXPECT_TRUE(stored(*first, Store::AccountTag).startsWith(Holder::AccountPlaceholderMarker));
    EXPECT_EQ(Holder::allFTPSiteKeychainDataHoldersFromKeychain().size(), 2);
}

TEST_F(TWFTPSiteAccounts, BestTitleFallsBackFromLabelToServerAndAccount)
{
    struct Case {
        const char *label;
        const char *server;
        const char *account;
        const char *title;
    };
    // Without a server there is no title to build, so an account alone still gives "Untitled
    // Site". Without an account the server stands alone, with no " / " after it.
    const Case cases[] = {
        {"My Site", "h.example", "u", "My Site"},
        {"", "h.example", "u", "h.example / u"},
        {"h.example", "h.example", "u", "h.example / u"}, // a label equal to the server is no label
        {"", "h.example", "", "h.example"},
        {"", "", "u", "Untitled Site"},
    };
    for (const Case &entry : cases) {
        const auto holder = Holder::keychainDataHolder();
        // The label is set last because setServer() can clear a label. In the third case the label
        // equal to the server is thus still stored, and bestTitle() itself has to pass over it.
        holder->setServer(QString::fromUtf8(entry.server));
        holder->setAccount(QString::fromUtf8(entry.account));
        holder->setLabel(QString::fromUtf8(entry.label));
        EXPECT_EQ(holder->bestTitle(), QString::fromUtf8(entry.title)) << entry.label << "|" << entry.server;
    }
}

TEST_F(TWFTPSiteAccounts, SchemeComesFromTheCommentThenProtocolThenPort)
{
    // One item for each step of the fallback: the FTPS protocol gives "ftps", plain FTP on port 22
    // gives "sftp", and plain FTP on port 21 gives no scheme at all.
    const auto ftps = foreignItem(Store::ProtocolFTPS, QStringLiteral("abcd"));
    EXPECT_EQ(ftps->scheme(), "ftps");
    const auto sftp = foreignItem(Store::ProtocolFTP, QStringLiteral("abcd"), 22);
    EXPECT_EQ(sftp->scheme(), "sftp");
    const auto plain = foreignItem(Store::ProtocolFTP, QStringLiteral("abcd"));
    EXPECT_TRUE(plain->scheme().isNull());
    // A scheme set by hand outranks the port: the item made with port 22 now answers "ftp".
    sftp->setScheme(QStringLiteral("ftp"));
    EXPECT_EQ(sftp->scheme(), "ftp");
    // The three items differ only in protocol or port, yet each stays an item of its own, and
    // setting a scheme neither adds nor merges one.
    EXPECT_EQ(Holder::allFTPSiteKeychainDataHoldersFromKeychain().size(), 3);
}

TEST_F(TWFTPSiteAccounts, PathOfAnotherProgramsItemGoesIntoTheComment)
{
    const auto foreign = foreignItem(Store::ProtocolFTP, QStringLiteral("TrAn"));
    EXPECT_TRUE(foreign->wasCreatedByTransmit());
    EXPECT_FALSE(foreign->wasCreatedByBramblyLibrary());
    // The other program's own path must survive, so path() gives the new value while the stored
    // path stays "/their/path". The viewing URL set next must not push the new path out either.
    foreign->setPath(QStringLiteral("/public_html/books"));
    EXPECT_EQ(foreign->path(), "/public_html/books");
    EXPECT_EQ(foreign->unmassagedKeychainPath(), "/their/path");
    foreign->setViewingURLString(QStringLiteral("http://example.org/books"));
    EXPECT_EQ(foreign->viewingURLString(), "http://example.org/books");
    EXPECT_EQ(foreign->path(), "/public_html/books");

    // An item made here has no foreign path to protect, so its path goes straight into the path
    // attribute and both readings agree.
    const auto own = Holder::keychainDataHolder();
    own->setPath(QStringLiteral("/www"));
    EXPECT_EQ(own->unmassagedKeychainPath(), "/www");
    EXPECT_EQ(own->path(), "/www");
}

TEST_F(TWFTPSiteAccounts, ServerChangeClearsAnUntitledOrServerLabelAndTellsTheParent)
{
    // The accessors are stubs that only make the type complete. What counts is the two
    // notification methods, whose calls are kept in order, so the test can see "will" come before
    // "did".
    struct Parent : TWFTPSiteAbstractDataHolder {
        QString label() const override { return {}; }
        void setLabel(const QString &) override {}
        QString scheme() const override { return {}; }
        void setScheme(const QString &) override {}
        QString server() const override { return {}; }
        void setServer(const QString &) override {}
        QVariant portNumber() const override { return {}; }
        void setPortNumber(const QVariant &) override {}
        QString path() const override { return {}; }
        void setPath(const QString &) override {}
        QString account() const override { return {}; }
        void setAccount(const QString &) override {}
        QString password() const override { return {}; }
        void setPassword(const QString &) override {}
        QString viewingURLString() const override { return {}; }
        void setViewingURLString(const QString &) override {}
        void willChangeValueForKey(const QString &key) override { calls << "will " + key; }
        void didChangeValueForKey(const QString &key) override { calls << "did " + key; }
        QStringList calls;
    };
    const auto parent = std::make_shared<Parent>();
    const auto holder = Holder::keychainDataHolder();
    holder->setParentDataHolder(parent);
    holder->setLabel(QStringLiteral("Untitled"));
    EXPECT_EQ(parent->calls, QStringList({"will label", "did label"}));
    // A label is dropped on a server change if it is "Untitled" or repeats the old server:
    // "one.example" goes when the server becomes "two.example", while "Kept" stays.
    holder->setServer(QStringLiteral("one.example"));
    EXPECT_TRUE(holder->label().isNull());
    holder->setLabel(QStringLiteral("one.example"));
    holder->setServer(QStringLiteral("two.example"));
    // The raw attribute is read to show that the old label is really cleared in the store and not
    // just hidden by label().
    EXPECT_TRUE(holder->keychainItemAttributeList()->value(Store::LabelTag).toString().isEmpty());
    holder->setLabel(QStringLiteral("Kept"));
    holder->setServer(QStringLiteral("three.example"));
    EXPECT_EQ(holder->label(), "Kept");
}

TEST_F(TWFTPSiteAccounts, AttributeDictionaryLeavesOutThePasswordAndEmptyValues)
{
    const auto holder = Holder::keychainDataHolder();
    holder->setServer(QStringLiteral("h.example"));
    holder->setAccount(QStringLiteral("u"));
    holder->setPortNumber(2121);
    holder->setPassword(QStringLiteral("hunter2"));
    const QVariantMap attributes = holder->attributeDictionary();
    // Label and path were never set, so they have no key at all, and the password is left out even
    // though it is set and can be read through password().
    EXPECT_EQ(attributes, QVariantMap({{"server", "h.example"}, {"account", "u"}, {"portNumber", 2121u}}));
    EXPECT_EQ(holder->password(), "hunter2");
    // Only the account differs, "u" against "v". Label and path are missing on both sides, which
    // counts as equal, so four keys give one difference. In the second call a label on one side
    // only counts as one.
    EXPECT_EQ(holder->differenceCountWithAttributeDictionary({{"server", "h.example"}, {"account", "v"}},
                                                             {"server", "account", "label", "path"}),
              1);
    EXPECT_EQ(holder->differenceCountWithAttributeDictionary({{"label", "x"}}, {"label"}), 1);
}

TEST_F(TWFTPSiteAccounts, ADeletedItemReadsAsAbsent)
{
    const auto holder = Holder::keychainDataHolder();
    holder->setServer(QStringLiteral("h.example"));
    EXPECT_FALSE(holder->isDeletedAfterRefreshFromBackingStore());
    // The item is deleted behind the holder's back, so the holder has to notice through the store.
    // Its values then read as null, and a holder made with a null reference counts as deleted from
    // the start.
    ASSERT_TRUE(m_store->deleteItem(holder->keychainItemRef(), nullptr));
    EXPECT_TRUE(holder->isDeletedAfterRefreshFromBackingStore());
    EXPECT_TRUE(holder->server().isNull());
    EXPECT_TRUE(holder->password().isNull());
    EXPECT_TRUE(Holder(QString(), m_store).isDeletedAfterRefreshFromBackingStore());
    EXPECT_TRUE(Holder::allFTPSiteKeychainDataHoldersFromKeychain().isEmpty());
}

TEST_F(TWFTPSiteAccounts, TheLoginOfASiteComesFromTheMatchingAccount)
{
    const auto holder = Holder::keychainDataHolder();
    holder->setServer(QStringLiteral("ftp.example.org"));
    holder->setAccount(QStringLiteral("ann"));
    holder->setPassword(QStringLiteral("pw-ann"));
    holder->setTrustedPublicKeyPin(QStringLiteral("sha256//pin"));
    const auto other = Holder::keychainDataHolder();
    other->setServer(QStringLiteral("ftp.example.org"));
    other->setAccount(QStringLiteral("bob"));
    other->setPortNumber(2121);
    other->setPassword(QStringLiteral("pw-bob"));

    struct Case {
        const char *url;
        const char *user;
        const char *password;
    };
    // Host, user and port decide the match. A URL without a user takes ann, whose account has no
    // port set and so fits port 21. Bob's account is on 2121, so bob without that port finds
    // nothing: the user from the URL is kept and the password stays empty. Path and scheme do not
    // stand in the way, as the "/www" and "ftps" cases show.
    const Case cases[] = {
        {"ftp://ann@ftp.example.org/www", "ann", "pw-ann"},    {"ftp://ftp.example.org:21/www", "ann", "pw-ann"},
        {"ftps://bob@ftp.example.org:2121/", "bob", "pw-bob"}, {"ftp://bob@ftp.example.org/", "bob", ""},
        {"ftp://ann@elsewhere.example/", "ann", ""},
    };
    for (const Case &entry : cases) {
        const TWFTPLogin login = Holder::loginForFTPSiteURL(QUrl(QString::fromUtf8(entry.url)));
        EXPECT_EQ(login.user, QString::fromUtf8(entry.user)) << entry.url;
        EXPECT_EQ(login.password, QString::fromUtf8(entry.password)) << entry.url;
    }
    EXPECT_EQ(Holder::loginForFTPSiteURL(QUrl("ftp://ann@ftp.example.org/")).trustedPublicKeyPin, "sha256//pin");
}

} // namespace
