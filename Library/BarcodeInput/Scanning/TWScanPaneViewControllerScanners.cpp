#include "TWScanPaneViewController.h"

#include "Beeper.h"
#include "CameraFrameSource.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "TWAddUSBBarcodeScannerPopoverViewController.h"
#include "TWUSBBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "TWVideoScannerView.h"
#include "UserDefaults.h"

#include <QtCore/QCollator>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The status light of a connected scanner.
QIcon availableStatusIcon()
{
    QPixmap light(12, 12);
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 180, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(light);
}

QString usbScannerName(const TWUSBKeyboardOrBarcodeScanner &scanner)
{
    return scanner.deviceName().isEmpty() ? QObject::tr("USB Barcode Scanner") : scanner.deviceName();
}

// Why the selected kind lists nothing it could use, or nothing.
QString unavailableScannersMessage(qint64 kind)
{
    // Bluetooth scanners and phones pair in a later version of the program.
    if (kind == TWScannerTypeBluetooth || kind == TWScannerTypePhone)
        return QObject::tr("This kind of scanner is not available yet.");
    if (kind != TWScannerTypeUSB)
        return {};
    // Reading keyboards needs a permission the setup script grants to devices that name themselves scanners.
    TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared();
    const auto keyboards = controller ? controller->usbKeyboardsThatMightBeScanners() : TWUSBKeyboardSet();
    if (std::any_of(keyboards.cbegin(), keyboards.cend(), [](const auto &keyboard) { return keyboard->isReadable(); }))
        return {};
    return QObject::tr("No USB scanner can be read. A scanner that names itself a barcode scanner can be read once "
                       "the program's setup script has been run; plug it in again afterwards.");
}

} // namespace

void TWScanPaneViewController::addScannerKinds(QBoxLayout *layout)
{
    auto *matrix = new QHBoxLayout;
    m_scannerButtonMatrix = new QButtonGroup(this);
    m_scannerButtonMatrix->setExclusive(false); // a second click on the selected kind closes it
    const struct {
        qint64 tag;
        const char *title;
    } kinds[] = {{TWScannerTypeUSB, QT_TR_NOOP("USB")},
                 {TWScannerTypeBluetooth, QT_TR_NOOP("Bluetooth")},
                 {TWScannerTypePhone, QT_TR_NOOP("Phone")},
                 {TWScannerTypeCamera, QT_TR_NOOP("Camera")}};
    for (const auto &kind : kinds) {
        auto *button = new QToolButton;
        button->setText(tr(kind.title));
        button->setAccessibleName(tr("%1 scanners").arg(tr(kind.title)));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_scannerButtonMatrix->addButton(button, int(kind.tag));
        matrix->addWidget(button);
    }
    matrix->addStretch();
    connect(m_scannerButtonMatrix, &QButtonGroup::idClicked, this, [this](int tag) {
        setSelectedScannerTypeTag(m_selectedScannerTypeTag == tag ? TWScannerTypeNone : tag);
        matrixAction();
    });
    layout->addLayout(matrix);

    m_scannersListCollapsibleView = new QWidget;
    auto *list = new QVBoxLayout(m_scannersListCollapsibleView);
    list->setContentsMargins(0, 0, 0, 0);
    m_scannersTableView = new QListWidget;
    m_scannersTableView->setAccessibleName(tr("Scanners"));
    m_scannersTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_scannersTableView->setMaximumHeight(120);
    connect(m_scannersTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        if (QMenu *menu = actionMenuForScannerRow(m_scannersTableView->indexAt(position).row()))
            menu->popup(m_scannersTableView->viewport()->mapToGlobal(position));
    });
    m_scannersUnavailableLabel = new QLabel;
    m_scannersUnavailableLabel->setWordWrap(true);
    m_scannersUnavailableLabel->setEnabled(false);
    m_addScannerButton = new QPushButton;
    connect(m_addScannerButton, &QPushButton::clicked, this, &TWScanPaneViewController::addScannerButtonClicked);
    list->addWidget(m_scannersTableView);
    list->addWidget(m_scannersUnavailableLabel);
    list->addWidget(m_addScannerButton, 0, Qt::AlignLeft);
    layout->addWidget(m_scannersListCollapsibleView);

    if (TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared()) {
        m_usbKeyboardsObserver = controller->observe(QStringLiteral("usbKeyboardsThatMightBeScanners"), {},
                                                     [this](const foundation::KeyValueChange &) { updateScannersList(); });
        m_usbScannersObserver = controller->observe(QStringLiteral("usbBarcodeScanners"),
                                                    foundation::KeyValueObservingOption::Initial,
                                                    [this](const foundation::KeyValueChange &) {
                                                        updateUSBScannerRowObjects();
                                                    });
    }
    m_scannersListCollapsibleView->setVisible(false);
}

bool TWScanPaneViewController::hasVideoCaptureDevice()
{
    return usingDefaultCameraProvider() ? barcode::CameraFrameSource::machineHasCamera() : bool(cameraProvider()());
}

void TWScanPaneViewController::setSelectedScannerTypeTag(qint64 tag)
{
    if (tag < TWScannerTypeNone || tag > TWScannerTypeCamera)
        tag = TWScannerTypeNone;
    if (tag == TWScannerTypeCamera && !m_camera)
        tag = TWScannerTypeNone; // no camera to show
    if (tag == m_selectedScannerTypeTag)
        return;
    m_selectedScannerTypeTag = tag;
    foundation::UserDefaults::standard().setObjectForKey(tag, TWScanPaneLastSelectedScannerTypeTagKey);
    if (m_scannerButtonMatrix)
        for (QAbstractButton *button : m_scannerButtonMatrix->buttons())
            button->setChecked(m_scannerButtonMatrix->id(button) == tag);
    if (m_videoScannerView)
        m_videoScannerView->setVisible(tag == TWScannerTypeCamera);
    if (m_scannersListCollapsibleView)
        m_scannersListCollapsibleView->setVisible(tag >= TWScannerTypeUSB && tag <= TWScannerTypePhone);
    updateScannersList();
    _startOrStopVideoScannerCaptureSession();
}

