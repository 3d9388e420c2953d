#pragma once

#include "CaptureDevice.h"
#include "CaptureDeviceDirectory.h"
#include "FrameSource.h"
#include "PixelBuffer.h"

#include <QtCore/QTimer>

#include <vector>

// A camera that is never opened: it counts its starts and stops and, while running, can hand out a frame of the
// test's choosing (once on the main thread, shortly after each start).
class FakeFrameSource final : public barcode::FrameSource {
public:
    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
    void start() override
    {
        running = true;
        ++starts;
        if (!frame.empty())
            QTimer::singleShot(0, [this] {
                if (running && m_handler)
                    m_handler(barcode::PixelBuffer(std::size_t(frameWidth), std::size_t(frame.size()) / frameWidth,
                                                   barcode::PixelBuffer::FormatOneComponent8, frame.data(),
                                                   std::size_t(frameWidth)));
            });
    }
    void stop() override { running = false; }

    bool running = false;
    int starts = 0;
    // Grey bytes, rows of frameWidth; empty for no frame.
    std::vector<std::uint8_t> frame;
    int frameWidth = 640;

private:
    FrameHandler m_handler;
};

class FakeCaptureDevice final : public barcode::CaptureDevice {
public:
    FakeCaptureDevice(QString uniqueID, QString name, QString model = {})
        : m_uniqueID(std::move(uniqueID)), m_name(std::move(name)), m_model(std::move(model))
    {}
    QString uniqueID() const override { return m_uniqueID; }
    QString localizedName() const override { return m_name; }
    QString modelID() const override { return m_model; }
    std::shared_ptr<barcode::FrameSource> frameSource() override { return source; }

    std::shared_ptr<FakeFrameSource> source = std::make_shared<FakeFrameSource>();

private:
    QString m_uniqueID;
    QString m_name;
    QString m_model;
};

// The machine's cameras as a test plugs them in and out.
class FakeCaptureDeviceDirectory final : public barcode::CaptureDeviceDirectory {
public:
    QList<std::shared_ptr<barcode::CaptureDevice>> videoDevices() override { return devices; }

    std::shared_ptr<FakeCaptureDevice> plugIn(const QString &uniqueID, const QString &name, const QString &model = {})
    {
        auto device = std::make_shared<FakeCaptureDevice>(uniqueID, name, model);
        devices.append(device);
        emit videoDevicesChanged();
        return device;
    }
    void unplug(const std::shared_ptr<FakeCaptureDevice> &device)
    {
        devices.removeAll(device);
        emit videoDevicesChanged();
    }

    QList<std::shared_ptr<barcode::CaptureDevice>> devices;
};
