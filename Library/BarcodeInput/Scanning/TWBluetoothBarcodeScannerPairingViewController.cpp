/*
 * Shows the pairing popover's two pages, one listing the scanners found nearby and one saying that
 * Bluetooth is off, and decides when the controller searches. Showing the popover starts observing
 * the Bluetooth state and a delay; once the delay has passed and Bluetooth is on, the view takes
 * one counted search request, which it gives back when Bluetooth goes off or the popover closes.
 * Changes to the controller's found scanners rebuild the rows, while each row follows its own
 * scanner's state. A click on a row's button goes back to the controller, which starts the
 * pairing.
 */
#include "TWBluetoothBarcodeScannerPairingViewController.h"

#include "ObservationToken.h"
#include "TWBluetoothBarcodeScanner.h"
#include "TWBluetoothBarcodeScannerController.h"
#include "TWLineView.h"
#include "Timer.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// A popover closed within this time never starts a search: closed after 3 s, the timer is
// cancelled and the controller is not called at all.
constexpr std::chrono::milliseconds discoveryDelay(5000);
// These serve both as the object names of the pages and as the identifiers by which
// setTabViewIdentifier finds them, so the two uses must stay the same.
const QString discoveryTab = QStringLiteral("discovery");
const QString bluetoothDisabledTab = QStringLiteral("bluetoothDisabled");

QString statusOf(const TWBluetoothBarcodeScanner &scanner)
{
    switch (scanner.connectionState()) {
    case TWBluetoothBarcodeScannerConnectionStateConnecting:
        return QObject::tr("Pairing…");
    case TWBluetoothBarcodeScannerConnectionStateConnected:
        return QObject::tr("Connected");
    case TWBluetoothBarcodeScannerConnectionStateFailed:
        return QObject::tr("Pairing failed");
    case TWBluetoothBarcodeScannerConnectionStateDisconnected:
        // A scanner that is wanted is also disconnected between two attempts. To the user that is
        // still pairing, so the text does not vanish during the wait. The empty text stands for a
        // scanner nobody has chosen yet.
        return scanner.wantsConnection() ? QObject::tr("Pairing…") : QString();
    }
    // Reached only by a value outside the enumeration, which its int type allows.
    return {};
}

} // namespace

// One listed scanner with its widgets. The row shares ownership of the scanner but not of the
// widgets: the labels and the button are children of `widget`, which belongs to the page and is
// deleted by reloadRows.
struct TWBluetoothBarcodeScannerPairingViewController::Row {
    std::shared_ptr<TWBluetoothBarcodeScanner> scanner;
    QWidget *widget = nullptr;
    QLabel *name = nullptr;
    QLabel *status = nullptr;
    QPushButton *pairButton = nullptr;
    std::shared_ptr<foundation::ObservationToken> stateObserver;
    std::shared_ptr<foundation::ObservationToken> wantsObserver;
};

TWBluetoothBarcodeScannerPairingViewController::TWBluetoothBarcodeScannerPairingViewController(
    TWBluetoothBarcodeScannerController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller ? controller : TWBluetoothBarcodeScannerController::shared())
{
    setObjectName(QStringLiteral("TWBluetoothBarcodeScannerPairingViewController"));
    auto *layout = new QVBoxLayout(this);
    m_tabView = new QStackedWidget(this);
    layout->addWidget(m_tabView);

    auto *discovery = new QWidget;
    discovery->setObjectName(discoveryTab);
    auto *discoveryLayout = new QVBoxLayout(discovery);
    discoveryLayout->setContentsMargins(0, 0, 0, 0);
    auto *prompt = new QLabel(tr("Turn your scanner on and hold it near the computer. Scanners found nearby are "
                                 "listed here."));
    prompt->setWordWrap(true);
    discoveryLayout->addWidget(prompt);
    // Said in words rather than by a spinner, whose motion would only distract from the list.
    m_searchingLabel = new QLabel;
    m_searchingLabel->setObjectName(QStringLiteral("searchingLabel"));
    discoveryLayout->addWidget(m_searchingLabel);
    discoveryLayout->addWidget(new TWLineView);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(4);
    discoveryLayout->addLayout(m_rowsLayout);
    m_noScannersLabel = new QLabel(tr("No scanners found yet."));
    m_noScannersLabel->setEnabled(false);
    discoveryLayout->addWidget(m_noScannersLabel);
    discoveryLayout->addStretch();
    m_tabView->addWidget(discovery);

    auto *disabled = new QWidget;
    disabled->setObjectName(bluetoothDisabledTab);
    auto *disabledLayout = new QVBoxLayout(disabled);
    disabledLayout->setContentsMargins(0, 0, 0, 0);
    auto *off = new QLabel(tr("Bluetooth is off. Turn it on to pair a scanner."));
    off->setWordWrap(true);
    disabledLayout->addWidget(off);
    auto *settings = new QPushButton(tr("Open Bluetooth Settings…"));
    settings->setObjectName(QStringLiteral("openBluetoothPreferencesButton"));
    connect(settings, &QPushButton::clicked, this,
            &TWBluetoothBarcodeScannerPairingViewController::openBluetoothPreferences);
    // Without settings to open the button would lead nowhere.
    settings->setVisible(m_controller && m_controller->canOpenBluetoothPreferences());
    disabledLayout->addWidget(settings, 0, Qt::AlignLeft);
    disabledLayout->addStretch();
    m_tabView->addWidget(disabled);

    // Puts the first text into the label, which was made without one.
    setSearchingForDevices(false);
    setTabViewIdentifier(m_controller && m_controller->bluetoothIsActive() ? discoveryTab : bluetoothDisabledTab);
    // Comes last because the initial notification runs reloadRows, which needs the rows' layout
    // and the label for the empty list. It also lists scanners found before this view was made.
    if (m_controller)
        m_discoveredScannersObserver =
            m_controller->observe(QStringLiteral("discoveredScanners"), foundation::KeyValueObservingOption::Initial,
                                  [this](const foundation::KeyValueChange &) { reloadRows(); });
}

