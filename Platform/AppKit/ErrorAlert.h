#pragma once

#include "Error.h"

#include <QtCore/QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace appkit {

// Alerts that present an error with its recovery options as buttons. Main thread only.

// Runs an application-modal alert; answers the recovery result of the chosen option (NO without options).
bool runErrorAlert(const foundation::Error &error);

// Shows the alert as a sheet (window-modal) on `window` and calls `didPresent` with the recovery result.
void beginErrorSheet(const foundation::Error &error, QWidget *window, std::function<void(bool)> didPresent);

enum class AlertStyle { Warning, Critical };

// Runs an application-modal alert with `buttons` in the order given, the first the default; answers the index of
// the button chosen (-1 when the alert was closed otherwise).
int runAlert(AlertStyle style, const QString &message, const QString &informativeText, const QStringList &buttons);

} // namespace appkit
