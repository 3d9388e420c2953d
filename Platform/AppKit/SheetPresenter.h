#pragma once

#include <QtCore/QString>

#include <functional>

class QDialog;
class QWidget;

namespace appkit {

// Posted (object: the window) right before a sheet opens on the window, so that editing modes end and popovers
// close before the window stops taking input.
inline const QString WindowWillBeginSheetNotification = QStringLiteral("NSWindowWillBeginSheetNotification");

// Opens every sheet: a dialog made window-modal on its window. Main thread only.
class SheetPresenter {
public:
    // Posts WindowWillBeginSheetNotification, then opens the dialog window-modal on `window` (made its parent);
    // `didEnd`, when given, receives the dialog's result once it finishes. Without a window there is no sheet: the
    // dialog opens application-modal and nothing is posted.
    static void beginSheet(QDialog *dialog, QWidget *window, std::function<void(int result)> didEnd = {});
};

} // namespace appkit
