/*
 * Keeps one table, shared by all helpers, that leads from a document to the helper attached to it.
 * Attaching writes the table, and the static lookups read it, falling back to the document itself.
 * The table holds plain pointers and owns neither side.
 */
#include "LibraryDocumentAmazonHelperInterface.h"

#include "LibraryDocumentInterface.h"
#include "TWProductGroupTable.h"

#include <QtCore/QHash>

namespace {

// Main thread only, like the documents and helpers it pairs.
QHash<const LibraryDocumentInterface *, LibraryDocumentAmazonHelperInterface *> &helpersByDocument()
{
    static QHash<const LibraryDocumentInterface *, LibraryDocumentAmazonHelperInterface *> helpers;
    return helpers;
}

} // namespace

LibraryDocumentAmazonHelperInterface::LibraryDocumentAmazonHelperInterface() = default;

void LibraryDocumentAmazonHelperInterface::beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
    const std::shared_ptr<coredata::ManagedObject> &)
{}

void LibraryDocumentAmazonHelperInterface::presentLookupError(const foundation::Error &) {}

void LibraryDocumentAmazonHelperInterface::speakString(const QString &) {}

LibraryDocumentAmazonHelperInterface::~LibraryDocumentAmazonHelperInterface()
{
    // Takes the helper's entry out, so the table does not keep a pointer to a destroyed helper.
    attachToDocument(nullptr);
}

void LibraryDocumentAmazonHelperInterface::attachToDocument(const LibraryDocumentInterface *document)
{
    auto &helpers = helpersByDocument();
    // Another helper may have attached to the same document since; its entry must stay, so only an
    // entry that still names this helper is removed.
    if (m_document && helpers.value(m_document) == this)
        helpers.remove(m_document);
    m_document = document;
    // Replaces the entry of a helper attached earlier.
    if (document)
        helpers.insert(document, this);
}

LibraryDocumentAmazonHelperInterface *
LibraryDocumentAmazonHelperInterface::amazonHelperForDocument(const LibraryDocumentInterface *document)
{
    if (!document)
        return nullptr;
    // An attached helper goes before a document that implements the interface itself.
    if (auto *helper = helpersByDocument().value(document))
        return helper;
    // A document may serve as its own helper.
    return const_cast<LibraryDocumentAmazonHelperInterface *>(
        dynamic_cast<const LibraryDocumentAmazonHelperInterface *>(document));
}

QString
LibraryDocumentAmazonHelperInterface::mediaTypeForAmazonProductGroupInDocument(const LibraryDocumentInterface *document,
                                                                               const QString &productGroup)
{
    if (productGroup.isEmpty())
        return {};
    // Once there is a helper its answer is final, even an empty one; the built-in table serves
    // only when no helper is found.
    if (const auto *helper = amazonHelperForDocument(document))
        return helper->mediaTypeForAmazonProductGroup(productGroup);
    return TW::TWKnownProductGroupNamesToMediaTypeTable().value(productGroup);
}
