#pragma once

#include <QtCore/QString>

namespace bookshelf {

// The folder of the shaders built into the library (":/bookshelf/shaders"); makes sure they are registered.
QString builtInShaderFolder();

// The text of a built-in shader, or a null string when there is no such file.
QString builtInShaderSource(const QString &fileName);

} // namespace bookshelf
