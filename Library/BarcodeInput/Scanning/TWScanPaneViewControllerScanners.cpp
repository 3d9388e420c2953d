/*
 * Builds the scan pane's row of scanner kind buttons and the collapsible list beneath them, and
 * keeps both in step with the scanner controllers. A click or the stored preference goes through
 * setSelectedScannerTypeTag, which settles the kind, saves it, and then opens or closes the video
 * view and the list. Scanner changes arrive through observers that replace the row objects and end
 * in updateScannersList. That method redraws everything from scannerRowsForType, which also
 * supplies the status colours of the buttons. addScannerKinds has to run before the list can show
 * anything, and awakeOnFirstVisibility makes the first selection.
 */
#include "TWScanPaneViewController.h"

#include "Beeper.h"
#include "CaptureDeviceDirectory.h"
#include "TWImageTemplateFlag.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "TWAddUSBBarcodeScannerPopoverViewController.h"
#include "TWBluetoothBarcodeScanner.h"
#include "TWBluetoothBarcodeScannerController.h"
#include "TWBramblyScannerController.h"
#include "TWUSBBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "TWBaseboardButtonCell.h"
#include "TWExpectImageNamed.h"
#include "TWVideoScannerView.h"
#include "UserDefaults.h"

#include <QtCore/QCollator>
#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The status lights of the scanner rows: green connected, amber on its way, red unusable.
QIcon statusIcon(const QString &statusImageName)
{
    QColor colour;
    if (statusImageName == TWStatusImageNameAvailable)
        colour = QColor(40, 180, 60);
    else if (statusImageName == TWStatusImageNamePartiallyAvailable)
        colour = QColor(235, 160, 20);
    else if (statusImageName == TWStatusImageNameUnavailable)
        colour = QColor(215, 50, 40);
    else
        return {};
    // The circle runs from 1.5 to 10.5 and its outline adds 0.375 on each side, so it ends at
    // 10.875 and isn't clipped by the 12 pixel pixmap.
    QPixmap light(12, 12);
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(QPen(colour.darker(130), 0.75));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return QIcon(light);
}

// A template image recoloured for the selected state of its kind button.
QImage tintedImage(const QImage &image, const QColor &colour)
{
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn keeps the alpha of the image and replaces its colour, so only the drawn shape is
    // tinted and the background stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units, so the fill uses the device independent size: an image
    // 40 pixels wide with a ratio of 2 is filled 20 units wide.
    painter.fillRect(QRectF(QPointF(0, 0), tinted.deviceIndependentSize()), colour);
    return tinted;
}

// The image each kind of scanner is shown by, on its button and on the add button.
QString imageNameForScannerType(qint64 kind)
{
    switch (kind) {
    case TWScannerTypeUSB:
        return QStringLiteral("USB Template");
    case TWScannerTypeBluetooth:
        return QStringLiteral("Bluetooth Template");
    case TWScannerTypePhone:
        return QStringLiteral("iPhone Template");
    case TWScannerTypeCamera:
        return QStringLiteral("Camera Template");
    default:
        return {};
    }
}

QString usbScannerName(const TWUSBKeyboardOrBarcodeScanner &scanner)
{
    return scanner.deviceName().isEmpty() ? QObject::tr("USB Barcode Scanner") : scanner.deviceName();
}

