/*
 * Lists the machine's cameras through Qt Multimedia and passes on its change signal as the
 * directory's own. Each listing asks Qt afresh and matches the answer by camera id against the
 * previous one, so a camera found in both keeps its device object.
 */
#include "SystemCaptureDeviceDirectory.h"

#include "CameraCaptureDevice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QMediaDevices>

namespace barcode {

SystemCaptureDeviceDirectory &SystemCaptureDeviceDirectory::shared()
{
    // Lives with the application object: the media backend must not outlive it.
    static QPointer<SystemCaptureDeviceDirectory> directory;
    // The pointer turns null when the application object deletes the directory.
    if (!directory) {
        directory = new SystemCaptureDeviceDirectory;
        directory->setParent(QCoreApplication::instance());
    }
    return *directory;
}

SystemCaptureDeviceDirectory::SystemCaptureDeviceDirectory() : m_mediaDevices(new QMediaDevices(this))
{
    connect(m_mediaDevices, &QMediaDevices::videoInputsChanged, this, &CaptureDeviceDirectory::videoDevicesChanged);
}

QList<std::shared_ptr<CaptureDevice>> SystemCaptureDeviceDirectory::videoDevices()
{
    QList<std::shared_ptr<CaptureDevice>> devices;
    QHash<QString, std::shared_ptr<CameraCaptureDevice>> attached;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs()) {
        const QString id = QString::fromUtf8(camera.id());
        std::shared_ptr<CameraCaptureDevice> device = m_devicesByID.value(id);
        if (!device)
            device = std::make_shared<CameraCaptureDevice>(camera);
        attached.insert(id, device);
        devices.append(device);
    }
    // Only the cameras just listed stay in the table, so the directory lets go of one that this
    // listing missed.
    m_devicesByID = std::move(attached);
    return devices;
}

} // namespace barcode
