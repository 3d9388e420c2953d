/*
 * Joins keys into dotted paths and splits off the first: "a.b.c" gives "a", leaving "b.c" in the
 * out-parameter.
 */
#include "BKKeyPathFunctions.h"

QString BKKeyPathFromKeys(const QStringList &keys)
{
    return keys.join(QLatin1Char('.'));
}

QString BKKeyPathSplitFirstKey(const QString &keyPath, QString *rest)
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (rest)
        *rest = dot < 0 ? QString() : keyPath.mid(dot + 1);
    return dot < 0 ? keyPath : keyPath.left(dot);
}
