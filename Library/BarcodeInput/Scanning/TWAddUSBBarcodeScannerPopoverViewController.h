#pragma once

#include <QtWidgets/QWidget>

class QProgressBar;

// What the scan pane shows while the user teaches the program a new scanner: a spinner and a request to scan a
// code with it. Keys reaching it go nowhere, so a scan typed into it lands in no field.
class TWAddUSBBarcodeScannerPopoverViewController : public QWidget {
    Q_OBJECT
public:
    explicit TWAddUSBBarcodeScannerPopoverViewController(QWidget *parent = nullptr);

    QProgressBar *constantSpinner() const { return m_constantSpinner; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QProgressBar *m_constantSpinner = nullptr;
};
