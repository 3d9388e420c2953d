/*
 * Converts between strings and URLs, answering nil unless the variant holds exactly the expected
 * type.
 */
#include "TWURLFromStringTransformer.h"

#include <QtCore/QUrl>

QString TWURLFromStringTransformer::name()
{
    // The static's initializer runs once, even with concurrent callers, so a single shared
    // instance is registered before any caller gets the name.
    static const QString registeredName = [] {
        const QString name = QStringLiteral("TWURLFromStringTransformer");
        setValueTransformer(std::make_shared<TWURLFromStringTransformer>(), name);
        return name;
    }();
    return registeredName;
}

QVariant TWURLFromStringTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QUrl url(value.toString(), QUrl::StrictMode);
    return url.isValid() && !url.isEmpty() ? QVariant(url) : QVariant();
}

QVariant TWURLFromStringTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QUrl)
        return {};
    return value.toUrl().toString(QUrl::FullyEncoded);
}
