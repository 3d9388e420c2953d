#pragma once

#include <QtCore/QString>

namespace testing_support {

// Points HOME and the XDG folders into a fresh temporary folder (removed at exit) and selects Qt's
// off-screen platform unless one is chosen, and points both D-Bus buses nowhere, so no test touches the
// user's files, the machine's services or needs a display. Leaves out the desktop's platform theme and scaling,
// and shows the tests only the fonts the setup script installs. The resources are the checked-in ones unless
// $BRAMBLY_RESOURCES_DIR names others.
// Call first thing in main(), before any application object exists.
void prepareTestEnvironment();

// The Fusion style and DejaVu Sans at 9 points for the whole application, so drawings and sizes do not depend on
// the machine. Call right after the application object is made.
void useTestStyle();

// The temporary home folder made by prepareTestEnvironment().
QString testHomePath();

} // namespace testing_support
