/*
 * Serves the stored site's answers to code that would otherwise ask a page. The constructor
 * settles the list of sources once, so later changes to the site's identifiers or to the source
 * tree do not alter it, whereas the template name, the private-item switch and the user
 * information level are read from the site at each call. A template chosen through the setter wins
 * over the site's. Without a site the answers fall back to defaults.
 */
#include "TWStoredPublishingSiteSource.h"

#include "LibraryDocument.h"
#include "SortDescriptor.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedPublishingSite.h"
#include "TWPublishingTemplate.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"

#include <functional>

TWStoredPublishingSiteSource::TWStoredPublishingSiteSource(std::shared_ptr<TWManagedPublishingSite> site,
                                                           LibraryDocument *document, TWSourceList sources,
                                                           bool findSourcesInDocument)
    : m_site(std::move(site)), m_documentGuard(document), m_document(document), m_sources(std::move(sources))
{
    // An empty list from the caller counts as none given; passing findSourcesInDocument as false
    // is what keeps it empty.
    if (m_sources.isEmpty() && findSourcesInDocument && m_site)
        m_sources = sourcesToPublishForSite(*m_site, document);
}

TWSourceList TWStoredPublishingSiteSource::sourcesToPublishForSite(const TWManagedPublishingSite &site,
                                                                   LibraryDocument *document)
{
    TWSourceList sources;
    TWRootSource *root = document ? document->rootSource() : nullptr;
    if (!root)
        return sources;
    const QStringList identifiers =
        site.persistentIdentifiersOfSourcesToPublish().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Stored identifiers decide alone: if there are some but none resolves to a publishable
    // source, the result is empty, not the whole tree. The identifiers B, A, B give B then A,
    // because the repeat is dropped.
    if (!identifiers.isEmpty()) {
        for (const QString &identifier : identifiers) {
            TWSourceViewController *source = root->sourceWithPersistentIdentifier(identifier);
            if (!source || !TWReadOnlySharedLibraryWriter::canPublishSource(source))
                continue;
            const auto shared = source->shared_from_this();
            if (!sources.contains(shared))
                sources.append(shared);
        }
        return sources;
    }
    std::function<void(TWSourceViewController &)> collect = [&](TWSourceViewController &parent) {
        for (const auto &child : parent.childSources()) {
            if (!child)
                continue;
            if (TWReadOnlySharedLibraryWriter::canPublishSource(child.get()) && !sources.contains(child))
                sources.append(child);
            // The walk goes on below a source that may not be published itself, so its publishable
            // descendants are still found. A parent comes before its children, and the root is not
            // a candidate.
            collect(*child);
        }
    };
    collect(*root);
    return sources;
}

std::shared_ptr<TWPublishingTemplate> TWStoredPublishingSiteSource::templateForName(const QString &templateName)
{
    const auto templates = TWPublishingTemplate::templates();
    // The whole list is searched for the site's name before "paper" is tried, so an earlier
    // "paper" cannot win over a later exact match. An empty name is skipped.
    for (const QString &wanted : {templateName, QStringLiteral("paper")})
        for (const auto &candidate : templates)
            if (!wanted.isEmpty() && candidate->bundleName() == wanted)
                return candidate;
    return templates.isEmpty() ? nullptr : templates.first();
}

std::shared_ptr<TWPublishingTemplate> TWStoredPublishingSiteSource::selectedTemplate() const
{
    if (m_selectedTemplate)
        return m_selectedTemplate;
    return templateForName(m_site ? m_site->templateName() : QString());
}

TWMediaList TWStoredPublishingSiteSource::mediaToPublishForSouce(const TWSourceViewController &source) const
{
    const bool publishPrivate = m_site && m_site->publishPrivateItems();
    TWMediaList media;
    for (const auto &object : source.media()) {
        const auto *medium = dynamic_cast<const TWManagedConceptualMedium *>(object.get());
        if (!medium || medium->isDeleted())
            continue;
        // Items still being made by an online lookup have no content worth publishing yet.
        if (medium->creationOperation())
            continue;
        if (!publishPrivate && medium->privateCollection())
            continue;
        media.append(object);
    }
    if (const auto *shelf = dynamic_cast<const TWShelfSourceViewController *>(&source)) {
        const QList<foundation::SortDescriptor> descriptors = shelf->mediaSortDescriptors();
        // Filtering comes first, so only the remaining items are sorted; with no descriptors they
        // keep the source's order.
        if (!descriptors.isEmpty())
            media = TWSourceViewController::mediaInValues(foundation::SortDescriptor::sortedArrayUsingDescriptors(
                TWSourceViewController::valuesOfMedia(media), descriptors));
    }
    return media;
}

qint32 TWStoredPublishingSiteSource::publishUserInformationIntegerLevel() const
{
    return m_site ? m_site->publishUserInformationIntegerLevel() : 2;
}

LibraryDocument *TWStoredPublishingSiteSource::publishingLibraryDocument() const
{
    // The guard turns null when the document is destroyed, and from then on the raw pointer is no
    // longer handed out.
    return m_documentGuard ? m_document : nullptr;
}

TWManagedPublishingSiteProtocol *TWStoredPublishingSiteSource::managedPublishingSiteProtocolObject() const
{
    return m_site.get();
}
