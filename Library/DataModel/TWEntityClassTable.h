#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "LifetimeOwner.h"
#include "ObjectModel.h"

#include <functional>
#include <memory>
#include <optional>

#include "TWManagedObjectClass.h"

// Which class makes the objects of each entity class name of the library model, and the class object that
// answers that class's class methods. One table for the process, built on first use; any thread.
// `Class::classObject()` must be declared by the class (see TWManagedObjectClass).
class TWEntityClassTable {
public:
    struct Entry {
        QString className; // as the model names it
        std::function<std::shared_ptr<coredata::ManagedObject>()> factory;
        // Null for a class that is no TWManagedObject.
        const TWManagedObjectClass *classObject = nullptr;
        coredata::ManagedObjectModel::RowPreparation rowPreparation;
    };

    static QList<Entry> entries();
    static std::optional<Entry> entryForClassName(const QString &className);
    // Null when the table has no such class or it is no TWManagedObject.
    static const TWManagedObjectClass *classObjectForClassName(const QString &className);
    // Adds or replaces the entry of a class of another model (the companion scanner's) or of a test.
    static void registerEntry(const Entry &entry);
    template <class Class> static Entry entryForClass()
    {
        const TWManagedObjectClass &classObject = Class::classObject();
        return {classObject.className(), [] { return foundation::makeOwned<Class>(); }, &classObject,
                Class::rowPreparation()};
    }
    // Gives the model a factory, and its row preparation, for every class of the table.
    static void installObjectFactories(coredata::ManagedObjectModel &model);
};