// Why the selected kind lists nothing it could use, or nothing.
QString unavailableScannersMessage(qint64 kind)
{
    if (kind == TWScannerTypeBluetooth) {
        TWBluetoothBarcodeScannerController *controller = TWBluetoothBarcodeScannerController::shared();
        // A missing controller counts as a computer without Bluetooth. An empty string means there
        // is nothing to explain, and updateScannersList then hides the label.
        return controller && controller->hostHasBluetooth()
                   ? QString()
                   : QObject::tr("Bluetooth is not available on this computer.");
    }
    if (kind != TWScannerTypeUSB)
        return {};
    // Reading keyboards needs a permission the setup script grants to devices that name themselves scanners.
    TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared();
    // One readable keyboard is enough to drop the message, even if no scanner has been paired yet.
    // Without a controller the set is empty and the message is shown.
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
    // Since the group doesn't uncheck the other buttons itself, setSelectedScannerTypeTag sets the
    // checked state of each one.
    m_scannerButtonMatrix->setExclusive(false); // a second click on the selected kind closes it
    // The titles are only marked for translation here; tr() looks them up when the buttons are
    // made in the loop.
    const struct {
        qint64 tag;
        const char *title;
    } kinds[] = {{TWScannerTypeUSB, QT_TR_NOOP("USB")},
                 {TWScannerTypeBluetooth, QT_TR_NOOP("Bluetooth")},
                 {TWScannerTypePhone, QT_TR_NOOP("Phone")},
                 {TWScannerTypeCamera, QT_TR_NOOP("Camera")}};
    matrix->addStretch();
    for (const auto &kind : kinds) {
        auto *button = new TWBaseboardButtonCell;
        button->setObjectName(QStringLiteral("scannerButton%1").arg(kind.tag));
        button->setTitle(tr(kind.title));
        button->setAccessibleName(tr("%1 scanners").arg(tr(kind.title)));
        button->setToolTip(button->accessibleName());
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        const QImage image = TWExpectImageNamed::imageNamed(imageNameForScannerType(kind.tag), true);
        button->setImage(image);
        button->setAlternateImage(tintedImage(button->image(), button->palette().color(QPalette::Highlight)));
        button->setImagePosition(appkit::ImagePosition::ImageAbove);
        button->setMinimumWidth(56);
        // The tag doubles as the button's id in the group, which is how clicks report the kind and
        // how scannerButtonForTag finds the button again.
        m_scannerButtonMatrix->addButton(button, int(kind.tag));
        matrix->addWidget(button);
    }
    matrix->addStretch();
    // Clicking the selected kind asks for none: with USB selected, a click on USB passes
    // TWScannerTypeNone. idClicked comes from clicks and not from setChecked, so updating the
    // buttons in setSelectedScannerTypeTag doesn't lead back here.
    connect(m_scannerButtonMatrix, &QButtonGroup::idClicked, this, [this](int tag) {
        setSelectedScannerTypeTag(m_selectedScannerTypeTag == tag ? int(TWScannerTypeNone) : tag);
        matrixAction();
    });
    layout->addLayout(matrix);

    m_scannersListCollapsibleView = new QWidget;
    m_scannersListCollapsibleView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // no more than its rows
    auto *list = new QVBoxLayout(m_scannersListCollapsibleView);
    list->setContentsMargins(0, 0, 0, 0);
    m_scannersTableView = new QListWidget;
    m_scannersTableView->setAccessibleName(tr("Scanners"));
    m_scannersTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_scannersTableView->setMaximumHeight(120);
    // A click below the last row gives row -1, for which the menu methods beep and return null, so
    // no menu is opened.
    connect(m_scannersTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        if (QMenu *menu = actionMenuForScannerRow(m_scannersTableView->indexAt(position).row()))
            menu->popup(m_scannersTableView->viewport()->mapToGlobal(position));
    });
    m_scannersUnavailableLabel = new QLabel;
    m_scannersUnavailableLabel->setWordWrap(true);
    m_scannersUnavailableLabel->setEnabled(false);
    m_addScannerButton = new QPushButton;
    m_addScannerButton->setFlat(true);
    m_addScannerButton->setIconSize(QSize(24, 24));
    connect(m_addScannerButton, &QPushButton::clicked, this, &TWScanPaneViewController::addScannerButtonClicked);
    list->addWidget(m_scannersTableView);
    list->addWidget(m_scannersUnavailableLabel);
    list->addWidget(m_addScannerButton, 0, Qt::AlignLeft);
    layout->addWidget(m_scannersListCollapsibleView);

    // Observing starts only after the table, label and add button exist, because the Initial
    // option calls updateUSBScannerRowObjects at once and that goes on to updateScannersList,
    // which uses all three.
    if (TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared()) {
        m_usbKeyboardsObserver = controller->observe(QStringLiteral("usbKeyboardsThatMightBeScanners"), {},
                                                     [this](const foundation::KeyValueChange &) { updateScannersList(); });
        m_usbScannersObserver = controller->observe(QStringLiteral("usbBarcodeScanners"),
                                                    foundation::KeyValueObservingOption::Initial,
                                                    [this](const foundation::KeyValueChange &) {
                                                        updateUSBScannerRowObjects();
                                                    });
    }
    observeBluetoothScanners();
    observeBramblyScanners();
    // Stays hidden until a kind with a list is selected.
    m_scannersListCollapsibleView->setVisible(false);
}

