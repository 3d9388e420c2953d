#pragma once

#include <QtCore/QString>

namespace testing_support {

// Points HOME and the XDG folders into a fresh temporary folder (removed at exit) and selects Qt's
// off-screen platform unless one is chosen, and points both D-Bus buses nowhere, so no test touches the
// user's files, the machine's services or needs a display.
// Call first thing in main(), before any application object exists.
void prepareTestEnvironment();

// The temporary home folder made by prepareTestEnvironment().
QString testHomePath();

} // namespace testing_support
