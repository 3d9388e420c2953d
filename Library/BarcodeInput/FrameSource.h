#pragma once

#include <functional>

namespace barcode {

class PixelBuffer;

// Where video frames come from: a camera, a file sequence, a test's generator. A source calls the handler once per
// frame on a thread of its own choosing; the frame's memory need only last for that call.
class FrameSource {
public:
    using FrameHandler = std::function<void(const PixelBuffer &frame)>;

    virtual ~FrameSource() = default;
    virtual void setFrameHandler(FrameHandler handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace barcode
