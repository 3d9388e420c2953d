/*
 * Presents a system camera as a capture device and finds its model by way of sysfs. The model is
 * looked up once, at construction, by walking from the video device's folder towards the bus root
 * until a folder has both USB ids. The frame source is made on first request and then shared by
 * later callers.
 */
#include "CameraCaptureDevice.h"

#include "BKBarcodeConstants.h"
#include "CameraFrameSource.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtMultimedia/QCameraDevice>

namespace barcode {
namespace {

// A USB interface sits a level or two under the device that carries the ids; stop well before the bus's root.
constexpr int usbDeviceSearchDepth = 4;

std::optional<std::uint16_t> readHexId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // The file's text ends in white space that toUInt() would reject: "1a2b\n" becomes 0x1a2b,
    // which is 6699. An empty file fails the conversion.
    const uint value = QString::fromLatin1(file.read(16)).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xffff)
        return std::nullopt;
    return std::uint16_t(value);
}

} // namespace

CameraCaptureDevice::CameraCaptureDevice(const QCameraDevice &device)
    : m_device(std::make_unique<QCameraDevice>(device)),
      m_modelID(modelIDForVideoDevice(QString::fromUtf8(device.id())))
{}

// Defined here because the header only forward-declares QCameraDevice, and unique_ptr needs the
// complete type to delete it.
CameraCaptureDevice::~CameraCaptureDevice() = default;

QString CameraCaptureDevice::uniqueID() const
{
    return QString::fromUtf8(m_device->id());
}

QString CameraCaptureDevice::localizedName() const
{
    return m_device->description();
}

std::shared_ptr<FrameSource> CameraCaptureDevice::frameSource()
{
    if (!m_frameSource)
        m_frameSource = CameraFrameSource::cameraWithDevice(*m_device);
    return m_frameSource;
}

QString CameraCaptureDevice::modelIDForVideoDevice(const QString &devicePath, const QString &sysfsRoot)
{
    const QString name = QFileInfo(devicePath).fileName();
    if (!name.startsWith(QLatin1String("video")) || name.contains(QLatin1Char('/')))
        return {};
    // Links are resolved so that the parent steps below climb the real device tree. A path that
    // doesn't exist gives an empty string, and the loop is skipped.
    QString folder = QFileInfo(sysfsRoot + QStringLiteral("/class/video4linux/") + name + QStringLiteral("/device"))
                         .canonicalFilePath();
    // Looks at four folders at most: the starting one and three above it.
    for (int level = 0; level < usbDeviceSearchDepth && !folder.isEmpty(); ++level) {
        const auto vendor = readHexId(folder + QStringLiteral("/idVendor"));
        const auto product = readHexId(folder + QStringLiteral("/idProduct"));
        // The first folder with both ids decides, whatever the model lookup returns for them.
        if (vendor && product)
            return BKBarcodeConstants::captureDeviceModelForUSBCamera(*vendor, *product);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

} // namespace barcode
