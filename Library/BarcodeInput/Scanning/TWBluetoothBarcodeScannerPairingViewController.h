#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TWBluetoothBarcodeScanner;
class TWBluetoothBarcodeScannerController;

namespace foundation {
class ObservationToken;
class Timer;
} // namespace foundation

// What the scan pane shows while the user pairs a Bluetooth scanner: 5 s after it opens, and while Bluetooth is on,
// it has the controller search for scanners nearby and lists each one found with a button to pair with it; with
// Bluetooth off it says so and offers the desktop's Bluetooth settings. The pane calls popoverWillShow and
// popoverWillClose around showing it. Main thread only.
class TWBluetoothBarcodeScannerPairingViewController : public QWidget {
    Q_OBJECT
public:
    // Without a controller, the process's one.
    explicit TWBluetoothBarcodeScannerPairingViewController(TWBluetoothBarcodeScannerController *controller = nullptr,
                                                            QWidget *parent = nullptr);
    ~TWBluetoothBarcodeScannerPairingViewController() override;

    void popoverWillShow();
    void popoverWillClose();
    void discoveryDelayExpired();
    void startOrStopSearchingForDevices();
    void openBluetoothPreferences();

    bool searchingForDevices() const { return m_searchingForDevices; }
    void setSearchingForDevices(bool searchingForDevices);
    // "discovery" or "bluetoothDisabled": the page shown.
    QString tabViewIdentifier() const { return m_tabViewIdentifier; }
    void setTabViewIdentifier(const QString &tabViewIdentifier);

    // One line per scanner listed: its name and what it is doing.
    QStringList discoveredScannerTitles() const;
    QPushButton *pairButtonForRow(int row) const;

private:
    struct Row;
    void reloadRows();
    std::shared_ptr<Row> makeRow(const std::shared_ptr<TWBluetoothBarcodeScanner> &scanner);
    void updateRow(Row &row);

    QPointer<TWBluetoothBarcodeScannerController> m_controller;
    std::shared_ptr<foundation::Timer> m_delayDiscoveryStartTimer;
    bool m_readyToDiscover = false;
    std::shared_ptr<foundation::ObservationToken> m_bluetoothActiveObserver;
    std::shared_ptr<foundation::ObservationToken> m_discoveredScannersObserver;
    bool m_searchingForDevices = false;
    QString m_tabViewIdentifier;

    QStackedWidget *m_tabView = nullptr;
    QLabel *m_searchingLabel = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_noScannersLabel = nullptr;
    QList<std::shared_ptr<Row>> m_rows;
};
