/*
 * Checks how a library document keeps its user-defined fields: the form they take in the metadata,
 * the name an undoable replacement gets, and what happens to item values when a field goes.
 * Descriptions are built from a name and a UUID, gathered into a dictionary under their property
 * names, and handed to one of the document's setters. The fixture counts the document's change
 * notifications, so a test can tell a silent store from an announced one. Tests that look at undo
 * empty the undo stack after their setup, because only then does the stack describe the edit being
 * tested.
 */
#include "OpenLibraryDocumentFixture.h"

#include "NotificationCenter.h"
#include "PropertyList.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"

#include <QtCore/QUuid>

namespace {

using Fields = LibraryDocument::CustomAttributesDictionary;

// The UUID is the field's identity and the name is just its label: two descriptions with one UUID
// and different names count as a rename in the tests below.
TWCustomFieldDescriptionPtr field(const QString &name, const QUuid &uuid)
{
    auto description = std::make_shared<TWCustomFieldDescription>();
    description->setName(name);
    description->setUUID(uuid);
    return description;
}

// Keys come from propertyName(), the same key under which items hold their values. Two
// descriptions with the same property name would collapse into the later one.
Fields fields(const QList<TWCustomFieldDescriptionPtr> &descriptions)
{
    Fields dictionary;
    for (const auto &description : descriptions)
        dictionary.insert(description->propertyName(), description);
    return dictionary;
}

// The three UUIDs differ in their last digit and are fixed, so a test can spell out the metadata
// key it expects.
struct CustomFields : OpenLibraryDocumentFixture {
    const QUuid a = QUuid::fromString(QStringLiteral("{0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d0001}"));
    const QUuid b = QUuid::fromString(QStringLiteral("{0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d0002}"));
    const QUuid c = QUuid::fromString(QStringLiteral("{0b7c1c5e-3c52-4b8e-9a61-3f3a0c0d0003}"));
    int notifications = 0;
    foundation::NotificationCenter::Token token = 0;

    // The base SetUp must run first, since it provides the document that the observer is limited
    // to.
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, static_cast<const LibraryDocument *>(document),
            [this](const foundation::Notification &) { ++notifications; });
    }
    // The observer captures this fixture, so it is removed before the base teardown; a later
    // notification would otherwise reach a counter that no longer exists.
    void TearDown() override
    {
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
        OpenLibraryDocumentFixture::TearDown();
    }

    foundation::UndoManager &undo() const { return *document->undoManager(); }

    // Creates the item through the document, with a creation reason from the same managed object
    // context. Custom values are set on it afterwards by property name.
    std::shared_ptr<TWManagedPhysicalMedium> ownedItem(const QString &title)
    {
        return document->createPhysicalMediumWithAttributeDictionary(
            {{"title", title}, {"type", "Book"}}, {},
            TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {},
                                                                      *document->libraryManagedObjectContext()));
    }

    // The explicit group makes everything the setter registers, field list and cleared item values
    // alike, come back with a single undo(). The second argument, true, asks for the undoable
    // form.
    void replaceAsOneUserAction(const Fields &dictionary)
    {
        undo().beginUndoGrouping();
        document->setCustomAttributesDictionary(dictionary, true);
        undo().endUndoGrouping();
    }
};

TEST_F(CustomFields, FieldsAreStoredInTheLibraryMetadataByFieldKey)
{
    EXPECT_TRUE(document->customAttributesDictionary().isEmpty());
    document->setCustomAttributesDictionary(fields({field("Shelf mark", a), field("Bought from", b)}));
    // Reads the raw metadata instead of the document's getter, so the stored format itself is
    // pinned. A missing or unconvertible value becomes an empty map and fails the size check.
    const QVariantMap stored =
        foundation::propertyListValue<QVariantMap>(document->libraryManagedObjectContext()->objectForMetadataKey(
                                                       QStringLiteral("TWCustomAttributesDictionaryKey")))
            .value_or(QVariantMap());
    // The key is the prefix __user__ followed by the UUID in upper case without braces, although
    // the UUID was parsed from lower case with braces.
    const QString keyA = QStringLiteral("__user__0B7C1C5E-3C52-4B8E-9A61-3F3A0C0D0001");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(keyA).toMap(),
              (QVariantMap{{"UUIDString", "0B7C1C5E-3C52-4B8E-9A61-3F3A0C0D0001"}, {"name", "Shelf mark"}}));

    const Fields read = document->customAttributesDictionary();
    ASSERT_EQ(read.size(), 2);
    ASSERT_TRUE(read.value(keyA));
    EXPECT_EQ(read.value(keyA)->name(), QStringLiteral("Shelf mark"));
    EXPECT_EQ(read.value(keyA)->UUID(), a);
    EXPECT_EQ(notifications, 0) << "the plain setter only stores";
    EXPECT_FALSE(undo().canUndo());
}