void TWScanPaneViewController::setSelectedScannerTypeTag(qint64 tag)
{
    // The tag may come from stored settings, so a value out of range becomes none. The comparisons
    // here and below rely on the order of the constants: None first, then USB up to Phone, with
    // Camera last.
    if (tag < TWScannerTypeNone || tag > TWScannerTypeCamera)
        tag = TWScannerTypeNone;
    if (tag == TWScannerTypeCamera && !m_currentCaptureDevice)
        tag = TWScannerTypeNone; // no camera to show
    // Compared after the corrections above. A request that falls back to the kind already selected
    // therefore ends here and leaves the stored preference as it was.
    if (tag == m_selectedScannerTypeTag)
        return;
    m_selectedScannerTypeTag = tag;
    // None is stored as well, so a list the user closed stays closed the next time the pane is set
    // up.
    foundation::UserDefaults::standard().setObjectForKey(tag, TWScanPaneLastSelectedScannerTypeTagKey);
    // The group doesn't exist until addScannerKinds has run.
    if (m_scannerButtonMatrix)
        for (QAbstractButton *button : m_scannerButtonMatrix->buttons())
            button->setChecked(m_scannerButtonMatrix->id(button) == tag);
    if (tag == TWScannerTypeCamera)
        expandVideoScannerView(m_animatesCollapsing);
    else
        collapseVideoScannerView(m_animatesCollapsing);
    // Only the kinds from USB to Phone have a list. For none and for the camera it is collapsed.
    setScannersListCollapsed(tag < TWScannerTypeUSB || tag > TWScannerTypePhone);
    // Needed even when the list has just been collapsed, as setScannersListCollapsed skips the
    // update in that case and the rows would still be those of the previous kind.
    updateScannersList();
    _startOrStopVideoScannerCaptureSession();
}

void TWScanPaneViewController::setScannersListCollapsed(bool collapsed)
{
    if (!collapsed)
        updateScannersList(); // the table takes its rows' height first
    m_scannersListCollapsed = collapsed;
    if (m_scannersListCollapsibleView)
        m_scannersListCollapsibleView->setVisible(!collapsed);
}

void TWScanPaneViewController::matrixAction()
{
    // Called after the selection is settled, so this records the resulting kind, which is none if
    // the click closed the selected one, and not the button that was pressed.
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
    else if (m_selectedScannerTypeTag == TWScannerTypeBluetooth)
        _toggleBluetoothScannerPairingPopover();
    else if (m_selectedScannerTypeTag == TWScannerTypePhone)
        _toggleBramblyScannerPairingPopover();
}

bool TWScanPaneViewController::usbScannerPairingPopoverShown() const
{
    return m_usbScannerPairingPopover && m_usbScannerPairingPopover->isShown();
}

