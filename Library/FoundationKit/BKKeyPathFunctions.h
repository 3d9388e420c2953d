#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Building key paths from key constants and taking them apart. Pure; any thread.

// The keys joined with "."; one key answers itself.
QString BKKeyPathFromKeys(const QStringList &keys);

// The part of the key path before its first "." (the whole key path when there is none). `rest`, when given, gets
// the part after that ".", or a null string when there is no ".".
QString BKKeyPathSplitFirstKey(const QString &keyPath, QString *rest = nullptr);