// One replacement of the field list and the undo name it must produce. Fields are compared by
// UUID: one only in "after" is inserted, one only in "before" is deleted, and one in both under
// another name is renamed.
struct ActionNameCase {
    const char *name;
    QList<std::pair<const char *, int>> before; // field name, which UUID (0 = a, 1 = b, 2 = c)
    QList<std::pair<const char *, int>> after;
    const char *actionName;
};

TEST_F(CustomFields, UndoActionNameSaysWhatWasInsertedDeletedAndRenamed)
{
    const QUuid uuids[] = {a, b, c};
    const auto make = [&](const QList<std::pair<const char *, int>> &list) {
        QList<TWCustomFieldDescriptionPtr> descriptions;
        for (const auto &[name, which] : list)
            descriptions.append(field(QString::fromUtf8(name), uuids[which]));
        return fields(descriptions);
    };
    // In "two added, one renamed", UUID 0 is on both sides as A and A2, giving the rename, while
    // UUIDs 1 and 2 are new, giving the two insertions. The parts appear in the order insert,
    // delete, rename, joined by " & ", and a part with nothing to report is left out.
    const ActionNameCase cases[] = {
        {"one added", {}, {{"A", 0}}, "Insert Custom Field"},
        {"two added, one renamed",
         {{"A", 0}},
         {{"A2", 0}, {"B", 1}, {"C", 2}},
         "Insert 2 Custom Attributes & Rename Custom Field"},
        {"two deleted", {{"A", 0}, {"B", 1}}, {}, "Delete 2 Custom Attributes"},
        {"one deleted, one renamed", {{"A", 0}, {"B", 1}}, {{"A2", 0}}, "Delete Custom Field & Rename Custom Field"},
        {"two renamed", {{"A", 0}, {"B", 1}}, {{"A2", 0}, {"B2", 1}}, "Rename 2 Custom Fields"},
        {"one replaced", {{"A", 0}}, {{"B", 1}}, "Insert Custom Field & Delete Custom Field"},
        {"all three",
         {{"A", 0}, {"B", 1}},
         {{"A2", 0}, {"C", 2}},
         "Insert Custom Field & Delete Custom Field & Rename Custom Field"},
    };
    for (const ActionNameCase &testCase : cases) {
        // Each case starts from whatever the previous one left behind, so the "before" list is set
        // without undo. That may itself notify, which is why the count is taken afterwards.
        document->setCustomAttributesDictionary(make(testCase.before), false);
        undo().removeAllActions();
        const int notificationsBefore = notifications;
        replaceAsOneUserAction(make(testCase.after));
        EXPECT_EQ(undo().undoActionName(), QString::fromUtf8(testCase.actionName)) << testCase.name;
        EXPECT_EQ(notifications, notificationsBefore + 1) << testCase.name;
        // Only the keys are compared. In "two renamed" they are the same before and after, so
        // there the action name and the notification carry the test.
        EXPECT_EQ(document->customAttributesDictionary().keys(), make(testCase.after).keys()) << testCase.name;

        undo().undo();
        EXPECT_EQ(document->customAttributesDictionary().keys(), make(testCase.before).keys()) << testCase.name;
        EXPECT_EQ(undo().redoActionName(), QString::fromUtf8(testCase.actionName))
            << testCase.name << ": undoing keeps the edit's name";
        undo().redo();
        EXPECT_EQ(document->customAttributesDictionary().keys(), make(testCase.after).keys()) << testCase.name;
    }
}