// Closing writes to the searching label, which is still there: child widgets are destroyed later,
// by QWidget's own destructor. After an ordinary close the second call finds nothing left to undo.
TWBluetoothBarcodeScannerPairingViewController::~TWBluetoothBarcodeScannerPairingViewController()
{
    // A popover torn down without closing still ends its search.
    popoverWillClose();
}

void TWBluetoothBarcodeScannerPairingViewController::popoverWillShow()
{
    if (!m_controller)
        return;
    // The initial notification sets the right page at once, even if Bluetooth was switched since
    // the view was made. No search starts from it, as the delay has not passed yet.
    m_bluetoothActiveObserver = m_controller->observe(
        QStringLiteral("bluetoothIsActive"), foundation::KeyValueObservingOption::Initial,
        [this](const foundation::KeyValueChange &) {
            setTabViewIdentifier(m_controller->bluetoothIsActive() ? discoveryTab : bluetoothDisabledTab);
            startOrStopSearchingForDevices();
        });
    m_readyToDiscover = false;
    // Showing the popover again without a close in between starts the delay afresh instead of
    // leaving two timers running.
    if (m_delayDiscoveryStartTimer)
        m_delayDiscoveryStartTimer->invalidate();
    m_delayDiscoveryStartTimer =
        foundation::Timer::scheduledTimer(discoveryDelay, false, [this] { discoveryDelayExpired(); });
}

void TWBluetoothBarcodeScannerPairingViewController::discoveryDelayExpired()
{
    m_delayDiscoveryStartTimer.reset();
    // Stays set until the popover closes or is shown again, so Bluetooth going off and on in
    // between resumes the search without a second delay.
    m_readyToDiscover = true;
    startOrStopSearchingForDevices();
}

void TWBluetoothBarcodeScannerPairingViewController::popoverWillClose()
{
    // The observer and the timer go first, since either could otherwise start the search again
    // after the close. Clearing the ready flag then makes the last call give back a request still
    // held.
    if (m_bluetoothActiveObserver) {
        m_bluetoothActiveObserver->invalidate();
        m_bluetoothActiveObserver.reset();
    }
    if (m_delayDiscoveryStartTimer) {
        m_delayDiscoveryStartTimer->invalidate();
        m_delayDiscoveryStartTimer.reset();
    }
    m_readyToDiscover = false;
    startOrStopSearchingForDevices();
}

void TWBluetoothBarcodeScannerPairingViewController::startOrStopSearchingForDevices()
{
    // The search flag also records whether this view holds a request with the controller. Acting
    // only when the answer changes pairs each start with one stop, however often the Bluetooth
    // state is announced, and keeps the controller's count balanced.
    const bool wanted = m_readyToDiscover && m_controller && m_controller->bluetoothIsActive();
    if (wanted == m_searchingForDevices)
        return;
    if (m_controller) {
        if (wanted)
            m_controller->startSearchingForUnpairedDevices();
        else
            m_controller->stopSearchingForUnpairedDevices();
    }
    setSearchingForDevices(wanted);
}

void TWBluetoothBarcodeScannerPairingViewController::openBluetoothPreferences()
{
    if (m_controller)
        m_controller->openBluetoothPreferences();
}

void TWBluetoothBarcodeScannerPairingViewController::setSearchingForDevices(bool searchingForDevices)
{
    m_searchingForDevices = searchingForDevices;
    m_searchingLabel->setText(searchingForDevices ? tr("Searching for scanners…") : tr("Getting ready to search…"));
}

