/*
 * Builds a small object model once per process, registers its classes, and gives each test a
 * context over a SQLite file of its own. conventionsModel() fills the entity-to-class table first,
 * then loads the model and installs the object factories in it. The class objects find their
 * entity by calling conventionsModel() again, which is why that function is declared ahead of them
 * and defined after them. The fixture opens its context on that shared model, and its helpers
 * insert, save and fetch through the context.
 */
#pragma once

#include "ContextTestHelpers.h"
#include "Exception.h"
#include "FetchRequest.h"
#include "KeyValuePropertyTable.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "TWEntityClassTable.h"
#include "TWManagedObject.h"
#include "TWManagedObjectContext.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

// The small fixture model data/Conventions.json with its classes in the entity-to-class table: Probe (with a
// class of its own), SubProbe, Owner, Bin, Assembly, Part and Strict as managed objects of ours, Track as a plain
// managed object.

std::shared_ptr<coredata::ManagedObjectModel> conventionsModel();

// Class objects of the fixture's classes answer from the fixture model.
class ConventionsClass : public TWManagedObjectClass {
public:
    using TWManagedObjectClass::TWManagedObjectClass;
    // Looks the entity up when asked, not in the constructor: the class objects are constructed
    // while conventionsModel() is still initialising its static, and calling it again from there
    // would re-enter that initialisation.
    const coredata::EntityDescription *entity() const override { return conventionsModel()->entity(entityName()); }
};

class ProbeClass : public ConventionsClass {
public:
    using ConventionsClass::ConventionsClass;
    // "summary" lists "headline", which in turn depends on "label", so "label" affects "summary"
    // only by way of "headline". Every other key goes to the base class, so dependencies declared
    // there stay in force.
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override
    {
        if (key == QStringLiteral("summary"))
            return {QStringLiteral("title"), QStringLiteral("count"), QStringLiteral("owner.name"),
                    QStringLiteral("headline")};
        if (key == QStringLiteral("headline"))
            return {QStringLiteral("label")};
        return ConventionsClass::keyPathsForValuesAffectingValueForKey(key);
    }
};

// A class with a sort key and matching strings of its own.
class TestProbe : public TWManagedObject {
public:
    static const TWManagedObjectClass &classObject()
    {
        // Built on the first call and kept at one address, because SubProbe's class object takes
        // this one as its superclass.
        static const ProbeClass probeClass(QStringLiteral("TWTestProbe"), &TWManagedObject::classObject(),
                                           QStringLiteral("Probe"));
        return probeClass;
    }

    // Nil without a title, so the key falls back to the default of "label".
    QVariant labelForSorting() const
    {
        // A missing title converts to an empty string, so it is treated like an empty one. The
        // title "Dune" gives "sorted Dune".
        const QString title = valueForKey(QStringLiteral("title")).toString();
        return title.isEmpty() ? QVariant() : QVariant(QStringLiteral("sorted ") + title);
    }
    QStringList titleStringsForMatching() const
    {
        // Skipping empty parts makes doubled spaces harmless and gives an empty list, not a list
        // of one empty string, when there is no title.
        return valueForKey(QStringLiteral("title")).toString().split(u' ', Qt::SkipEmptyParts);
    }

    using TWManagedObject::generatedGetterValue;

    // While set, saving a probe raises from its willSave, as a store-assignment fault does.
    static inline bool raisesInWillSave = false;
    // The flag is static, so it acts on every TestProbe in the process, SubProbe objects included;
    // a test that sets it has to clear it again. The throw comes before the base class's willSave,
    // whose work is then skipped.
    void willSave() override
    {
        if (raisesInWillSave)
            throw foundation::Exception(QStringLiteral("TestWillSaveException"), QStringLiteral("raised in willSave"));
        TWManagedObject::willSave();
    }

protected:
    // The table is chained to TWManagedObject's, so inherited properties are still found. It is
    // static because callers receive a pointer to it.
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable(&TWManagedObject::keyValuePropertyTable())
                .property(QStringLiteral("labelForSorting"), &TestProbe::labelForSorting)
                .property(QStringLiteral("titleStringsForMatching"), &TestProbe::titleStringsForMatching);
        return &table;
    }
};

