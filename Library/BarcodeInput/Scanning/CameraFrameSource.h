#pragma once

#include "FrameSource.h"

#include <memory>

class QCameraDevice;

namespace barcode {

// The frames of a camera of the machine, its brightness plane handed to the handler on the camera's thread.
class CameraFrameSource final : public FrameSource {
public:
    // Opens `device`; it runs only between start() and stop().
    static std::shared_ptr<CameraFrameSource> cameraWithDevice(const QCameraDevice &device);
    ~CameraFrameSource() override;

    void setFrameHandler(FrameHandler handler) override;
    void start() override;
    void stop() override;

private:
    struct Camera;
    explicit CameraFrameSource(std::unique_ptr<Camera> camera);
    std::unique_ptr<Camera> m_camera;
};

} // namespace barcode
