#pragma once

#include "CaptureDeviceDirectory.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class QMediaDevices;

namespace barcode {

class CameraCaptureDevice;

// The machine's cameras through Qt Multimedia: listed on demand, with word of cameras plugged in or removed. One per
// process, owned by the application object. Main thread.
class SystemCaptureDeviceDirectory final : public CaptureDeviceDirectory {
    Q_OBJECT
public:
    static SystemCaptureDeviceDirectory &shared();

    QList<std::shared_ptr<CaptureDevice>> videoDevices() override;

private:
    SystemCaptureDeviceDirectory();

    QMediaDevices *m_mediaDevices;
    // Kept while attached, so an open camera is not opened twice.
    QHash<QString, std::shared_ptr<CameraCaptureDevice>> m_devicesByID;
};

} // namespace barcode
