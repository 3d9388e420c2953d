/*
 * Looks up the resource path for an image name and registers one shared transformer through a
 * static initialiser that runs once, even with several threads calling.
 */
#include "TWNamedImagedToPathValueTransformer.h"

#include "TWImageResourcePath.h"

QString TWNamedImagedToPathValueTransformer::name()
{
    static const QString registeredName = [] {
        const QString name = QStringLiteral("TWNamedImagedToPathValueTransformer");
        setValueTransformer(std::make_shared<TWNamedImagedToPathValueTransformer>(), name);
        return name;
    }();
    return registeredName;
}

QVariant TWNamedImagedToPathValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString path = TWImageResourcePath(value.toString());
    // An empty path becomes an invalid QVariant, the same answer as for a non-string.
    return path.isEmpty() ? QVariant() : QVariant(path);
}
