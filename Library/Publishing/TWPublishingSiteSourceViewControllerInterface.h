#pragma once

#include "TWManagedPublishingSite.h"
#include "TWReadOnlySharedLibraryWriter.h"

#include <memory>

class TWHUDProgressPanelWindowController;
class TWPublishingTemplate;

// What the site generator and the uploads ask of a publishing site's page: the chosen template, the site itself
// and the progress panel of the running operation, besides what the shared-library writer asks (the shelves in
// publishing order, the items of each that may be published, the privacy level and the document). The site page
// implements it; TWStoredPublishingSiteSource answers it from a stored site. Main thread.
class TWPublishingSiteSourceViewControllerInterface : public TWReadOnlySharedLibraryWriterSite {
public:
    virtual ~TWPublishingSiteSourceViewControllerInterface() = default;

    // The web-site template to build from; null when none is chosen or installed.
    virtual std::shared_ptr<TWPublishingTemplate> selectedTemplate() const = 0;
    // sourcesToPublish, mediaToPublishForSouce, publishUserInformationIntegerLevel and publishingLibraryDocument
    // come from the shared-library writer's questions.
    // The site (its name, addresses and publish method); null only while the page is being torn down.
    virtual TWManagedPublishingSiteProtocol *managedPublishingSiteProtocolObject() const = 0;
    // The panel of the operation in progress, or null.
    virtual std::shared_ptr<TWHUDProgressPanelWindowController> progressPanelWindowController() const = 0;
};
