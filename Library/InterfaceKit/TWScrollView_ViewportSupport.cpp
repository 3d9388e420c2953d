/*
 * Passes each reflected scroll on to a viewport clip view.
 */
#include "TWScrollView_ViewportSupport.h"

#include "TWClipView_Viewport.h"

TWScrollView_ViewportSupport::TWScrollView_ViewportSupport(QWidget *parent) : TWScrollView_Notifying(parent) {}

TWScrollView_ViewportSupport::~TWScrollView_ViewportSupport() = default;

void TWScrollView_ViewportSupport::reflectScrolledClipView(appkit::ClipView *clipView)
{
    TWScrollView_Notifying::reflectScrolledClipView(clipView);
    // The cast gives null for other kinds of clip view, which get the base handling alone.
    if (auto *viewportClipView = qobject_cast<TWClipView_Viewport *>(clipView))
        viewportClipView->checkIfDocumentVisibleRectDidChange();
}
