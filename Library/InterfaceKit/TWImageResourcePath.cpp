/*
 * Validates a name, then splits it at the last slash into folder and file for the main bundle's
 * PNG lookup.
 */
#include "TWImageResourcePath.h"

#include "Bundle.h"

#include <QtCore/QStringList>

bool TWIsSafeImageResourceName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // A leading, trailing or doubled slash leaves an empty component, so "/a", "a/" and "a//b" are
    // all refused.
    const QStringList components = name.split(QLatin1Char('/'));
    for (const QString &component : components) {
        if (component.isEmpty() || component == QLatin1String("..") || component == QLatin1String("."))
            return false;
    }
    return true;
}

QString TWImageResourcePath(const QString &name)
{
    if (!TWIsSafeImageResourceName(name))
        return {};
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return foundation::Bundle::main().pathForResource(name, QStringLiteral("png"));
    return foundation::Bundle::main().pathForResource(name.mid(slash + 1), QStringLiteral("png"), name.left(slash));
}
