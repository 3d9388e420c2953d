/*
 * Gives shared-library tests their common ground: setup puts a private address book and recording
 * callbacks into shared slots, and teardown takes them out again. The callbacks write into the
 * fixture's fields, so a test sets off a merge and then reads those fields. Other helpers create
 * friends and loans through the open document and read a friend's objects back without the deleted
 * ones. The static helpers make PNG and XML data and pipe bytes through a shell command, so tests
 * that don't use the fixture can call them too.
 */
#pragma once

#include "InMemoryAddressBook.h"
#include "OpenLibraryDocumentFixture.h"
#include "PropertyListSerialization.h"
#include "TWCatalogueMediaTypes.h"
#include "TWHUDProgressPanelWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedYourShelf.h"
#include "TWSharedLibraryFiles.h"
#include "Uuid.h"

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryFile>
#include <QtGui/QImage>

// An open library with an in-memory address book and the merge's sheets and panels recorded instead of shown.
struct SharedLibraryFixture : OpenLibraryDocumentFixture {
    std::shared_ptr<addressbook::InMemoryAddressBook> addressBook =
        std::make_shared<addressbook::InMemoryAddressBook>();
    QList<foundation::Error> presentedErrors;
    QStringList unsubscribeOffers;
    int panelRequests = 0;
    // Read when the offer is made, not when the handler is installed, so a test can set it at any
    // point before the merge asks.
    bool answerUnsubscribe = false;

    // The handlers capture this fixture by pointer, so they must not outlive it; TearDown resets
    // them for that reason.
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        addressbook::AddressBook::setShared(addressBook);
        auto &interaction = TWAbstractManagedFriend::mergeInteraction();
        interaction.presentError = [this](LibraryDocumentInterface *, const foundation::Error &error) {
            presentedErrors.append(error);
        };
        interaction.makeProgressPanel = [this](LibraryDocumentInterface *) {
            ++panelRequests;
            // The request is counted but the caller gets an empty pointer, so code under test runs
            // without a panel.
            return std::shared_ptr<TWHUDProgressPanelWindowController>();
        };
        interaction.offerToUnsubscribe = [this](LibraryDocumentInterface *, const QString &message, const QString &,
                                                std::function<void(bool)> answer) {
            unsubscribeOffers.append(message);
            // Answers before the handler returns, so the merge hears the choice within the same
            // call and no event loop is needed.
            answer(answerUnsubscribe);
        };
    }

    // Undoes the setup in reverse: the handlers and the address book go first, the base fixture
    // last.
    void TearDown() override
    {
        TWAbstractManagedFriend::resetMergeInteraction();
        addressbook::AddressBook::setShared(nullptr);
        OpenLibraryDocumentFixture::TearDown();
    }

    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }

    // Puts a person with a fresh UUID in the address book, then inserts a friend from that same
    // record. Two friends with the same name therefore stay distinct.
    std::shared_ptr<TWManagedFriend>
    makeFriend(const QString &first, const QString &last,
               const QString &url = QStringLiteral("http://example.org/bramblylibrary"))
    {
        addressbook::Person person;
        person.uniqueId = foundation::uuidString();
        person.firstName = first;
        person.lastName = last;
        addressBook->addPerson(person);
        auto friendObject = TWManagedFriend::insertFriendWithABRecord(person, true, document->library());
        friendObject->setSharedLibraryURL(url);
        // Handles the insertion and the URL change now, so they are no longer pending when the
        // test makes its own changes.
        context().processPendingChanges();
        return friendObject;
    }

    // The friend's media and user shelves as the store has them now.
    static QList<std::shared_ptr<TWManagedPhysicalMedium>> friendMedia(const std::shared_ptr<TWManagedFriend> &owner)
    {
        // Objects of another class fail the cast and deleted ones are skipped, so a count taken
        // after a merge covers live media only.
        QList<std::shared_ptr<TWManagedPhysicalMedium>> media;
        for (const auto &object : owner->ownedMedia())
            if (auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object);
                medium && !medium->isDeleted())
                media.append(medium);
        return media;
    }
    static QList<std::shared_ptr<TWManagedYourShelf>> friendShelves(const std::shared_ptr<TWManagedFriend> &owner)
    {
        QList<std::shared_ptr<TWManagedYourShelf>> shelves;
        for (const auto &object : owner->ownedShelves())
            if (auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(object); shelf && !shelf->isDeleted())
                shelves.append(shelf);
        return shelves;
    }
    // Scans the live media in order and returns the first match, or null if there is none.
    static std::shared_ptr<TWManagedPhysicalMedium>
    friendMediumWithForeignUUID(const std::shared_ptr<TWManagedFriend> &owner, const QString &uuid)
    {
        for (const auto &medium : friendMedia(owner))
            if (medium->foreignUUIDString() == uuid)
                return medium;
        return nullptr;
    }

    // A small opaque picture as PNG bytes.
    static QByteArray pngData(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so the fill is what makes the picture the same on
        // each run.
        image.fill(QColor(120, 40, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // A loan made directly, as a stored library has it.
    void insertLoan(const std::shared_ptr<TWManagedObject> &item, const std::shared_ptr<TWManagedLibrary> &borrower)
    {
        // The loan names its two ends by UUID string, so the borrower and the item must both have
        // their UUIDs before this call.
        const TWLibraryDocumentManagedObjectClass &loanClass = TWManagedLoan::classObject();
        loanClass.insertManagedObjectWithAttributeDictionary(
            QVariantMap{{"uuidString", foundation::uuidString()},
                        {"borrowerAsUUIDStringOrStrings", borrower->uuidString()},
                        {"physicalMediumAsUUIDStringOrStrings", item->uuidString()}},
            static_cast<LibraryDocumentInterface *>(document), false);
    }

    static QByteArray xmlPropertyList(const QVariant &root)
    {
        return foundation::PropertyListSerialization::dataWithPropertyList(root, foundation::PropertyListFormat::Xml);
    }

    // Runs a shell command with the file as its standard input; its standard output.
    static QByteArray runWithInput(const QString &command, const QByteArray &input)
    {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // A shell that can't start yields empty output without failing here; the caller's own
        // checks have to notice.
        if (!process.waitForStarted(30000))
            return {};
        process.write(input);
        // Signals end of input. Without it a command that reads to the end would keep waiting
        // until the time limit below runs out.
        process.closeWriteChannel();
        process.waitForFinished(60000);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. For a pipeline the shell reports the exit code of the last command.
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
};