void TWScanPaneViewController::_toggleUSBScannerPairingPopover()
{
    // The add button works as a toggle: a click while the popover is shown closes it and opens no
    // second one.
    if (usbScannerPairingPopoverShown()) {
        m_usbScannerPairingPopover->close();
        return;
    }
    auto *popover = new appkit::Popover(this);
    popover->setBehavior(appkit::Popover::Behavior::Semitransient);
    popover->setContentWidget(new TWAddUSBBarcodeScannerPopoverViewController);
    // The member is cleared only if it still points to this popover, and deletion waits until the
    // signal has been handled.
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
    // Numeric mode places "Scanner 9" before "Scanner 10". The sorted order is the one kept in
    // m_usbScannerRows, which both the list and actionMenuForScannerRow index by row.
    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        return collator.compare(usbScannerName(*a), usbScannerName(*b)) < 0;
    });
    // A scanner taught while its popover is open ends the teaching.
    const bool newScanner = std::any_of(rows.cbegin(), rows.cend(),
                                        [this](const auto &row) { return !m_usbScannerRows.contains(row); });
    // Stored after the comparison above, which needs the old rows to tell whether a scanner is
    // new.
    m_usbScannerRows = rows;
    if (newScanner && usbScannerPairingPopoverShown())
        m_usbScannerPairingPopover->close();
    updateScannersList();
}

// Builds the rows of any kind, not just the selected one, because the status colours need those of
// the kinds that aren't on show. The camera and none give an empty list.
QList<TWScanPaneViewController::ScannerRow> TWScanPaneViewController::scannerRowsForType(qint64 tag) const
{
    QList<ScannerRow> rows;
    // USB scanners have no other state here: each one in the rows is shown as connected.
    if (tag == TWScannerTypeUSB)
        for (const auto &scanner : m_usbScannerRows)
            rows.append({usbScannerName(*scanner), {TWStatusImageNameAvailable, tr("Connected")}});
    if (tag == TWScannerTypeBluetooth) {
        TWBluetoothBarcodeScannerController *controller = TWBluetoothBarcodeScannerController::shared();
        const bool active = controller && controller->bluetoothIsActive();
        // Gathered in a pass of its own, because the display name of each Bluetooth scanner is
        // worked out against the generic names of all of them, its own included.
        QStringList genericNames;
        for (const auto &scanner : m_bluetoothScannerRows)
            genericNames.append(scanner->genericName());
        for (const auto &scanner : m_bluetoothScannerRows)
            rows.append({displayNameForBluetoothScanner(*scanner, genericNames),
                         statusForBluetoothScanner(*scanner, active)});
    }
    if (tag == TWScannerTypePhone)
        for (const auto &scanner : bramblyScannerRowsInListOrder())
            rows.append({displayNameForBramblyScanner(*scanner), statusForBramblyScanner(*scanner)});
    return rows;
}

QStringList TWScanPaneViewController::scannerRowTitlesForSelectedType() const
{
    QStringList titles;
    // Gives the same text, in the same order, as the items updateScannersList puts in the table,
    // so the two must be changed together.
    for (const ScannerRow &row : scannerRowsForType(m_selectedScannerTypeTag))
        titles.append(row.displayName + QStringLiteral(" — ") + row.status.statusString);
    return titles;
}

void TWScanPaneViewController::updateScannersList()
{
    // Observers and selection changes can call this before the widgets exist. Testing the table
    // covers the label and the add button too, as addScannerKinds makes all three before anything
    // can trigger an update.
    if (!m_scannersTableView)
        return;
    m_scannersTableView->clear();
    const QList<ScannerRow> rows = scannerRowsForType(m_selectedScannerTypeTag);
    for (const ScannerRow &row : rows)
        m_scannersTableView->addItem(new QListWidgetItem(statusIcon(row.status.statusImageName),
                                                         row.displayName + QStringLiteral(" — ") +
                                                             row.status.statusString));
    // As tall as its rows, nothing when there are none.
    const int rowsHeight = rows.isEmpty() ? 0
                                          : m_scannersTableView->sizeHintForRow(0) * int(rows.size()) +
                                                2 * m_scannersTableView->frameWidth();
    m_scannersTableView->setFixedHeight(rowsHeight);
    m_scannersTableView->setVisible(!rows.isEmpty());
    m_scannersUnavailableLabel->setText(unavailableScannersMessage(m_selectedScannerTypeTag));
    m_scannersUnavailableLabel->setVisible(!m_scannersUnavailableLabel->text().isEmpty());
    m_addScannerButton->setText(addScannerButtonTitle());
    // For the camera and none the image is null, which leaves the button without an icon, just as
    // its title is empty.
    m_addScannerButton->setIcon(QIcon(QPixmap::fromImage(addScannerImage())));
    TWBluetoothBarcodeScannerController *bluetooth = TWBluetoothBarcodeScannerController::shared();
    // USB pairing is offered even without a controller, while Bluetooth needs a host that has it
    // and phones need their controller.
    m_addScannerButton->setEnabled(
        m_selectedScannerTypeTag == TWScannerTypeUSB ||
        (m_selectedScannerTypeTag == TWScannerTypeBluetooth && bluetooth && bluetooth->hostHasBluetooth()) ||
        (m_selectedScannerTypeTag == TWScannerTypePhone && TWBramblyScannerController::shared()));
    // All three are recoloured whichever kind is selected, since the change that led here may
    // belong to a kind whose list isn't on show. The camera has no rows to take a status from.
    for (const qint64 kind : {TWScannerTypeUSB, TWScannerTypeBluetooth, TWScannerTypePhone})
        _updateButtonStatusColorForTag(kind);
}

