#pragma once

#include "TWPublishingSiteSourceViewControllerInterface.h"

#include <QtCore/QPointer>

class TWManagedPublishingSite;

// A site page without a view: answers the generator and the uploads from a stored site, its document and the shelf
// sources to publish (given, or found in the document's source tree from the site's identifiers; none stored means
// every shelf that may be published). Holds the site strongly and the document weakly. Main thread.
class TWStoredPublishingSiteSource : public TWPublishingSiteSourceViewControllerInterface {
public:
    TWStoredPublishingSiteSource(std::shared_ptr<TWManagedPublishingSite> site, LibraryDocument *document,
                                 TWSourceList sources = {}, bool findSourcesInDocument = true);

    // The shelf sources the site names in the document's source tree, in the order stored; every source the
    // site may publish (in source-list order) when it names none.
    static TWSourceList sourcesToPublishForSite(const TWManagedPublishingSite &site, LibraryDocument *document);
    // The template named by the site; else the one named "paper"; else the first installed; null when none.
    static std::shared_ptr<TWPublishingTemplate> templateForName(const QString &templateName);

    std::shared_ptr<TWPublishingTemplate> selectedTemplate() const override;
    TWSourceList sourcesToPublish() const override { return m_sources; }
    // The source's items in its order, without items still being looked up and, unless the site publishes them,
    // without private items.
    TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const override;
    qint32 publishUserInformationIntegerLevel() const override;
    LibraryDocument *publishingLibraryDocument() const override;
    TWManagedPublishingSiteProtocol *managedPublishingSiteProtocolObject() const override;
    std::shared_ptr<TWHUDProgressPanelWindowController> progressPanelWindowController() const override
    {
        return m_progressPanelWindowController;
    }
    void setProgressPanelWindowController(std::shared_ptr<TWHUDProgressPanelWindowController> panel)
    {
        m_progressPanelWindowController = std::move(panel);
    }
    // Tests and callers that choose the template themselves.
    void setSelectedTemplate(std::shared_ptr<TWPublishingTemplate> chosen) { m_selectedTemplate = std::move(chosen); }

    const std::shared_ptr<TWManagedPublishingSite> &site() const { return m_site; }

private:
    std::shared_ptr<TWManagedPublishingSite> m_site;
    QPointer<QObject> m_documentGuard;
    LibraryDocument *m_document;
    TWSourceList m_sources;
    std::shared_ptr<TWPublishingTemplate> m_selectedTemplate;
    std::shared_ptr<TWHUDProgressPanelWindowController> m_progressPanelWindowController;
};
