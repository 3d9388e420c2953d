#pragma once

#include <QtCore/QString>

#include <memory>

namespace barcode {

class FrameSource;

// A camera the machine offers, as the scan pane lists, remembers and opens it. Made by a CaptureDeviceDirectory,
// which keeps one object per attached camera. Main thread.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    // Stable while the camera stays attached; what the pane remembers as the user's choice.
    virtual QString uniqueID() const = 0;
    // The name the system gives the camera, perhaps with its connection in parentheses.
    virtual QString localizedName() const = 0;
    // The camera's model, "UVC Camera VendorID_<vendor> ProductID_<product>" for a USB camera, which picks the
    // recognizer's tuning; empty when unknown.
    virtual QString modelID() const = 0;
    // The camera's frames, opened on first use and kept for the device's life.
    virtual std::shared_ptr<FrameSource> frameSource() = 0;
};

} // namespace barcode
