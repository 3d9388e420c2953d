#pragma once

#include <QtCore/QString>

// Where a named image of the application lives: "<name>.png" in the resources folder, or, for a name with folders in
// front ("Frames/importing-1"), in that folder of the resources. Names may come from outside data (a media type read
// from an import), so a name that is empty, absolute, or has an empty or ".." component is refused: it never leaves
// the resources folder. Any thread.

// The file's path, or a null string when the name is refused or there is no such file.
QString TWImageResourcePath(const QString &name);

// Whether the name stays inside the resources folder.
bool TWIsSafeImageResourceName(const QString &name);
