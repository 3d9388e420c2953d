#pragma once

#include "FrameSource.h"

#include <QtCore/QString>

#include <memory>

namespace barcode {

// The frames of a camera of the machine, its brightness plane handed to the handler on the camera's thread.
class CameraFrameSource final : public FrameSource {
public:
    // The system's default camera; null when the machine has none.
    static std::shared_ptr<CameraFrameSource> defaultCamera();
    static bool machineHasCamera();
    ~CameraFrameSource() override;

    void setFrameHandler(FrameHandler handler) override;
    void start() override;
    void stop() override;
    // The camera's identifier (stable while it is attached) and the name the system gives it.
    QString uniqueID() const;
    QString localizedName() const;

private:
    struct Camera;
    explicit CameraFrameSource(std::unique_ptr<Camera> camera);
    std::unique_ptr<Camera> m_camera;
};

} // namespace barcode
