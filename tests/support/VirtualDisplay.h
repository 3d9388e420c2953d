#pragma once

#include <QtCore/QProcess>

#include <memory>

namespace testing_support {

// A display for tests that render with OpenGL: when none is set, an Xvfb of our own (stopped with the object),
// with Mesa's software renderer through xcb. Without a display and without Xvfb the rendering tests skip.
class VirtualDisplay {
public:
    VirtualDisplay(int argc, char **argv);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

private:
    std::unique_ptr<QProcess> m_server;
};

} // namespace testing_support
