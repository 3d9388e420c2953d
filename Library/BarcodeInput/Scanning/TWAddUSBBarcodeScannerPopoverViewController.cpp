/*
 * Builds a small widget with a wrapped prompt above a busy bar, and swallows the key presses that
 * reach it.
 */
#include "TWAddUSBBarcodeScannerPopoverViewController.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

TWAddUSBBarcodeScannerPopoverViewController::TWAddUSBBarcodeScannerPopoverViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TWAddUSBBarcodeScannerPopoverViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(tr("Scan a barcode with your new scanner."), this);
    prompt->setWordWrap(true);
    // A range of 0 to 0 is Qt's busy indicator: it keeps moving for as long as the popover shows.
    m_constantSpinner = new QProgressBar(this);
    m_constantSpinner->setRange(0, 0);
    m_constantSpinner->setTextVisible(false);
    m_constantSpinner->setAccessibleName(tr("Waiting for a scan"));
    layout->addWidget(prompt);
    layout->addWidget(m_constantSpinner);
    // Without a focus policy the widget could not take the keyboard by Tab or click.
    setFocusPolicy(Qt::StrongFocus);
}

void TWAddUSBBarcodeScannerPopoverViewController::keyPressEvent(QKeyEvent *event)
{
    // An accepted key stops here; QWidget's own handler would pass it on to the parent.
    event->accept();
}
