#pragma once

#include <QtCore/QString>

// Where the tests' system bus listens while a test runs one there. The process's D-Bus library reads the system
// bus's address once, so every test shares this one, set before the first test: with no bus running there, the
// machine has no system bus.
QString systemBusSocketPath();
