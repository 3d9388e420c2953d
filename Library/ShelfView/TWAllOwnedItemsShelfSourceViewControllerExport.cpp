/*
 * Copies the library database to a file on a background thread while the shelf shows the progress.
 * The save panel only supplies a path; startExportToLibrary3WithDestination() checks it, creates
 * the operation and starts it, and exportDidComplete() reports the outcome. m_exportOperation
 * doubles as the busy mark: it is set before the copy is dispatched and cleared on completion, and
 * while it is set no second export starts. The operation's callbacks hop to the main thread before
 * they touch the shelf.
 */
#include "TWAllOwnedItemsShelfSourceViewController.h"

#include "Beeper.h"
#include "Dispatch.h"
#include "LibraryDocument.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "TWLibrary3ExportOperation.h"
#include "TWSourceUserNotificationInfo.h"
#include "UserNotificationCenter.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace {

// The same string is answered by valueForKey() in the shelf's main source; the two have to stay
// equal for observers to read the value they are told about.
const QString normalizedProgressKey = QStringLiteral("normalizedProgress");

} // namespace

void TWAllOwnedItemsShelfSourceViewController::setNormalizedProgress(double progress)
{
    changeValueIfDifferent(normalizedProgressKey, m_normalizedProgress, progress);
}

void TWAllOwnedItemsShelfSourceViewController::startExportToLibrary3()
{
    // Refused before a panel opens. The test is repeated when the panel is answered, because the
    // panel does not block and a copy may have started meanwhile.
    if (m_exportOperation) {
        appkit::Beeper::beep();
        return;
    }
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;

    // Only the name and extension are used here. For a database called "a.db" the filter is
    // "*.db", the proposed name "a.db", and a typed "copy" becomes "copy.db".
    const QFileInfo database(LibraryDocument::libraryDatabaseURL().toLocalFile());
    auto *panel = new QFileDialog();
    // The panel is created without a parent, so this attribute is what frees it after it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("TWExportToLibrary3SavePanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // The database's own extension and no other; a name typed without it gets it.
    panel->setNameFilter(QStringLiteral("*.%1").arg(database.suffix()));
    panel->setDefaultSuffix(database.suffix());
    // The chooser has no field for a message; the title carries it.
    panel->setWindowTitle(foundation::localizedString(QStringLiteral("The file will be saved in the background.")));
    panel->setLabelText(QFileDialog::Accept, foundation::localizedString(QStringLiteral("Export")));
    panel->selectFile(database.fileName());

    const QPointer<TWAllOwnedItemsShelfSourceViewController> weakSelf(this);
    appkit::SheetPresenter::beginSheet(panel, document->windowForSheet(), [weakSelf, panel](int result) {
        // Cancelled, the shelf gone, or another export started while the panel was open: nothing to do.
        if (!weakSelf || result != QDialog::Accepted || panel->selectedFiles().isEmpty() || weakSelf->m_exportOperation)
            return;
        weakSelf->startExportToLibrary3WithDestination(panel->selectedFiles().constFirst());
    });
}

bool TWAllOwnedItemsShelfSourceViewController::startExportToLibrary3WithDestination(const QString &destination)
{
    const QUrl source = LibraryDocument::libraryDatabaseURL();
    const QUrl destinationURL = QUrl::fromLocalFile(destination);
    // All refusals come before any state is changed, so a refused call leaves a running copy and
    // its progress as they were.
    if (m_exportOperation || destination.isEmpty() ||
        TWLibrary3ExportOperation::destinationWouldOverwriteSource(source, destinationURL)) {
        appkit::Beeper::beep();
        return false;
    }

    // Shared between the shelf and the dispatched block, so the operation lives until start()
    // returns even if the shelf goes first.
    auto operation = std::make_shared<TWLibrary3ExportOperation>(source, destinationURL);
    m_exportOperation = operation;
    setNormalizedProgress(0);

    // Both blocks run on the copying thread and hold the shelf weakly: a library closed during the copy lets its
    // shelf go.
    const QPointer<TWAllOwnedItemsShelfSourceViewController> weakSelf(this);
    // Only the first number, the fraction, is used. The weak pointer is merely copied on the
    // copying thread and tested on the main thread, where the shelf lives.
    operation->setProgressCallback([weakSelf](double fraction, double, double) {
        foundation::dispatchAsyncMain([weakSelf, fraction] {
            // A late progress report must not undo the completion's 1.0.
            if (weakSelf && weakSelf->m_exportOperation)
                weakSelf->setNormalizedProgress(fraction);
        });
    });
    // The block does not capture the operation, which would then keep itself alive through its own
    // callback.
    operation->setCompletionBlock([weakSelf] {
        foundation::dispatchAsyncMain([weakSelf] {
            if (weakSelf)
                weakSelf->exportDidComplete();
        });
    });
    // Dispatched last, once the operation is stored and both callbacks are set, so no early report
    // is missed.
    foundation::dispatchAsyncGlobal([operation] { operation->start(); }, foundation::DispatchPriority::Default);
    return true;
}

void TWAllOwnedItemsShelfSourceViewController::exportDidComplete()
{
    // The idle state is restored before anything is reported, so a new export can begin while the
    // alert is still open. The local pointer keeps the finished operation alive for reading its
    // error.
    setNormalizedProgress(1.0);
    const std::shared_ptr<TWLibrary3ExportOperation> operation = std::move(m_exportOperation);
    m_exportOperation.reset();
    if (!operation)
        return;
    const foundation::Error error = operation->error();
    LibraryDocument *document = libraryDocument();

    usernotifications::UserNotification notification;
    TWSourceUserNotificationInfo info;
    // Lets whoever handles the notification tell which source it came from.
    info.sourcePersistentIdentifier = sourcePersistentIdentifier();
    notification.userInfo = info.dictionary();
    if (error) {
        notification.title = foundation::localizedString(QStringLiteral("Export Failed"));
        notification.informativeText = error.localizedFailureReason();
    } else {
        notification.title = foundation::localizedString(QStringLiteral("Export Complete"));
    }
    // Delivered before the document is checked, so the outcome is still announced when there is no
    // window for a sheet.
    usernotifications::UserNotificationCenter::defaultUserNotificationCenter().deliverNotification(notification);

    if (!document)
        return;
    if (error) {
        document->presentError(error);
        return;
    }
    auto *alert = new QMessageBox();
    alert->setObjectName(QStringLiteral("TWExportCompleteAlert"));
    alert->setIcon(QMessageBox::Information);
    alert->setText(foundation::localizedString(QStringLiteral("Export Complete")));
    alert->setInformativeText(
        foundation::localizedString(QStringLiteral("Your collection was exported successfully.")));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    appkit::SheetPresenter::beginSheet(alert, document->windowForSheet());
}
