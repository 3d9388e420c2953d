#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

namespace barcode {

class CaptureDevice;

// The cameras the machine offers, and word when one is plugged in or removed. The system's directory
// (SystemCaptureDeviceDirectory) watches the machine's video inputs; tests give a fake. Main thread.
class CaptureDeviceDirectory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CaptureDeviceDirectory() override;

    // The same object for a camera as long as it stays attached.
    virtual QList<std::shared_ptr<CaptureDevice>> videoDevices() = 0;

signals:
    void videoDevicesChanged();
};

} // namespace barcode
