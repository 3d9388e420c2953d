/*
 * Holds the one address book the process shares, behind a mutex: shared() creates the vCard folder
 * book when none is set, and setShared() swaps in another.
 */
#include "AddressBook.h"

#include "VCardFolderAddressBook.h"

#include <QtCore/QMutex>

namespace addressbook {

namespace {

struct SharedInstance {
    QMutex mutex;
    std::shared_ptr<AddressBook> addressBook;
};

SharedInstance &sharedInstance()
{
    static SharedInstance instance;
    return instance;
}

} // namespace

AddressBook::~AddressBook() = default;

std::shared_ptr<AddressBook> AddressBook::shared()
{
    SharedInstance &instance = sharedInstance();
    QMutexLocker locker(&instance.mutex);
    if (!instance.addressBook)
        instance.addressBook = std::make_shared<VCardFolderAddressBook>();
    // Callers get their own reference, so a book already handed out outlives a later setShared().
    return instance.addressBook;
}

void AddressBook::setShared(std::shared_ptr<AddressBook> addressBook)
{
    SharedInstance &instance = sharedInstance();
    QMutexLocker locker(&instance.mutex);
    instance.addressBook = std::move(addressBook);
}

} // namespace addressbook
