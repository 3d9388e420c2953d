/*
 * Shows the code a phone scans to pair, and explains why the phone cannot find this computer when
 * that is so. The constructor builds the widgets and then observes the controller's pairing code;
 * a change of it redraws the barcode and moves the state connections over to the current scanner's
 * registrations. Changes of the code and of a registration's state both end in
 * updateComputerNotFoundMessage, which takes its text from computerNotFoundMessage. The controller
 * is held through a QPointer, so it is checked before each use and counts as offering nothing once
 * it is gone.
 */
#include "TWBramblyScannerPairingViewController.h"

#include "ObservationToken.h"
#include "Registration.h"
#include "TWBarcodeView.h"
#include "TWBramblyScanner.h"
#include "TWBramblyScannerController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Whole pixels per module on a screen of ratio 1 (109 modules and the view's 2-pixel inset on each side), so the
// bars keep crisp edges for the phone's camera.
constexpr QSize barcodeSize(109 * 3 + 4, 120);

} // namespace

TWBramblyScannerPairingViewController::TWBramblyScannerPairingViewController(TWBramblyScannerController *controller,
                                                                             QWidget *parent)
    : QWidget(parent), m_bramblyScannerController(controller ? controller : TWBramblyScannerController::shared())
{
    setObjectName(QStringLiteral("TWBramblyScannerPairingViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(tr("Open the scanner app on your phone and scan this code with it to pair the phone "
                                 "with this computer."));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_barcodeView = new TWBarcodeView;
    m_barcodeView->setAccessibleName(tr("Pairing code"));
    // The size comes to 331 by 120 pixels and is fixed, because a layout that stretched the view
    // would give the modules fractional widths.
    m_barcodeView->setFixedSize(barcodeSize);
    layout->addWidget(m_barcodeView, 0, Qt::AlignHCenter);
    m_computerNotFoundLabel = new QLabel;
    m_computerNotFoundLabel->setObjectName(QStringLiteral("computerNotFoundLabel"));
    m_computerNotFoundLabel->setWordWrap(true);
    m_computerNotFoundLabel->setVisible(false);
    layout->addWidget(m_computerNotFoundLabel);
    auto *getApp = new QPushButton(tr("Get the Scanner App…"));
    getApp->setObjectName(QStringLiteral("downloadScannerButton"));
    connect(getApp, &QPushButton::clicked, this, [this] {
        if (m_bramblyScannerController)
            m_bramblyScannerController->downloadScannerFromAppStore();
    });
    layout->addWidget(getApp, 0, Qt::AlignLeft);
    layout->addStretch();

    // This has to stay last: the Initial option delivers the current code at once, and
    // unpairedScannerDidChange then uses both the barcode view and the warning label.
    if (m_bramblyScannerController)
        m_pairingCodeObserver = m_bramblyScannerController->observe(
            QStringLiteral("unpairedScannerPairingCode"), foundation::KeyValueObservingOption::Initial,
            [this](const foundation::KeyValueChange &) { unpairedScannerDidChange(); });
}

void TWBramblyScannerPairingViewController::unpairedScannerDidChange()
{
    const auto code =
        m_bramblyScannerController ? m_bramblyScannerController->unpairedScannerPairingCode() : std::nullopt;
    // Without a code the view gets an empty string, so a code that is no longer offered does not
    // stay on screen.
    m_barcodeView->setEanString(code ? code->codeString() : QString());
    // A new code comes with a scanner of its own, whose announcements are followed instead.
    for (const QMetaObject::Connection &connection : std::as_const(m_registrationConnections))
        disconnect(connection);
    m_registrationConnections.clear();
    if (const auto &scanner = m_bramblyScannerController ? m_bramblyScannerController->unpairedScanner() : nullptr)
        for (const servicedirectory::Registration *registration : scanner->serviceRegistrations())
            m_registrationConnections.append(connect(registration, &servicedirectory::Registration::stateChanged, this,
                                                     [this] { updateComputerNotFoundMessage(); }));
    // The connections above report only later changes, so the present state is read here. This
    // also clears the warning when there is no scanner any more.
    updateComputerNotFoundMessage();
}

// Works the answer out afresh from the scanner on each call, and the first trouble found wins. A
// missing port is checked first, since no announcement helps a phone that has nothing to connect
// to. After that the first registration that is NotRunning or Failed decides, so a later failure
// is not shown beside an earlier one.
QString TWBramblyScannerPairingViewController::computerNotFoundMessage() const
{
    const std::shared_ptr<TWBramblyScanner> scanner =
        m_bramblyScannerController ? m_bramblyScannerController->unpairedScanner() : nullptr;
    if (!scanner)
        return {};
    if (!scanner->isListening())
        return tr("Your phone cannot reach this computer: no network port could be opened for it.");
    for (const servicedirectory::Registration *registration : scanner->serviceRegistrations()) {
        // The directory announces the computer by itself once it runs, so the user only needs to start it.
        if (registration->state() == servicedirectory::Registration::State::NotRunning)
            return tr("Your phone cannot find this computer: the service directory (avahi-daemon) is not running. "
                      "Once it runs, the phone finds the computer by itself.");
        if (registration->state() == servicedirectory::Registration::State::Failed)
            return tr("Your phone cannot find this computer: %1").arg(registration->errorString());
    }
    return {};
}

void TWBramblyScannerPairingViewController::updateComputerNotFoundMessage()
{
    const QString message = computerNotFoundMessage();
    m_computerNotFoundLabel->setText(message);
    // The label is hidden when there is nothing to say, so it takes no room in the layout.
    m_computerNotFoundLabel->setVisible(!message.isEmpty());
}