// Each call allocates another class object, so call it once per class. The object is never
// deleted, since the table entry made from it keeps its address.
inline const TWManagedObjectClass &conventionsClass(const char *className, const char *entityName)
{
    // One class object per class for the life of the process.
    return *new ConventionsClass(QString::fromLatin1(className), &TWManagedObject::classObject(),
                                 QString::fromLatin1(entityName));
}

inline std::shared_ptr<coredata::ManagedObjectModel> conventionsModel()
{
    // The lambda runs on the first call only; later calls share the same model. Registration has
    // to come before installObjectFactories(), which works from the table's entries.
    static const std::shared_ptr<coredata::ManagedObjectModel> model = [] {
        TWEntityClassTable::registerEntry(TWEntityClassTable::entryForClass<TestProbe>());
        // SubProbe has no C++ class of its own: its factory makes TestProbe objects, and only the
        // class object, linked to TestProbe's as its superclass, sets it apart.
        const TWManagedObjectClass &subProbeClass = *new ConventionsClass(
            QStringLiteral("TWTestSubProbe"), &TestProbe::classObject(), QStringLiteral("SubProbe"));
        TWEntityClassTable::registerEntry(
            {subProbeClass.className(), [] { return foundation::makeOwned<TestProbe>(); }, &subProbeClass});
        // These entities share one C++ class, TWManagedObject, so their table entries differ only
        // in the class name and class object.
        for (const auto &[className, entityName] :
             {std::pair{"TWTestOwner", "Owner"}, std::pair{"TWTestBin", "Bin"}, std::pair{"TWTestAssembly", "Assembly"},
              std::pair{"TWTestPart", "Part"}, std::pair{"TWTestStrict", "Strict"}}) {
            const TWManagedObjectClass &classObject = conventionsClass(className, entityName);
            TWEntityClassTable::registerEntry(
                {classObject.className(), [] { return foundation::makeOwned<TWManagedObject>(); }, &classObject});
        }
        foundation::Error error;
        auto loaded =
            coredata::ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Conventions.json"), &error);
        EXPECT_TRUE(loaded) << error.localizedFailureReason().toStdString();
        TWEntityClassTable::installObjectFactories(*loaded);
        return loaded;
    }();
    return model;
}

// A TWManagedObjectContext over one SQLite store of the fixture model in a temporary folder.
class ConventionsFixture : public ::testing::Test {
protected:
    void SetUp() override { context = open(); }

    // Every call makes a new coordinator and context on the same file and leaves the context
    // member as it is. A second context therefore shows what was really saved, not what the first
    // still holds in memory.
    std::shared_ptr<TWManagedObjectContext> open()
    {
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(conventionsModel());
        foundation::Error error;
        EXPECT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType,
                                                    folder.filePath(QStringLiteral("conventions.sqlite")), {}, &error))
            << error.localizedFailureReason().toStdString();
        auto newContext = foundation::makeOwned<TWManagedObjectContext>();
        newContext->setPersistentStoreCoordinator(coordinator);
        return newContext;
    }

    // Values are set in the sorted order of the map's keys, not in the order written. A failed
    // cast is recorded as a test failure and returns null, so callers that go on must allow for
    // null.
    std::shared_ptr<TWManagedObject> insert(const char *entityName, const QVariantMap &values = {})
    {
        auto object = std::dynamic_pointer_cast<TWManagedObject>(
            context->insertNewObjectForEntityForName(QString::fromLatin1(entityName)));
        EXPECT_TRUE(object) << entityName;
        if (object)
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                object->setValueForKey(it.value(), it.key());
        return object;
    }

    void save() { testing_support::saveContext(*context); }

    QList<coredata::ManagedObjectPtr> fetch(const char *entityName, const QString &format = {},
                                            const QVariantList &arguments = {})
    {
        return testing_support::fetchObjects(*context, QString::fromLatin1(entityName), format, arguments);
    }

    const coredata::EntityDescription *entity(const char *name) const
    {
        return conventionsModel()->entity(QString::fromLatin1(name));
    }

    // Declared before the context so that it is destroyed after it; the fixture lets go of its
    // context before the folder is removed.
    QTemporaryDir folder;
    std::shared_ptr<TWManagedObjectContext> context;
};
