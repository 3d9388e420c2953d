/*
 * Fills the scan pane's phone rows from the shared TWBramblyScannerController and lets the user
 * pair and unpair phones. A change in the controller's list reaches
 * updateBramblyScannerRowObjects, which replaces the rows and their observers, while a change in a
 * single phone only redraws the list. The list and its row menu both take their order from
 * bramblyScannerRowsInListOrder, so a row number stands for the same phone in each. Opening the
 * pairing popover turns listening for new scanners on, and closing or destroying it turns
 * listening off.
 */
#include "TWScanPaneViewController.h"

#include "Beeper.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "TWBramblyScanner.h"
#include "TWBramblyScannerController.h"
#include "TWBramblyScannerPairingViewController.h"

#include <QtCore/QCollator>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

QString TWScanPaneViewController::displayNameForBramblyScanner(const TWBramblyScanner &scanner)
{
    return scanner.remoteDeviceName().isEmpty() ? tr("Brambly Scanner") : scanner.remoteDeviceName();
}

TWScanPaneViewController::ScannerStatus
TWScanPaneViewController::statusForBramblyScanner(const TWBramblyScanner &scanner)
{
    const auto &connection = scanner.pairedConnection();
    if (!connection)
        return {TWStatusImageNameUnavailable, tr("Disconnected")};
    return {TWStatusImageNameAvailable, connection->waitingToReceiveChangeBundle() ? tr("Syncing…") : tr("Connected")};
}

void TWScanPaneViewController::observeBramblyScanners()
{
    TWBramblyScannerController *controller = TWBramblyScannerController::shared();
    if (!controller)
        return;
    // The Initial option makes the first observer report at once, so phones already paired get
    // their rows here without waiting for a change.
    m_bramblyControllerObservers = {
        controller->observe(QStringLiteral("bramblyScanners"), foundation::KeyValueObservingOption::Initial,
                            [this](const foundation::KeyValueChange &) { updateBramblyScannerRowObjects(); }),
        // Pairing ends when a phone has paired: the popover has done its job.
        controller->observe(QStringLiteral("listenForNewScanners"), {},
                            [this, controller](const foundation::KeyValueChange &) {
                                if (!controller->listenForNewScanners() && bramblyScannerPairingPopoverShown())
                                    m_bramblyScannerPairingPopover->close();
                            }),
    };
}

void TWScanPaneViewController::updateBramblyScannerRowObjects()
{
    TWBramblyScannerController *controller = TWBramblyScannerController::shared();
    const TWBramblyScannerList rows = controller ? controller->bramblyScanners() : TWBramblyScannerList();
    // A phone paired while its popover is open ends the pairing.
    const bool newScanner = std::any_of(rows.cbegin(), rows.cend(),
                                        [this](const auto &row) { return !m_bramblyScannerRows.contains(row); });
    // Replaced only after newScanner is worked out, since that test compares the incoming pointers
    // with the previous rows.
    m_bramblyScannerRows = rows;
    m_bramblyRowObservers.clear();
    const auto refresh = [this](const foundation::KeyValueChange &) { updateScannersList(); };
    // Three observers for each phone, so two phones give six. The nested key path catches the
    // change between "Syncing…" and "Connected", during which the connection itself stays the
    // same.
    for (const auto &scanner : rows)
        for (const char *keyPath :
             {"pairedConnection", "remoteDeviceName", "pairedConnection.waitingToReceiveChangeBundle"})
            m_bramblyRowObservers.append(scanner->observe(QString::fromLatin1(keyPath), {}, refresh));
    if (newScanner && bramblyScannerPairingPopoverShown())
        m_bramblyScannerPairingPopover->close();
    updateScannersList();
}

QList<std::shared_ptr<TWBramblyScanner>> TWScanPaneViewController::bramblyScannerRowsInListOrder() const
{
    // Sorted when listed rather than when the phones change, as a phone's name changes after it has its row.
    QList<std::shared_ptr<TWBramblyScanner>> rows = m_bramblyScannerRows;
    QCollator collator;
    collator.setNumericMode(true);
    // Numeric mode puts "Phone 2" before "Phone 10". The stable sort keeps phones with equal
    // names, such as two that both fall back to "Brambly Scanner", in the controller's order, so
    // they don't swap rows between calls.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        return collator.compare(displayNameForBramblyScanner(*a), displayNameForBramblyScanner(*b)) < 0;
    });
    return rows;
}

bool TWScanPaneViewController::bramblyScannerPairingPopoverShown() const
{
    return m_bramblyScannerPairingPopover && m_bramblyScannerPairingPopover->isShown();
}

TWBramblyScannerPairingViewController *TWScanPaneViewController::bramblyScannerPairingViewController() const
{
    return m_bramblyScannerPairingViewController;
}

void TWScanPaneViewController::_toggleBramblyScannerPairingPopover()
{
    if (bramblyScannerPairingPopoverShown()) {
        m_bramblyScannerPairingPopover->close();
        return;
    }
    TWBramblyScannerController *controller = TWBramblyScannerController::shared();
    if (!controller)
        return;
    // The code to show is drawn when pairing starts.
    controller->setListenForNewScanners(true);
    auto *popover = new appkit::Popover(this);
    popover->setBehavior(appkit::Popover::Behavior::Semitransient);
    auto *content = new TWBramblyScannerPairingViewController(controller);
    popover->setContentWidget(content);
    // Shared by the two handlers below. It is false after an ordinary close, so the delayed
    // deletion of this popover can't stop the listening that a newer popover has started
    // meanwhile.
    const auto open = std::make_shared<bool>(true);
    connect(popover, &appkit::Popover::didClose, this, [this, popover, open, weak = QPointer(controller)] {
        *open = false;
        // Another popover may have taken the member by now, so it is cleared only if it still
        // points to this one.
        if (m_bramblyScannerPairingPopover == popover)
            m_bramblyScannerPairingPopover = nullptr;
        if (weak)
            weak->setListenForNewScanners(false);
        // Deleted later because the popover is still emitting didClose at this point.
        popover->deleteLater();
    });
    // A pane torn down with the popover open ends the pairing too, so no code stays announced unseen.
    connect(popover, &QObject::destroyed, controller, [controller, open] {
        if (*open)
            controller->setListenForNewScanners(false);
    });
    m_bramblyScannerPairingPopover = popover;
    m_bramblyScannerPairingViewController = content;
    popover->show(m_addScannerButton->rect(), m_addScannerButton, Qt::BottomEdge);
}

QMenu *TWScanPaneViewController::actionMenuForBramblyScannerRow(int row)
{
    // Must be the order the list is drawn in, or the menu would unpair a different phone from the
    // one clicked.
    const QList<std::shared_ptr<TWBramblyScanner>> rows = bramblyScannerRowsInListOrder();
    if (row < 0 || row >= rows.size() || !TWBramblyScannerController::shared()) {
        appkit::Beeper::beep();
        return nullptr;
    }
    auto *menu = new QMenu(m_scannersTableView);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Taken now and captured by value, so the action still names the clicked phone if the rows
    // change while the menu is open.
    const ZSPairingCode pairingCode = rows.at(row)->pairingCode();
    menu->addAction(tr("Unpair Scanner"), this, [pairingCode] {
        if (TWBramblyScannerController *controller = TWBramblyScannerController::shared())
            controller->forgetScannerWithPairingCode(pairingCode);
    });
    return menu;
}
