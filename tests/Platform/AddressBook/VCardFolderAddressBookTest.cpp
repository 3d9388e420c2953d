/*
 * Checks an address book that reads contact cards from a folder: which cards it takes, how it
 * picks the user's own card, and when it looks at the disk again. Two tests use the shared
 * contacts fixture, which holds broken cards on purpose, while others write small cards into
 * temporary folders. Qt warnings are part of what is checked, since a skipped card shows up only
 * there.
 */
#include "VCardFolderAddressBook.h"
#include "AddressBook.h"
#include "QtWarningGuard.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using addressbook::Person;
using addressbook::VCardFolderAddressBook;

namespace {

const QString fixtureFolder = QStringLiteral(TEST_DATA_DIR "/contacts");
const QString adaUID = QStringLiteral("urn:uuid:5f1c2a9e-7d1b-4c55-9a43-0e7f3d2b8c11");

// A Qt message handler is a plain function and can't capture anything, so the messages are
// gathered here. The test that uses the list clears it first.
QStringList warnings;

void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

QStringList uniqueIds(const QList<Person> &people)
{
    QStringList ids;
    for (const Person &person : people)
        ids.append(person.uniqueId);
    // Sorted, so that expectations don't depend on the order in which the folder's files are read.
    ids.sort();
    return ids;
}

TEST(VCardFolderAddressBookTest, ReadsEveryWellFormedCardAndLogsTheRest)
{
    warnings.clear();
    // The handler covers both construction and the first query, so the warnings are caught
    // whichever of them reads the folder. The previous handler is back before any expectation
    // runs.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    VCardFolderAddressBook book(fixtureFolder);
    const QList<Person> people = book.people();
    qInstallMessageHandler(previous);

    EXPECT_EQ(uniqueIds(people), (QStringList{"acme", "charles-babbage", "grace", adaUID}))
        << "a card without UID is known by its file name; cards of a collection folder count";
    EXPECT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    for (const QString &warning : warnings)
        EXPECT_TRUE(warning.contains(QStringLiteral("mixed.vcf"))) << warning.toStdString();

    // The UID is looked up with its full urn:uuid: prefix, just as the list above returns it.
    const auto ada = book.personWithUniqueId(adaUID);
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->formattedName, "Ada Lovelace");
    EXPECT_EQ(ada->firstName, "Ada");
    EXPECT_EQ(ada->lastName, "Lovelace");
    EXPECT_EQ(ada->organization, "Analytical, Engines");
    EXPECT_EQ(ada->preferredEmailAddress(), "countess@example.org");
    const auto charles = book.personWithUniqueId(QStringLiteral("charles-babbage"));
    ASSERT_TRUE(charles);
    EXPECT_EQ(charles->preferredEmailAddress(), "difference@example.org");
    // The ids of cards that were skipped must not be found either.
    EXPECT_FALSE(book.personWithUniqueId(QStringLiteral("broken-one")));
    EXPECT_FALSE(book.personWithUniqueId(QStringLiteral("never-ended")));
}

TEST(VCardFolderAddressBookTest, MeIsTheNamedCardElseTheOneMatchingTheAccountName)
{
    // The fixture folder's broken cards are skipped with a word each.
    const testing_support::ExpectQtWarning skipped(QStringLiteral("Skipping contact card in"));
    VCardFolderAddressBook book(fixtureFolder);
    book.setAccountFullName(QStringLiteral("grace hopper"));
    ASSERT_TRUE(book.me());
    EXPECT_EQ(book.me()->uniqueId, "grace") << "the account's full name, compared without case";

    book.setMeUniqueId(adaUID);
    ASSERT_TRUE(book.me());
    EXPECT_EQ(book.me()->uniqueId, adaUID) << "the card the user chose wins";

    // No card has this id, and the account name set earlier is still in force.
    book.setMeUniqueId(QStringLiteral("deleted-card"));
    EXPECT_EQ(book.me()->uniqueId, "grace") << "a chosen card that is gone falls back to the account name";

    book.setAccountFullName(QStringLiteral("Charles Babbage"));
    ASSERT_TRUE(book.me()) << "first and last name stand in for a missing FN";
    EXPECT_EQ(book.me()->uniqueId, "charles-babbage");

    // The chosen id still matches no card, so once the name is cleared neither way leads to one.
    book.setAccountFullName(QString());
    EXPECT_FALSE(book.me());
}

TEST(VCardFolderAddressBookTest, TwoCardsOfTheAccountNameGiveNoMe)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *uid : {"one", "two"}) {
        // The cards differ in file name and UID and share only FN. Each file is closed when its
        // loop pass ends, so both are fully written before the book is made.
        QFile card(folder.filePath(QString::fromLatin1(uid) + ".vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write(QByteArray("BEGIN:VCARD\nUID:") + uid + "\nFN:Sam Smith\nEND:VCARD\n");
    }
    VCardFolderAddressBook book(folder.path());
    book.setAccountFullName(QStringLiteral("Sam Smith"));
    EXPECT_FALSE(book.me());
}

TEST(VCardFolderAddressBookTest, MissingFolderIsAnEmptyBookAndReloadSeesNewCards)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString folder = parent.filePath(QStringLiteral("contacts"));
    VCardFolderAddressBook book(folder);
    // This query matters for what follows: it makes the book remember an empty result, which the
    // later check relies on.
    EXPECT_TRUE(book.people().isEmpty());

    ASSERT_TRUE(QDir().mkpath(folder));
    QFile card(folder + QStringLiteral("/new.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\nUID:new\nEND:VCARD\n");
    // The file object stays in scope to the end of the test, so only an explicit close is sure to
    // flush the text before the reload.
    card.close();
    EXPECT_TRUE(book.people().isEmpty()) << "read once until reloaded";
    book.reload();
    EXPECT_EQ(uniqueIds(book.people()), QStringList{"new"});
}

TEST(VCardFolderAddressBookTest, SharedBookIsTheContactsFolderOfTheDataHome)
{
    // Drops any book set before, so that shared() has to answer with its default one.
    addressbook::AddressBook::setShared(nullptr);
    const auto shared = std::dynamic_pointer_cast<VCardFolderAddressBook>(addressbook::AddressBook::shared());
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->folderPath(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/contacts"));
}

} // namespace