void TWBluetoothBarcodeScannerPairingViewController::setTabViewIdentifier(const QString &tabViewIdentifier)
{
    m_tabViewIdentifier = tabViewIdentifier;
    // An identifier that no page bears leaves the current page showing.
    for (int index = 0; index < m_tabView->count(); ++index)
        if (m_tabView->widget(index)->objectName() == tabViewIdentifier)
            m_tabView->setCurrentIndex(index);
}

void TWBluetoothBarcodeScannerPairingViewController::reloadRows()
{
    const TWBluetoothBarcodeScannerList scanners =
        m_controller ? m_controller->discoveredScanners() : TWBluetoothBarcodeScannerList();
    // The controller keeps the scanners found earlier in their places and adds new ones at the end, so rows that
    // stay keep their widgets and new rows are appended.
    for (const auto &row : std::as_const(m_rows))
        if (!scanners.contains(row->scanner))
            delete row->widget;
    // Rows are matched by scanner object. With rows A and B and the scanners now B and C, the
    // widget of A is deleted above, B keeps its row and C gets a new one at the end. The row
    // object of A goes only when the new list replaces the old.
    QList<std::shared_ptr<Row>> rows;
    for (const auto &scanner : scanners) {
        const auto kept =
            std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const auto &row) { return row->scanner == scanner; });
        rows.append(kept != m_rows.cend() ? *kept : makeRow(scanner));
    }
    m_rows = rows;
    m_noScannersLabel->setVisible(m_rows.isEmpty());
}

std::shared_ptr<TWBluetoothBarcodeScannerPairingViewController::Row>
TWBluetoothBarcodeScannerPairingViewController::makeRow(const std::shared_ptr<TWBluetoothBarcodeScanner> &scanner)
{
    auto row = std::make_shared<Row>();
    row->scanner = scanner;
    // Made without a parent; the layout of the page adopts it when it is added at the end.
    row->widget = new QWidget;
    auto *line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    row->name = new QLabel(scanner->deviceName());
    row->status = new QLabel;
    row->status->setEnabled(false);
    texts->addWidget(row->name);
    texts->addWidget(row->status);
    line->addLayout(texts, 1);
    row->pairButton = new QPushButton(tr("Pair"));
    row->pairButton->setAccessibleName(tr("Pair with %1").arg(scanner->deviceName()));
    // The click handler lives as long as the button and must not keep the scanner alive by itself.
    // If the scanner is gone, the lock yields null and the click does nothing.
    const std::weak_ptr<TWBluetoothBarcodeScanner> weak = scanner;
    connect(row->pairButton, &QPushButton::clicked, this, [this, weak] {
        if (const auto chosen = weak.lock(); chosen && m_controller)
            m_controller->pairDiscoveredScanner(chosen);
    });
    line->addWidget(row->pairButton);
    // The callbacks get a plain pointer, so they rely on the row staying at its address: rows are
    // shared objects, and copying the list moves none of them.
    Row *raw = row.get();
    const auto refresh = [this, raw](const foundation::KeyValueChange &) { updateRow(*raw); };
    // Both keys are needed, because the text for a disconnected scanner depends on whether a
    // connection is wanted. Neither observer asks for an initial notification, hence the direct
    // update that follows.
    row->stateObserver = scanner->observe(QStringLiteral("connectionState"), {}, refresh);
    row->wantsObserver = scanner->observe(QStringLiteral("wantsConnection"), {}, refresh);
    updateRow(*row);
    m_rowsLayout->addWidget(row->widget);
    return row;
}

void TWBluetoothBarcodeScannerPairingViewController::updateRow(Row &row)
{
    const QString status = statusOf(*row.scanner);
    // The generic name stands alone while there is no status; otherwise the two are joined, as in
    // "name — Pairing failed".
    row.status->setText(status.isEmpty() ? row.scanner->genericName()
                                         : row.scanner->genericName() + QStringLiteral(" — ") + status);
    const auto state = row.scanner->connectionState();
    // Enabled when disconnected or failed, so the user can try again after a failure. Between two
    // attempts the button is therefore enabled although the text says that pairing goes on.
    row.pairButton->setEnabled(state != TWBluetoothBarcodeScannerConnectionStateConnecting &&
                               state != TWBluetoothBarcodeScannerConnectionStateConnected);
}

// Reads the labels as they are shown, so a title has two parts for a scanner without a status and
// three with one: device name, generic name, status.
QStringList TWBluetoothBarcodeScannerPairingViewController::discoveredScannerTitles() const
{
    QStringList titles;
    for (const auto &row : m_rows)
        titles.append(row->name->text() + QStringLiteral(" — ") + row->status->text());
    return titles;
}

// Null for a row outside the list. The button belongs to its row, so the pointer is good only
// until reloadRows drops that scanner.
QPushButton *TWBluetoothBarcodeScannerPairingViewController::pairButtonForRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row)->pairButton : nullptr;
}
