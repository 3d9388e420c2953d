#pragma once

class QUrl;

namespace appkit {

// Opens the address in the desktop's web browser (or the handler of its scheme), through xdg-open when the platform
// has no opener of its own. Main thread only.
bool openURL(const QUrl &url);

// Opens the desktop's date and time settings; false when no known settings program could be started.
bool openDateAndTimeSettings();

} // namespace appkit
