/*
 * Gives the transformers their shared base behaviour: type checks around the conversions, a cache
 * of configured instances, and archiving. The conversions check the type of their input and then
 * call the virtual hooks, which do nothing here until a subclass overrides them. Both the cache
 * and the archive reader create instances by class name through one table and then apply settings
 * by key. The cache returns a shared instance for equal settings, while the archive reader does
 * not consult it.
 */
#include "KPXProtocolBufferAbstractTransformer.h"

#include "Exception.h"
#include "KPXProtocolBufferDataIdentityTransformer.h"
#include "KPXProtocolBufferImageTransformer.h"
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"
#include "KPXProtocolBufferNumberTransformer.h"
#include "KPXProtocolBufferStringTransformer.h"
#include "KeyValueCodingException.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "WeakValueMap.h"

#include <functional>

namespace {

using Transformer = KPXProtocolBufferAbstractTransformer;

const QString ClassKey = QStringLiteral("class");

// Plain instances of the concrete classes by name, for the cache and for archives.
std::shared_ptr<Transformer> makeTransformer(const QString &className)
{
    // Built on the first call and kept. A new concrete class needs an entry here, or neither the
    // cache nor an archive can create it; an unknown name gives null.
    static const QHash<QString, std::function<std::shared_ptr<Transformer>()>> makers{
        {KPXProtocolBufferDataIdentityTransformer::ClassName,
         [] { return std::make_shared<KPXProtocolBufferDataIdentityTransformer>(); }},
        {KPXProtocolBufferNumberTransformer::ClassName,
         [] { return std::make_shared<KPXProtocolBufferNumberTransformer>(); }},
        {KPXProtocolBufferStringTransformer::ClassName,
         [] { return std::make_shared<KPXProtocolBufferStringTransformer>(); }},
        {KPXProtocolBufferImageTransformer::ClassName,
         [] { return std::make_shared<KPXProtocolBufferImageTransformer>(); }},
        {KPXProtocolBufferInterpretedFieldsTransformer::ClassName,
         [] { return KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer(); }},
    };
    const auto maker = makers.constFind(className);
    return maker == makers.cend() ? nullptr : (*maker)();
}

foundation::WeakValueMap<QByteArray, Transformer> &cache()
{
    // A static inside the function is created on first use, so the cache is ready even if it is
    // called while other globals are still being set up.
    static foundation::WeakValueMap<QByteArray, Transformer> transformers;
    return transformers;
}

} // namespace

QVariant KPXProtocolBufferAbstractTransformer::transformedValue(const QVariant &value) const
{
    // The type must match exactly. A string variant would otherwise be converted by toByteArray
    // and read as if it were field data.
    if (value.metaType() != QMetaType::fromType<QByteArray>())
        return {};
    return valueWithData(value.toByteArray());
}

QVariant KPXProtocolBufferAbstractTransformer::reverseTransformedValue(const QVariant &value) const
{
    // This check means dataWithValue, when reached from here, gets only values the subclass has
    // accepted, so the subclass can rely on their type.
    if (!isOfValueClass(value))
        return {};
    const QByteArray data = dataWithValue(value);
    // Null bytes mean no value, but empty bytes are a real result and come back as a valid
    // variant.
    return data.isNull() ? QVariant() : QVariant(data);
}

QVariant KPXProtocolBufferAbstractTransformer::valueWithData(const QByteArray &) const
{
    return {};
}

QByteArray KPXProtocolBufferAbstractTransformer::dataWithValue(const QVariant &) const
{
    return {};
}

QString KPXProtocolBufferAbstractTransformer::sourceCodeRepresentation() const
{
    return {};
}

bool KPXProtocolBufferAbstractTransformer::isOfValueClass(const QVariant &) const
{
    return false;
}

QString KPXProtocolBufferAbstractTransformer::valueClassName() const
{
    return QStringLiteral("(none)");
}

QVariant KPXProtocolBufferAbstractTransformer::valueForPersistedKey(const QString &) const
{
    return {};
}

// The base has no settings, so a value for an unknown key is ignored without an error.
void KPXProtocolBufferAbstractTransformer::setValueForPersistedKey(const QVariant &, const QString &) {}

std::shared_ptr<KPXProtocolBufferAbstractTransformer>
KPXProtocolBufferAbstractTransformer::cachedTransformerWithAttributes(const QString &className,
                                                                      const QVariantMap &attributes)
{
    if (className == ClassName)
        throw foundation::Exception(foundation::InvalidArgumentException,
                                    QStringLiteral("+%1 must be called on a concrete superclass")
                                        .arg(QStringLiteral("cachedTransformerWithAttributes:")));
    const QVariantMap keyDictionary{{QStringLiteral("KPXAbstractTransformerSubclass"), className},
                                    {QStringLiteral("attributes"), attributes}};
    // The serialized class name and settings are the cache key. QVariantMap keeps its keys sorted,
    // so settings inserted as a, b or as b, a lead to the same bytes and the same transformer.
    const QByteArray key = foundation::PropertyListSerialization::dataWithPropertyList(
        keyDictionary, foundation::PropertyListFormat::Binary);
    if (auto cached = cache().object(key))
        return cached;
    auto transformer = makeTransformer(className);
    if (!transformer)
        return nullptr;
    // Settings are applied before the instance is stored, so the cache never hands out a
    // half-configured one. Every attribute is passed on, whether or not the class lists it among
    // its persisted keys.
    for (auto attribute = attributes.cbegin(); attribute != attributes.cend(); ++attribute)
        transformer->setValueForPersistedKey(attribute.value(), attribute.key());
    // The cache does not keep the transformer alive; the returned pointer does. Changing a setting
    // on it later affects all its holders and leaves it filed under the old key, so treat a cached
    // transformer as fixed.
    cache().setObject(key, transformer);
    return transformer;
}

QVariantMap KPXProtocolBufferAbstractTransformer::archive() const
{
    // The class name shares one map with the settings, so a subclass must not use "class" as a
    // persisted key: the insert below would replace the name and the archive could not be read
    // back.
    QVariantMap archive{{ClassKey, className()}};
    for (const QString &key : persistedKeys())
        archive.insert(key, valueForPersistedKey(key));
    return archive;
}

std::shared_ptr<KPXProtocolBufferAbstractTransformer>
KPXProtocolBufferAbstractTransformer::transformerWithArchive(const QVariantMap &archive)
{
    const auto className = foundation::propertyListValue<QString>(archive, ClassKey);
    auto transformer = className ? makeTransformer(*className) : nullptr;
    if (!transformer)
        return nullptr;
    // The class's own key list drives the reading. Extra entries in the archive are ignored, and a
    // key that is missing leaves that setting at its initial value, so an archive written before a
    // setting existed can still be read.
    for (const QString &key : transformer->persistedKeys()) {
        if (archive.contains(key))
            transformer->setValueForPersistedKey(archive.value(key), key);
    }
    return transformer;
}

QByteArray KPXProtocolBufferAbstractTransformer::archivedData() const
{
    return foundation::PropertyListSerialization::dataWithPropertyList(archive(),
                                                                       foundation::PropertyListFormat::Binary);
}

std::shared_ptr<KPXProtocolBufferAbstractTransformer>
KPXProtocolBufferAbstractTransformer::transformerWithArchivedData(const QByteArray &data)
{
    // Data whose top level is not a map gives null here, before any class name is looked up.
    const auto archive =
        foundation::propertyListValue<QVariantMap>(foundation::PropertyListSerialization::propertyListWithData(data));
    return archive ? transformerWithArchive(*archive) : nullptr;
}
