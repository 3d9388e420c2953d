/*
 * Holds the one store the program shares, creating the folder store on first use.
 */
#include "CalendarStore.h"

#include "ICalendarFolderStore.h"

namespace calendarstore {

namespace {

// Main thread only, like the stores themselves.
std::shared_ptr<CalendarStore> &sharedInstance()
{
    static std::shared_ptr<CalendarStore> store;
    return store;
}

} // namespace

CalendarStore::~CalendarStore() = default;

std::shared_ptr<CalendarStore> CalendarStore::shared()
{
    std::shared_ptr<CalendarStore> &store = sharedInstance();
    // Also true after setShared(nullptr), so the next call makes a new folder store; earlier
    // callers keep theirs alive.
    if (!store)
        store = std::make_shared<ICalendarFolderStore>();
    return store;
}

void CalendarStore::setShared(std::shared_ptr<CalendarStore> store)
{
    sharedInstance() = std::move(store);
}

} // namespace calendarstore
