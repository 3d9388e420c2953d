#pragma once

#include "CaptureDevice.h"

#include <memory>

class QCameraDevice;

namespace barcode {

class CameraFrameSource;

// One of the machine's cameras, as the system's directory lists it; its frames come from a CameraFrameSource made
// when first asked for. Main thread.
class CameraCaptureDevice final : public CaptureDevice {
public:
    explicit CameraCaptureDevice(const QCameraDevice &device);
    ~CameraCaptureDevice() override;

    QString uniqueID() const override;
    QString localizedName() const override;
    QString modelID() const override { return m_modelID; }
    std::shared_ptr<FrameSource> frameSource() override;

    // The model of the USB camera behind a video device ("/dev/video0"), read from the device's USB vendor and
    // product ids under `sysfsRoot`; empty for a camera on another bus or an unknown device.
    static QString modelIDForVideoDevice(const QString &devicePath, const QString &sysfsRoot = QStringLiteral("/sys"));

private:
    std::unique_ptr<QCameraDevice> m_device;
    QString m_modelID;
    std::shared_ptr<CameraFrameSource> m_frameSource;
};

} // namespace barcode
