#pragma once

#include <QtCore/QVariantMap>

namespace foundation {
class UserDefaults;
}

inline const QString TWShelfSourceViewStyle = QStringLiteral("TWShelfSourceViewStyle");

// Clears the debug switches (so debug logging never survives a restart), asks for the windows of the last
// session back, and registers the default shelf view style (2: covers).
void TWPrepareUserDefaultsForLaunch(foundation::UserDefaults &defaults);

// The application's information dictionary: version, build variant, identifiers and names.
QVariantMap TWApplicationInfoDictionary();

// Sends the data model's diagnostic lines to the log windows; lines from other threads name their thread.
void TWInstallLogIntoWindowHandler();

// The program's entry: prepares the defaults, then runs the application until it quits.
int TWApplicationMain(int argc, char **argv);
