/*
 * Lists the pane's Bluetooth scanners, works out each row's name and status, and runs their
 * pairing popover and action menu. The shared controller supplies the data: a change to its
 * scanner list rebuilds and sorts the row objects, while a change to the radio or to a single
 * scanner only refreshes the list. The menu looks its scanner up by row number in the sorted rows,
 * so the list on screen must keep their order. The controller can be null, and each use of it here
 * allows for that.
 */
#include "TWScanPaneViewController.h"

#include "Beeper.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "TWBluetoothBarcodeScanner.h"
#include "TWBluetoothBarcodeScannerController.h"
#include "TWBluetoothBarcodeScannerPairingViewController.h"

#include <QtCore/QCollator>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

// The count includes the scanner itself, so exactly 1 means its product name is unique. With the
// names A, A and B, the scanner called B keeps that name, and the other two fall back to their
// device names so that their rows can be told apart.
QString TWScanPaneViewController::displayNameForBluetoothScanner(const TWBluetoothBarcodeScanner &scanner,
                                                                 const QStringList &genericNamesOfAllBluetoothScanners)
{
    if (genericNamesOfAllBluetoothScanners.count(scanner.genericName()) == 1)
        return scanner.genericName();
    return scanner.deviceName().isEmpty() ? tr("Bluetooth Scanner") : scanner.deviceName();
}

// The tests run from the broadest cause to the narrowest: with Bluetooth off nothing else matters,
// and a scanner that does not want a connection reads as disconnected whatever its connection
// state.
TWScanPaneViewController::ScannerStatus
TWScanPaneViewController::statusForBluetoothScanner(const TWBluetoothBarcodeScanner &scanner, bool bluetoothIsActive)
{
    if (!bluetoothIsActive)
        return {TWStatusImageNameUnavailable, tr("Bluetooth is off")};
    if (!scanner.wantsConnection())
        return {TWStatusImageNameUnavailable, tr("Disconnected")};
    switch (scanner.connectionState()) {
    // A connection is wanted at this point, so a scanner that is still disconnected is shown as on
    // its way, not as unusable.
    case TWBluetoothBarcodeScannerConnectionStateDisconnected:
    case TWBluetoothBarcodeScannerConnectionStateConnecting:
        return {TWStatusImageNamePartiallyAvailable, tr("Connecting…")};
    case TWBluetoothBarcodeScannerConnectionStateConnected:
        return {TWStatusImageNameAvailable, tr("Connected")};
    case TWBluetoothBarcodeScannerConnectionStateFailed:
        return {TWStatusImageNameUnavailable, tr("Connection error")};
    }
    return {};
}

void TWScanPaneViewController::observeBluetoothScanners()
{
    TWBluetoothBarcodeScannerController *controller = TWBluetoothBarcodeScannerController::shared();
    if (!controller)
        return;
    const auto refresh = [this](const foundation::KeyValueChange &) { updateScannersList(); };
    // Only a change of the scanner list needs new row objects; the two radio properties alter just
    // what is displayed.
    m_bluetoothControllerObservers = {
        controller->observe(QStringLiteral("bluetoothBarcodeScanners"), foundation::KeyValueObservingOption::Initial,
                            [this](const foundation::KeyValueChange &) { updateBluetoothScannerRowObjects(); }),
        controller->observe(QStringLiteral("bluetoothIsActive"), {}, refresh),
        controller->observe(QStringLiteral("hostHasBluetooth"), {}, refresh),
    };
}

