#pragma once

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// Whether a test that needs a display or OpenGL must fail without one rather than skip: in CI (CI=true), where the
// setup script installs Xvfb and Mesa, a missing display is a fault of the machine's set-up, not a reason to test
// less.
bool displayIsRequired();

// A display for tests that render with OpenGL: when none is set, an Xvfb of our own (stopped with the object),
// with Mesa's software renderer through xcb. Without a display and without Xvfb the rendering tests skip, or fail
// where a display is required.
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

// Ends a test (or its SetUp) that cannot run here for want of a display or of OpenGL: a skip, or a failure where a
// display is required.
#define BRAMBLY_SKIP_WITHOUT_DISPLAY(reason)                                                                         \
    switch (0)                                                                                                     \
    case 0:                                                                                                        \
    default:                                                                                                       \
        if (::testing_support::displayIsRequired())                                                                \
            GTEST_FAIL() << (reason) << " (a display is required in CI)";                                          \
        else                                                                                                       \
            GTEST_SKIP() << (reason)
