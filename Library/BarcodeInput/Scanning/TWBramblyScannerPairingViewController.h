#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class TWBarcodeView;
class TWBramblyScannerController;

namespace foundation {
class ObservationToken;
}

// What the scan pane shows while the user pairs a phone: the code the phone scanner controller offers, drawn as a
// barcode for the phone's camera to read, and a warning when the phone cannot find this computer because its
// announcement cannot go out. The pane turns pairing on before showing it and off after. Main thread only.
class TWBramblyScannerPairingViewController : public QWidget {
    Q_OBJECT
public:
    // Without a controller, the process's one.
    explicit TWBramblyScannerPairingViewController(TWBramblyScannerController *controller = nullptr,
                                                   QWidget *parent = nullptr);

    TWBramblyScannerController *bramblyScannerController() const { return m_bramblyScannerController; }
    // Shows the 13 digits of the offered code while pairing is on, nothing otherwise.
    TWBarcodeView *barcodeView() const { return m_barcodeView; }
    // Why the phone cannot find this computer, while it cannot; empty otherwise.
    QString computerNotFoundMessage() const;

private:
    void unpairedScannerDidChange();
    void updateComputerNotFoundMessage();

    QPointer<TWBramblyScannerController> m_bramblyScannerController;
    TWBarcodeView *m_barcodeView = nullptr;
    QLabel *m_computerNotFoundLabel = nullptr;
    std::shared_ptr<foundation::ObservationToken> m_pairingCodeObserver;
    QList<QMetaObject::Connection> m_registrationConnections;
};
