#include "Workspace.h"

#include <QtGui/QDesktopServices>
#include <QtCore/QUrl>

namespace appkit {

bool openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace appkit