TWBaseboardButtonCell *TWScanPaneViewController::scannerButtonForTag(qint64 tag) const
{
    // Gives null before the buttons are made, and for a tag without a button, such as none.
    return m_scannerButtonMatrix ? qobject_cast<TWBaseboardButtonCell *>(m_scannerButtonMatrix->button(int(tag)))
                                 : nullptr;
}

QSet<QString> TWScanPaneViewController::statusImageNamesForScannerType(qint64 tag) const
{
    QSet<QString> names;
    for (const ScannerRow &row : scannerRowsForType(tag))
        if (!row.status.statusImageName.isEmpty())
            names.insert(row.status.statusImageName);
    return names;
}

QColor TWScanPaneViewController::overlayColorForStatusImageNames(const QSet<QString> &statusImageNames)
{
    // The best status of the kind's scanners wins: one connected scanner makes the kind usable.
    const auto shadowed = [](const QColor &colour, qreal level, qreal alpha) {
        return QColor::fromRgbF(float(colour.redF() * (1 - level)), float(colour.greenF() * (1 - level)),
                                float(colour.blueF() * (1 - level)), float(alpha));
    };
    if (statusImageNames.contains(TWStatusImageNameAvailable))
        return shadowed(QColor::fromRgbF(0, 1, 0), 0.2, 0.6);
    if (statusImageNames.contains(TWStatusImageNamePartiallyAvailable))
        return shadowed(QColor::fromRgbF(1, 0.5, 0), 0.2, 0.8);
    if (statusImageNames.contains(TWStatusImageNameUnavailable))
        return QColor::fromRgbF(1, 0, 0, 0.4f);
    // With no scanners there is no status, and the invalid colour returned here stands for no
    // overlay.
    return {};
}

void TWScanPaneViewController::_updateButtonStatusColorForTag(qint64 tag)
{
    if (TWBaseboardButtonCell *button = scannerButtonForTag(tag))
        button->setOverlayColorForOffState(overlayColorForStatusImageNames(statusImageNamesForScannerType(tag)));
}

