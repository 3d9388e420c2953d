/*
 * Ties a document to its contexts through a small shared link, stored on the context as an
 * associated value and kept in the document's list. Lookups go from context to link to document,
 * so a link that outlives its document answers null.
 */
#include "LibraryDocumentInterface.h"

#include "LifetimeOwner.h"
#include "ManagedObjectContext.h"
#include "TWLibraryDocumentManagedObject.h"

// Shared by the document and the context's association, so that whichever goes first leaves no dangling pointer.
struct LibraryDocumentInterface::Link {
    LibraryDocumentInterface *document = nullptr;
};

namespace {

// Only the address serves as the key; the value is not read.
const char documentLinkKey = 0;

const foundation::LifetimeOwner *ownerOfContext(const coredata::ManagedObjectContext *context)
{
    // Gives null for a null context and for one that is not a LifetimeOwner; attaching then does
    // nothing and the lookup finds no document.
    return dynamic_cast<const foundation::LifetimeOwner *>(context);
}

} // namespace

LibraryDocumentInterface::LibraryDocumentInterface() = default;

LibraryDocumentInterface::~LibraryDocumentInterface()
{
    // The contexts may still hold these links, so they are emptied rather than just released.
    for (const auto &link : std::as_const(m_links))
        link->document = nullptr;
}

std::shared_ptr<TWLibraryDocumentManagedObject>
LibraryDocumentInterface::managedObjectWithAppleScriptUniqueID(const QVariant &) const
{
    return nullptr;
}

graphics::ImageRef LibraryDocumentInterface::CGImageForMedium(const TWManagedAbstractMedium &, const QSize &,
                                                              bool) const
{
    return nullptr;
}

void LibraryDocumentInterface::attachToContext(coredata::ManagedObjectContext &context)
{
    auto *owner = const_cast<foundation::LifetimeOwner *>(ownerOfContext(&context));
    if (!owner)
        return;
    auto link = std::make_shared<Link>();
    link->document = this;
    // Every link made is kept, since one document can attach to several contexts and must clear
    // them all when it goes.
    m_links.append(link);
    owner->setAssociatedValue(&documentLinkKey, link);
}

LibraryDocumentInterface *LibraryDocumentInterface::documentForContext(const coredata::ManagedObjectContext *context)
{
    const foundation::LifetimeOwner *owner = ownerOfContext(context);
    if (!owner)
        return nullptr;
    const auto link = owner->associated<Link>(&documentLinkKey);
    return link ? link->document : nullptr;
}
