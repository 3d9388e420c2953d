/*
 * Opens a dialog on the top-level window that holds the given widget, or application-modal without
 * one, and returns at once; the result arrives later through finished().
 */
#include "SheetPresenter.h"

#include "NotificationCenter.h"

#include <QtWidgets/QDialog>

namespace appkit {

void SheetPresenter::beginSheet(QDialog *dialog, QWidget *window, std::function<void(int result)> didEnd)
{
    if (window) {
        window = window->window();
        foundation::NotificationCenter::defaultCenter().postNotification(WindowWillBeginSheetNotification, window);
        // Passing the flags keeps the dialog a window; setParent(window) alone would embed it.
        if (dialog->parentWidget() != window)
            dialog->setParent(window, dialog->windowFlags());
    }
    if (didEnd)
        QObject::connect(dialog, &QDialog::finished, dialog, std::move(didEnd), Qt::SingleShotConnection);
    if (window) {
        dialog->open();
        return;
    }
    // open() would make it window-modal on no window, that is modeless.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

} // namespace appkit