QImage TWScanPaneViewController::addScannerImage() const
{
    if (m_selectedScannerTypeTag < TWScannerTypeUSB || m_selectedScannerTypeTag > TWScannerTypePhone)
        return {};
    constexpr qreal side = 24;
    const qreal ratio = m_addScannerButton ? m_addScannerButton->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional ratio still covers the whole icon: 24 points at 1.5 need 36
    // pixels. With the ratio set on the image, the drawing below is in points whatever the screen.
    QImage drawn(QSize(qCeil(side * ratio), qCeil(side * ratio)), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = TWExpectImageNamed::imageNamed(imageNameForScannerType(m_selectedScannerTypeTag), true);
    if (!image.isNull()) {
        // The kind's picture in a centred square of two thirds of the whole, a little faded.
        const QRectF square(side / 6, side / 6, side * 2 / 3, side * 2 / 3);
        const QSizeF size = image.deviceIndependentSize();
        QRectF fitted(QPointF(0, 0), size.scaled(square.size(), Qt::KeepAspectRatio));
        fitted.moveCenter(square.center());
        painter.setOpacity(0.75);
        painter.drawImage(fitted, image);
        painter.setOpacity(1);
    }
    QPen dashes(QColor::fromRgbF(0, 0, 0, 0.75f), 1.5);
    dashes.setDashPattern({3 / 1.5, 3 / 1.5}); // in pen widths: 3 points on, 3 off
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the 1.5 pen width, so the outer edge of the line falls on the edge of the
    // image and isn't cut off.
    painter.drawRoundedRect(QRectF(0, 0, side, side).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    // Painting has to end before the image is marked and returned, as it shouldn't be changed or
    // copied while a painter is active on it.
    painter.end();
    TW::setTemplateImage(drawn, true);
    return drawn;
}

QMenu *TWScanPaneViewController::actionMenuForScannerRow(int row)
{
    if (m_selectedScannerTypeTag == TWScannerTypeBluetooth)
        return actionMenuForBluetoothScannerRow(row);
    if (m_selectedScannerTypeTag == TWScannerTypePhone)
        return actionMenuForBramblyScannerRow(row);
    // Bluetooth and phone rows have been passed on above, so what remains is USB. Any other kind,
    // or a row outside the list, gets a beep and no menu.
    if (m_selectedScannerTypeTag != TWScannerTypeUSB || row < 0 || row >= m_usbScannerRows.size()) {
        appkit::Beeper::beep();
        return nullptr;
    }
    auto *menu = new QMenu(m_scannersTableView);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Held weakly so an open menu doesn't keep the scanner alive. If it has gone by the time the
    // action is chosen, nothing happens.
    const std::weak_ptr<TWUSBKeyboardOrBarcodeScanner> scanner = m_usbScannerRows.at(row);
    menu->addAction(tr("Unpair Scanner"), this, [scanner] {
        if (TWUSBBarcodeScannerController *controller = TWUSBBarcodeScannerController::shared())
            if (const auto forgotten = scanner.lock())
                controller->stopTreatingAsScanner(forgotten);
    });
    return menu;
}

// The last kind the user chose, else the camera when there is one.
// Cameras are looked for, and the last kind the user chose shown (else the camera when there is one), only once
// the pane is first seen.
void TWScanPaneViewController::awakeOnFirstVisibility()
{
    if (m_didAwakeVideoCapture)
        return;
    m_didAwakeVideoCapture = true;
    // Comes before the stored kind is applied, because setSelectedScannerTypeTag turns the camera
    // into none while m_currentCaptureDevice is null.
    _updateVideoCaptureDevices();
    connect(&captureDeviceDirectory(), &barcode::CaptureDeviceDirectory::videoDevicesChanged, this,
            &TWScanPaneViewController::_updateVideoCaptureDevices);
    // The first layout is set without animation; later choices by the user are animated again.
    m_animatesCollapsing = false;
    // Both parts are collapsed explicitly, because setSelectedScannerTypeTag returns early when
    // the kind it settles on is already selected and would then leave them as they are.
    collapseVideoScannerView(false);
    setScannersListCollapsed(true);
    const QVariant stored = foundation::UserDefaults::standard().objectForKey(TWScanPaneLastSelectedScannerTypeTagKey);
    // A stored none counts as a choice and keeps everything closed; only a missing value falls
    // back to the camera. A value that isn't a number converts to 0, and one out of range is
    // corrected by the setter.
    setSelectedScannerTypeTag(stored.isValid() ? stored.toLongLong()
                                               : (m_currentCaptureDevice ? TWScannerTypeCamera : TWScannerTypeNone));
    m_animatesCollapsing = true;
    m_scannerTypeTagAtLastMatrixAction = m_selectedScannerTypeTag;
}
