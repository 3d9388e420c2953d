#pragma once

#include "DragSession.h"

#include <QtCore/QStringList>

class QDropEvent;

// What the library window's own views ask of the library document that owns the window: the drag types the window
// takes, the source list's feedback while something is dragged over the window, and the end of a source's editing.
// The document, which lives above this kit, adopts it (as a QObject); tests give a fake. Main thread only.
class TWLibraryWindowDocument {
public:
    virtual ~TWLibraryWindowDocument() = default;

    // The pasteboard types (type identifiers) the library window takes, in order of preference.
    virtual QStringList libraryDocumentDragTypes() const = 0;
    // The root source's feedback in the source list for a drag over the window.
    virtual void rootSourceStartTrackingDrag(const QDropEvent &drag) = 0;
    virtual void rootSourceStopTrackingDrag() = 0;
    // Starts the source list's feedback and answers what a drop of the drag on the window would do; then the drop
    // itself (true when something came of it).
    virtual appkit::DragOperation draggingEntered(const QDropEvent &drag)
    {
        rootSourceStartTrackingDrag(drag);
        return appkit::DragOperation::None;
    }
    virtual bool performDragOperation(const QDropEvent &) { return false; }
    // Asks the editing popover of the displayed source, when it has one, to end editing; the popover decides
    // between committing and cancelling.
    virtual void displayedSourceForceEndEditing() = 0;
};
