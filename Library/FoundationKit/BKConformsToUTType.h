#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

// Uniform type identifiers asked of file URLs. Safe on any thread.
namespace BK {

// YES when the file's type conforms to the type identifier: the type of an existing file comes from its name and
// content, that of a missing file from its extension alone; NO for a missing file without an extension and for
// URLs that are not file URLs.
bool conformsToUTType(const QUrl &url, const QString &typeIdentifier);

} // namespace BK
