#pragma once

class QUrl;

namespace appkit {

// Opens the address in the desktop's web browser (or the handler of its scheme). Main thread only.
bool openURL(const QUrl &url);

} // namespace appkit
