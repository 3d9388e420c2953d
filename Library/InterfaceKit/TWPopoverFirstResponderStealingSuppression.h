#pragma once

// A view in a popover adopts this to keep the popover's controls from taking the keyboard focus of the library
// window while the popover shows (see TWLibraryWindow::makeFirstResponder).
class TWPopoverFirstResponderStealingSuppression {
public:
    virtual ~TWPopoverFirstResponderStealingSuppression() = default;
    virtual bool suppressFirstResponderWhenPopoverShows() const = 0;
};