void TWScanPaneViewController::updateBluetoothScannerRowObjects()
{
    TWBluetoothBarcodeScannerController *controller = TWBluetoothBarcodeScannerController::shared();
    QList<std::shared_ptr<TWBluetoothBarcodeScanner>> rows =
        controller ? controller->bluetoothBarcodeScanners() : TWBluetoothBarcodeScannerList();
    QStringList genericNames;
    for (const auto &scanner : std::as_const(rows))
        genericNames.append(scanner->genericName());
    // Numeric mode sorts "Scanner 2" before "Scanner 10"; the stable sort leaves scanners with
    // equal names in the controller's order.
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        return collator.compare(displayNameForBluetoothScanner(*a, genericNames),
                                displayNameForBluetoothScanner(*b, genericNames)) < 0;
    });
    // A scanner paired while its popover is open ends the pairing.
    const bool newScanner = std::any_of(rows.cbegin(), rows.cend(),
                                        [this](const auto &row) { return !m_bluetoothScannerRows.contains(row); });
    // Must follow the search for new scanners, which compares against the old rows.
    m_bluetoothScannerRows = rows;
    // The old observers go first; otherwise a scanner that stays listed would be observed twice.
    m_bluetoothRowObservers.clear();
    const auto refresh = [this](const foundation::KeyValueChange &) { updateScannersList(); };
    for (const auto &scanner : std::as_const(rows))
        for (const char *key : {"connectionState", "wantsConnection", "genericName"})
            m_bluetoothRowObservers.append(scanner->observe(QString::fromLatin1(key), {}, refresh));
    if (newScanner && bluetoothScannerPairingPopoverShown())
        m_bluetoothScannerPairingPopover->close();
    updateScannersList();
}

bool TWScanPaneViewController::bluetoothScannerPairingPopoverShown() const
{
    return m_bluetoothScannerPairingPopover && m_bluetoothScannerPairingPopover->isShown();
}

TWBluetoothBarcodeScannerPairingViewController *TWScanPaneViewController::bluetoothScannerPairingViewController() const
{
    return m_bluetoothScannerPairingViewController;
}

void TWScanPaneViewController::_toggleBluetoothScannerPairingPopover()
{
    if (bluetoothScannerPairingPopoverShown()) {
        m_bluetoothScannerPairingPopover->close();
        return;
    }
    auto *popover = new appkit::Popover(this);
    popover->setBehavior(appkit::Popover::Behavior::Semitransient);
    auto *content = new TWBluetoothBarcodeScannerPairingViewController;
    popover->setContentWidget(content);
    connect(popover, &appkit::Popover::willClose, content,
            &TWBluetoothBarcodeScannerPairingViewController::popoverWillClose);
    // The member is cleared only while it still points to this popover, so a late close cannot
    // erase a newer one. Deletion is deferred because the popover is still emitting the signal
    // handled here.
    connect(popover, &appkit::Popover::didClose, this, [this, popover] {
        if (m_bluetoothScannerPairingPopover == popover)
            m_bluetoothScannerPairingPopover = nullptr;
        popover->deleteLater();
    });
    m_bluetoothScannerPairingPopover = popover;
    m_bluetoothScannerPairingViewController = content;
    content->popoverWillShow();
    popover->show(m_addScannerButton->rect(), m_addScannerButton, Qt::BottomEdge);
}

QMenu *TWScanPaneViewController::actionMenuForBluetoothScannerRow(int row)
{
    TWBluetoothBarcodeScannerController *controller = TWBluetoothBarcodeScannerController::shared();
    if (row < 0 || row >= m_bluetoothScannerRows.size() || !controller) {
        appkit::Beeper::beep();
        return nullptr;
    }
    auto *menu = new QMenu(m_scannersTableView);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Held weakly so that an open menu does not keep a removed scanner alive; if it is gone when
    // an action is picked, only the list is refreshed.
    const std::weak_ptr<TWBluetoothBarcodeScanner> scanner = m_bluetoothScannerRows.at(row);
    if (controller->bluetoothIsActive()) {
        if (m_bluetoothScannerRows.at(row)->wantsConnection())
            menu->addAction(tr("Disconnect"), this, [this, scanner] {
                if (const auto chosen = scanner.lock())
                    chosen->disconnect();
                updateScannersList();
            });
        else
            menu->addAction(tr("Connect"), this, [this, scanner] {
                if (const auto chosen = scanner.lock())
                    chosen->attemptConnection();
                updateScannersList();
            });
    }
    // Offered only where the desktop has Bluetooth settings to open.
    if (controller->canOpenBluetoothPreferences()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(tr("Open Bluetooth Settings…"), controller,
                        &TWBluetoothBarcodeScannerController::openBluetoothPreferences);
    }
    // A menu that is never shown is never closed, so the delete-on-close attribute would not free
    // it. This case arises with Bluetooth off and no settings to open.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}
