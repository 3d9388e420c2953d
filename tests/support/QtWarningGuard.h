#pragma once

#include <QtCore/QString>

namespace testing_support {

// Fails the running test when Qt printed a warning or a critical message during it: a warning in an interface test
// is a fault of the code under test (a widget put in the wrong window, a signal connected to nothing), which would
// otherwise only show as noise on a user's terminal. Every message is still printed. Call once in main(), after
// InitGoogleTest and before the application object exists.
void installQtWarningGuard();

// While alive, warnings containing `part` are expected: they do not fail the test. A test that provokes a warning on
// purpose says so with one, and may check how many came (count()). Main thread.
class ExpectQtWarning {
public:
    explicit ExpectQtWarning(const QString &part);
    ~ExpectQtWarning();
    ExpectQtWarning(const ExpectQtWarning &) = delete;
    ExpectQtWarning &operator=(const ExpectQtWarning &) = delete;

    // The expected warnings that came while this was alive.
    int count() const;
};

} // namespace testing_support
