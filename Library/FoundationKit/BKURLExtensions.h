#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

// File-URL helpers. Aliases are symbolic links here, and stored alias data is the UTF-8 text of an absolute path
// or a file URL (what the program remembers instead of a bookmark). Safe on any thread.
namespace BK {

// The URL with symbolic links along its path resolved, chains included; the part of the path that does not exist
// is kept as given. URLs of other schemes come back unchanged.
QUrl URLByResolvingSymlinksAndAliasesInPath(const QUrl &url);

// The file URL that stored alias data leads to, resolved and without asking the user anything; an empty URL for
// empty data, data that is not an absolute path, or a file that no longer exists.
QUrl fileURLWithAliasData(const QByteArray &aliasData);

} // namespace BK