void TWScanPaneViewController::matrixAction()
{
    m_scannerTypeTagAtLastMatrixAction = m_selectedScannerTypeTag;
}

QString TWScanPaneViewController::addScannerButtonTitle() const
{
    switch (m_selectedScannerTypeTag) {
    case TWScannerTypeUSB:
        return tr("Pair USB scanner…");
    case TWScannerTypeBluetooth:
        return tr("Pair Bluetooth scanner…");
    case TWScannerTypePhone:
        return tr("Pair iPhone scanner…");
    default:
        return {};
    }
}

void TWScanPaneViewController::addScannerButtonClicked()
{
    if (m_selectedScannerTypeTag == TWScannerTypeUSB)
        _toggleUSBScannerPairingPopover();
}

bool TWScanPaneViewController::usbScannerPairingPopoverShown() const
{
    return m_usbScannerPairingPopover && m_usbScannerPairingPopover->isShown();
}

void TWScanPaneViewController::_toggleUSBScannerPairingPopover()
{
    if (usbScannerPairingPopoverShown()) {
        m_usbScannerPairingPopover->close();
        return;
    }
    auto *popover = new appkit::Popover(this);
    popover->setBehavior(appkit::Popover::Behavior::Semitransient);
    popover->setContentWidget(new TWAddUSBBarcodeScannerPopoverViewController);
    connect(popover, &appkit::Popover::didClose, this, [this, popover] {
        if (m_usbScannerPairingPopover == popover)
            m_usbScannerPairingPopover = nullptr;
        popover->deleteLater();
    });
    m_usbScannerPairingPopover = popover;
    popover->show(m_addScannerButton->rect(), m_addScannerButton, Qt::BottomEdge);
}

void TWScanPaneViewController::updateUSBScannerRowObjects()
{
    TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared();
    QList<std::shared_ptr<TWUSBKeyboardOrBarcodeScanner>> rows;
    if (controller)
        for (const auto &scanner : controller->usbBarcodeScanners())
            rows.append(scanner);
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        return collator.compare(usbScannerName(*a), usbScannerName(*b)) < 0;
    });
    // A scanner taught while its popover is open ends the teaching.
    const bool newScanner = std::any_of(rows.cbegin(), rows.cend(),
                                        [this](const auto &row) { return !m_usbScannerRows.contains(row); });
    m_usbScannerRows = rows;
    if (newScanner && usbScannerPairingPopoverShown())
        m_usbScannerPairingPopover->close();
    updateScannersList();
}

QStringList TWScanPaneViewController::scannerRowTitlesForSelectedType() const
{
    QStringList titles;
    if (m_selectedScannerTypeTag == TWScannerTypeUSB)
        for (const auto &scanner : m_usbScannerRows)
            titles.append(usbScannerName(*scanner) + QStringLiteral(" — ") + tr("Connected"));
    return titles;
}

void TWScanPaneViewController::updateScannersList()
{
    if (!m_scannersTableView)
        return;
    m_scannersTableView->clear();
    for (const QString &title : scannerRowTitlesForSelectedType())
        m_scannersTableView->addItem(new QListWidgetItem(availableStatusIcon(), title));
    m_scannersTableView->setVisible(m_selectedScannerTypeTag == TWScannerTypeUSB);
    m_scannersUnavailableLabel->setText(unavailableScannersMessage(m_selectedScannerTypeTag));
    m_scannersUnavailableLabel->setVisible(!m_scannersUnavailableLabel->text().isEmpty());
    m_addScannerButton->setText(addScannerButtonTitle());
    m_addScannerButton->setEnabled(m_selectedScannerTypeTag == TWScannerTypeUSB);
    // The kind's button shows a green light while one of its scanners is connected.
    if (QAbstractButton *usb = m_scannerButtonMatrix->button(TWScannerTypeUSB))
        usb->setIcon(m_usbScannerRows.isEmpty() ? QIcon() : availableStatusIcon());
}

QMenu *TWScanPaneViewController::actionMenuForScannerRow(int row)
{
    if (m_selectedScannerTypeTag != TWScannerTypeUSB || row < 0 || row >= m_usbScannerRows.size()) {
        appkit::Beeper::beep();
        return nullptr;
    }
    auto *menu = new QMenu(m_scannersTableView);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<TWUSBKeyboardOrBarcodeScanner> scanner = m_usbScannerRows.at(row);
    menu->addAction(tr("Unpair Scanner"), this, [scanner] {
        if (TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared())
            if (const auto forgotten = scanner.lock())
                controller->stopTreatingAsScanner(forgotten);
    });
    return menu;
}

// The last kind the user chose, else the camera when there is one.
void TWScanPaneViewController::awakeOnFirstVisibility()
{
    if (m_didAwakeVideoCapture)
        return;
    m_didAwakeVideoCapture = true;
    const QVariant stored = foundation::UserDefaults::standard().objectForKey(TWScanPaneLastSelectedScannerTypeTagKey);
    setSelectedScannerTypeTag(stored.isValid() ? stored.toLongLong()
                                               : (m_camera ? TWScannerTypeCamera : TWScannerTypeNone));
    m_scannerTypeTagAtLastMatrixAction = m_selectedScannerTypeTag;
}
