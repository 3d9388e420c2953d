#pragma once

#include "Error.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "Predicate.h"

#include <gtest/gtest.h>

// Saving and fetching for tests of the object store and what is built on it; a failure fails the test with the
// store's own words. Only for test executables that link the object store.
namespace testing_support {

inline void saveContext(coredata::ManagedObjectContext &context)
{
    foundation::Error error;
    EXPECT_TRUE(context.save(&error)) << error.localizedDescription().toStdString();
}

inline QList<coredata::ManagedObjectPtr> fetchObjects(coredata::ManagedObjectContext &context,
                                                      const QString &entityName, const QString &format = {},
                                                      const QVariantList &arguments = {})
{
    coredata::FetchRequest request(entityName);
    if (!format.isEmpty())
        request.setPredicate(foundation::Predicate::predicateWithFormat(format, arguments));
    foundation::Error error;
    const auto results = context.executeFetchRequest(request, &error);
    EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    return results;
}

} // namespace testing_support