// Two items hold a value for the field that goes, one of them also for the field that stays, and a
// third holds none, so both clearing too little and clearing too much would show.
TEST_F(CustomFields, DeletingAFieldClearsItsValuesAndOneUndoBringsFieldAndValuesBack)
{
    const auto shelfMark = field("Shelf mark", a);
    const auto boughtFrom = field("Bought from", b);
    document->setCustomAttributesDictionary(fields({shelfMark, boughtFrom}), false);
    const auto first = ownedItem(QStringLiteral("First"));
    const auto second = ownedItem(QStringLiteral("Second"));
    const auto untouched = ownedItem(QStringLiteral("Untouched"));
    first->setValueForKey(QStringLiteral("A-12"), shelfMark->propertyName());
    first->setValueForKey(QStringLiteral("Fair"), boughtFrom->propertyName());
    second->setValueForKey(QStringLiteral("B-3"), shelfMark->propertyName());
    // Creating items and setting values may register undo actions too; dropping them leaves the
    // deletion as the one thing undo() can reverse.
    undo().removeAllActions();

    replaceAsOneUserAction(fields({boughtFrom}));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Delete Custom Field"));
    EXPECT_TRUE(first->valueForKey(shelfMark->propertyName()).toString().isEmpty());
    EXPECT_TRUE(second->valueForKey(shelfMark->propertyName()).toString().isEmpty());
    EXPECT_EQ(first->valueForKey(boughtFrom->propertyName()).toString(), QStringLiteral("Fair"))
        << "other fields keep their values";
    // Clearing must not leave an entry on an item that never had a value.
    EXPECT_TRUE(untouched->customAttributesDictionary().isEmpty());

    undo().undo();
    EXPECT_EQ(document->customAttributesDictionary().size(), 2);
    EXPECT_EQ(first->valueForKey(shelfMark->propertyName()).toString(), QStringLiteral("A-12"));
    EXPECT_EQ(second->valueForKey(shelfMark->propertyName()).toString(), QStringLiteral("B-3"));
    EXPECT_EQ(first->valueForKey(boughtFrom->propertyName()).toString(), QStringLiteral("Fair"));

    // Redo has to clear the values again, not merely remove the field from the list.
    undo().redo();
    EXPECT_EQ(document->customAttributesDictionary().size(), 1);
    EXPECT_TRUE(first->valueForKey(shelfMark->propertyName()).toString().isEmpty());
}

TEST_F(CustomFields, EqualDictionaryChangesNothing)
{
    document->setCustomAttributesDictionary(fields({field("Shelf mark", a)}), true);
    undo().removeAllActions();
    const int notificationsBefore = notifications;
    // Equal, not identical: new descriptions with the same name and UUID.
    document->setCustomAttributesDictionary(fields({field("Shelf mark", a)}), true);
    // The same equality check must hold without undo, where a needless notification would be the
    // only visible effect.
    document->setCustomAttributesDictionary(fields({field("Shelf mark", a)}), false);
    EXPECT_EQ(notifications, notificationsBefore);
    EXPECT_FALSE(undo().canUndo());
}

// Passing false skips the undo registration and also the clearing of item values, so "A-12"
// remains readable on the item though its field is gone. Callers that want the values removed must
// use the undoable form.
TEST_F(CustomFields, ReplacingWithoutUndoStoresAndNotifiesOnly)
{
    const auto shelfMark = field("Shelf mark", a);
    document->setCustomAttributesDictionary(fields({shelfMark}), false);
    const auto item = ownedItem(QStringLiteral("Kept"));
    item->setValueForKey(QStringLiteral("A-12"), shelfMark->propertyName());
    undo().removeAllActions();
    const int notificationsBefore = notifications;

    document->setCustomAttributesDictionary(Fields(), false);
    EXPECT_TRUE(document->customAttributesDictionary().isEmpty());
    EXPECT_EQ(notifications, notificationsBefore + 1);
    EXPECT_EQ(item->valueForKey(shelfMark->propertyName()).toString(), QStringLiteral("A-12"));
    EXPECT_FALSE(undo().canUndo());
}

} // namespace
